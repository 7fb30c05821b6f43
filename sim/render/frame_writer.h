// Writes rendered frames as PNG files while the next ones are drawn: the
// encoding, most of a frame's cost, runs on worker threads, and the images
// come back to be drawn into again, so that a run of frames reuses the same
// few buffers.
#pragma once

#include "sim/render/render.h"

#include <memory>
#include <string>

namespace sim {

class FrameWriter {
  public:
    // The default number of workers: up to three, leaving a core for the
    // drawing.
    static unsigned default_workers();
    // The workers start with the first frame.
    explicit FrameWriter(unsigned workers = default_workers());
    // Waits for the frames still queued; their errors are lost, so call finish.
    ~FrameWriter();
    FrameWriter(const FrameWriter&)            = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;

    // An image to draw the next frame into: one already written, with its
    // buffer, when there is one.
    Image take_image();
    // Queues the image to be written to path (write_png); a failure is
    // reported as "where: why". False with the error of an earlier frame whose
    // writing failed; the image is then not queued.
    bool write(std::string path, Image image, const std::string& where, std::string& error);
    // Waits until every queued frame is written; false with the error of the
    // first, in the order given, that failed.
    bool finish(std::string& error);

    struct Queue;

  private:
    std::unique_ptr<Queue> queue_;
};

} // namespace sim
