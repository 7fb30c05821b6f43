/*
 * Passes frames from the drawing thread to PNG-writing threads through one queue under one mutex.
 * A frame goes from write into waiting, is taken out by a worker and encoded without the lock, and
 * its image then lands in written for take_image. One condition variable serves workers, write and
 * finish, which wait for different things, so it is signalled with notify_all. Once a frame has
 * failed, write refuses further ones.
 */
#include "sim/render/frame_writer.h"

#include "sim/render/png.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace sim {

namespace {

constexpr unsigned kMostWorkers = 3;
// Frames queued per worker before write waits: enough to keep the workers
// busy, few enough to bound the images held.
constexpr size_t kQueuedPerWorker = 2;

struct Frame {
    uint64_t number = 0;
    std::string path, where;
    Image image;
};

// The first failure in the order the frames were given.
struct FirstError {
    bool failed     = false;
    uint64_t number = 0;
    std::string message;
    // Workers can finish out of order, so a lower number replaces a higher one: if frame 5 fails
    // and then frame 3, frame 3 is kept, and a later failure of 4 is ignored.
    void note(uint64_t frame, const std::string& why) {
        if (failed && number <= frame) return;
        failed  = true;
        number  = frame;
        message = why;
    }
};

} // namespace

// hardware_concurrency may return 0 when it cannot tell; 0, 1 and 2 cores give one worker, 3 give
// two, and 4 or more give three.
unsigned FrameWriter::default_workers() {
    unsigned cores = std::thread::hardware_concurrency();
    return std::max(1u, std::min(kMostWorkers, cores > 1 ? cores - 1 : 1));
}

struct FrameWriter::Queue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Frame> waiting;
    std::vector<Image> written; // their buffers, for take_image
    size_t busy           = 0;  // frames being written
    uint64_t next         = 0;
    bool stopping         = false;
    size_t capacity       = 0;
    unsigned worker_count = 0;
    FirstError error;
    std::vector<std::thread> workers;

    void work() {
        keep_png_buffers();
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return stopping || !waiting.empty(); });
            // Stopping alone does not end a worker: it leaves once waiting is empty, so frames
            // queued before destruction are still taken up.
            if (waiting.empty()) return;
            Frame frame = std::move(waiting.front());
            waiting.pop_front();
            // Counted before the lock is released; otherwise finish could see an empty queue while
            // this frame is still being encoded.
            ++busy;
            lock.unlock();
            std::string why;
            bool ok = write_png(frame.path, frame.image, why);
            lock.lock();
            --busy;
            if (!ok) error.note(frame.number, frame.where + ": " + why);
            written.push_back(std::move(frame.image));
            changed.notify_all();
        }
    }
};

FrameWriter::FrameWriter(unsigned workers) : queue_(std::make_unique<Queue>()) {
    queue_->worker_count = std::max(1u, workers);
    queue_->capacity     = kQueuedPerWorker * queue_->worker_count;
}

FrameWriter::~FrameWriter() {
    {
        std::lock_guard<std::mutex> lock(queue_->mutex);
        queue_->stopping = true;
    }
    queue_->changed.notify_all();
    for (std::thread& t : queue_->workers)
        t.join();
}

Image FrameWriter::take_image() {
    std::lock_guard<std::mutex> lock(queue_->mutex);
    if (queue_->written.empty()) return Image();
    Image image = std::move(queue_->written.back());
    queue_->written.pop_back();
    return image;
}

bool FrameWriter::write(std::string path, Image image, const std::string& where, std::string& error) {
    std::unique_lock<std::mutex> lock(queue_->mutex);
    if (queue_->error.failed) {
        error = queue_->error.message;
        return false;
    }
    // The threads hold the bare Queue pointer, which stays good because the destructor joins them
    // before queue_ is freed.
    while (queue_->workers.size() < queue_->worker_count)
        queue_->workers.emplace_back([q = queue_.get()] { q->work(); });
    queue_->changed.wait(lock, [this] { return queue_->waiting.size() < queue_->capacity; });
    queue_->waiting.push_back({queue_->next++, std::move(path), where, std::move(image)});
    queue_->changed.notify_all();
    return true;
}

bool FrameWriter::finish(std::string& error) {
    std::unique_lock<std::mutex> lock(queue_->mutex);
    queue_->changed.wait(lock, [this] { return queue_->waiting.empty() && queue_->busy == 0; });
    if (!queue_->error.failed) return true;
    error = queue_->error.message;
    return false;
}

} // namespace sim
