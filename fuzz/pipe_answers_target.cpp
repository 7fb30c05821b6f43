// avistack_fuzz_pipe_answers: libFuzzer over the client's side of the pipe
// protocol (sim/bench/pipe_client.h), with ASan and UBSan watching. Each input
// is what a module host writes on its answer stream: it goes into a file, and
// a child that copies the file to its output and then ends stands in for the
// host (fuzz/pipe_answers_child.cpp). The client drives it with a fixed script: a step, a frame, a copy
// brought up to date twice (the second time relative to the first) and
// another step. Whatever the bytes, no call may crash, hang or leak a
// descriptor or a child; a call that fails leaves the picture or copy it was
// given as it was and says why; and once the child is gone every call fails
// with the one reason it ended.
#include "sim/bench/pipe_client.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

// Answers longer than this teach nothing that shorter ones do not, and slow
// every input down.
constexpr size_t kMaxInputBytes = 64 * 1024;
// The child ends as soon as it has written the input, so the client sees the
// end of its answers at once and waits for no deadline; these only bound an
// input if something else goes wrong.
constexpr sim::PipeTimeouts kTimeouts{std::chrono::seconds(1), std::chrono::seconds(1)};

std::filesystem::path g_folder;
std::string g_input;

[[noreturn]] void stop(const std::string& message) {
    std::fprintf(stderr, "avistack_fuzz_pipe_answers: %s\n", message.c_str());
    std::abort();
}

void remove_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
}

size_t open_descriptors() {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) stop("cannot list /proc/self/fd");
    size_t n = 0;
    while (readdir(dir) != nullptr)
        ++n;
    closedir(dir);
    return n;
}

// The children of this thread not yet reaped; other parts of the process
// start some of their own (the sanitizers' symbolizer), so only those started
// during an input count against it.
std::set<pid_t> children() {
    std::ifstream in("/proc/self/task/" + std::to_string(gettid()) + "/children");
    if (!in) stop("cannot read this thread's children from /proc");
    std::set<pid_t> pids;
    for (pid_t pid = 0; in >> pid;)
        pids.insert(pid);
    return pids;
}

// What the calls so far said of the child: once it is gone, it stays gone
// for the same reason.
struct Calls {
    const sim::PipeClient& client;
    std::string ended;

    void check(const char* call, bool ok, const std::string& error) {
        const std::string what = std::string(call) + ": ";
        if (!ended.empty() && client.running()) stop(what + "a child that was gone runs again");
        if (ok && !client.running()) stop(what + "succeeded, and the child is gone");
        if (!ok && error.empty()) stop(what + "failed without saying why");
        if (client.running()) return;
        if (client.ended().empty()) stop(what + "the child is gone, and no reason is kept");
        if (!ok && error != client.ended())
            stop(what + "failed with \"" + error + "\", not the reason the child ended: " + client.ended());
        if (!ended.empty() && client.ended() != ended)
            stop(what + "the reason the child ended changed from \"" + ended + "\" to \"" + client.ended() +
                 "\"");
        ended = client.ended();
    }
};

bool same(const sim::Image& a, const sim::Image& b) {
    return a.width == b.width && a.height == b.height && a.rgba == b.rgba;
}

bool whole(const sim::Image& image) {
    return image.width > 0 && image.height > 0 &&
           image.rgba.size() == size_t(image.width) * size_t(image.height) * 4;
}

// One update_copy, and what it must leave: the copy as it was when refused,
// a whole numbered picture with the change inside it when taken.
void bring_up_to_date(sim::PipeClient& client, Calls& calls, sim::FrameCopy& copy) {
    const sim::FrameCopy before = copy;
    sim::PixelRect changed;
    bool resized = false;
    std::string error;
    bool ok = client.update_copy(0, copy, changed, resized, error);
    calls.check("update_copy", ok, error);
    if (!ok) {
        if (copy.version != before.version || !same(copy.image, before.image))
            stop("a refused update_copy changed the copy: " + error);
        return;
    }
    if (copy.version == 0 || !whole(copy.image)) stop("update_copy took a copy that is not a whole picture");
    if (resized && (changed.x0 != 0 || changed.y0 != 0 || changed.x1 != copy.image.width ||
                    changed.y1 != copy.image.height))
        stop("a resized copy does not say it changed whole");
    if (!resized && (copy.image.width != before.image.width || copy.image.height != before.image.height))
        stop("a copy changed size without saying so");
    if (!changed.empty() &&
        (changed.x0 < 0 || changed.y0 < 0 || changed.x1 > copy.image.width || changed.y1 > copy.image.height))
        stop("update_copy says it changed pixels outside the picture");
}

// The script, on a child that writes back what the file holds.
void run_script() {
    const sim::ChildCommand command{{AVISTACK_PIPE_CHILD_PATH, g_input}, {}};
    std::string error;
    auto client = sim::PipeClient::start(command, kTimeouts, error);
    if (!client) {
        if (error.empty()) stop("start failed without saying why");
        return;
    }
    if (!client->running() || client->hello().value("ok", false) != true)
        stop("started on a first line that is not a greeting");
    Calls calls{*client, ""};
    nlohmann::json answer;
    bool ok = client->request(nlohmann::json{{"update", 1}}, answer, error);
    calls.check("request", ok, error);

    sim::Image image;
    image.width             = 1;
    image.height            = 1;
    image.rgba              = {1, 2, 3, 4};
    const sim::Image before = image;
    ok                      = client->frame(0, image, error);
    calls.check("frame", ok, error);
    if (ok && !whole(image)) stop("frame took a picture that is not whole");
    if (!ok && !same(image, before)) stop("a refused frame changed the picture: " + error);

    sim::FrameCopy copy;
    bring_up_to_date(*client, calls, copy);
    bring_up_to_date(*client, calls, copy);

    ok = client->request(nlohmann::json{{"update", 1}}, answer, error);
    calls.check("request", ok, error);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    namespace fs        = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "avistack_fuzz_pipe_XXXXXX").string();
    if (!mkdtemp(pattern.data())) stop("cannot make a temporary folder");
    g_folder = pattern;
    g_input  = (g_folder / "answers").string();
    std::atexit(remove_folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInputBytes) return -1;
    const size_t descriptors      = open_descriptors();
    const std::set<pid_t> earlier = children();
    {
        std::ofstream out(g_input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
        if (!out.flush()) stop("cannot write " + g_input);
    }
    run_script();
    // The client has reaped its child, and kept no pipe to it.
    if (children() != earlier) stop("a child was left behind");
    if (open_descriptors() != descriptors) stop("a descriptor was left open");
    return 0;
}
