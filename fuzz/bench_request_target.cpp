// avistack_fuzz_bench: libFuzzer over the panel bench's request handling,
// in-process with no socket; built as avistack_fuzz_bench_window, over a
// bench of several modules instead (a --gauges folder of two native modules,
// each run in a child host). Each input is one request: a request line
// (METHOD TARGET), header lines, an empty line, then the body. Whatever it
// holds, the answer must have a status from 100 to 599, a JSON answer must
// parse, an error must carry a message, and no handler may fail with an
// internal error.
#include "sim/bench/bench_server.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr int kPort          = 8118; // the port the bench answers as if it listened on
constexpr int kMinStatus     = 100;
constexpr int kMaxStatus     = 599;
constexpr int kFirstError    = 400;
constexpr int kInternalError = 500;

std::unique_ptr<sim::BenchServer> g_bench;

[[noreturn]] void stop(const std::string& message) {
    std::fprintf(stderr, "avistack_fuzz_bench: %s\n", message.c_str());
    std::abort();
}

#ifdef AVISTACK_FUZZ_WINDOW
// A window of gauges from the module and a renamed copy of it, so that the
// requests go to two child hosts.
const char* kWindow = R"([Window Titles]
Window00=Fuzz

[Window00]
size_mm=1400,700
gauge00=avistack!RadioTrans, 0, 0, 600
gauge01=myradios!FuelFlow, 0, 250, 409
gauge02=missing!Gauge, 700, 0, 200, 100
)";

std::filesystem::path g_folder;

void remove_folder() {
    g_bench.reset(); // its hosts first, which run from the folder
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
}

// The folder of modules and the panel, in a temporary folder of its own.
void window_options(sim::BenchOptions& options) {
    namespace fs        = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "avistack_fuzz_window_XXXXXX").string();
    if (!mkdtemp(pattern.data())) stop("cannot make a temporary folder");
    g_folder = pattern;
    std::atexit(remove_folder);
    fs::copy_file(AVISTACK_MODULE_PATH, g_folder / "libavistack.so");
    fs::copy_file(AVISTACK_MODULE_PATH, g_folder / "myradios.so");
    fs::create_directory_symlink(fs::path(AVISTACK_SOURCE_DIR) / "resources", g_folder / "resources");
    std::ofstream(g_folder / "window.cfg") << kWindow;
    options.panel_path  = (g_folder / "window.cfg").string();
    options.gauges_dir  = g_folder.string();
    options.native_host = AVISTACK_SIM_PATH;
}
#endif

// The next line of text from at, without its line end; at moves past it.
std::string next_line(const std::string& text, size_t& at) {
    size_t end       = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at               = end == std::string::npos ? text.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

sim::BenchRequest read_request(const std::string& text) {
    sim::BenchRequest r;
    size_t at         = 0;
    std::string first = next_line(text, at);
    size_t space      = first.find(' ');
    r.method          = first.substr(0, space);
    if (space != std::string::npos) {
        std::string target = first.substr(space + 1);
        r.target           = target.substr(0, target.find(' '));
    }
    for (std::string line = next_line(text, at); !line.empty(); line = next_line(text, at)) {
        size_t colon      = line.find(':');
        std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        r.headers.emplace_back(line.substr(0, colon), value);
    }
    r.body = text.substr(at);
    return r;
}

// Several placements' pictures: a line of JSON that lists them, then their
// bytes, which must add up to the rest of the body.
void check_pictures(const std::string& what, const sim::BenchResponse& answer) {
    if (answer.status != 200) stop(what + "pictures with status " + std::to_string(answer.status));
    const size_t end = answer.body.find('\n');
    if (end == std::string::npos) stop(what + "pictures without their list");
    nlohmann::json list = nlohmann::json::parse(answer.body.substr(0, end), nullptr, false);
    if (!list.is_object() || !list.contains("frames") || !list["frames"].is_array())
        stop(what + "a list of pictures that is not one: " + answer.body.substr(0, 200));
    size_t bytes = 0;
    for (const nlohmann::json& f : list["frames"])
        bytes += f.value("bytes", size_t(0));
    if (end + 1 + bytes != answer.body.size()) stop(what + "pictures whose lengths do not add up");
}

void check(const sim::BenchRequest& request, const sim::BenchResponse& answer) {
    const std::string what = request.method + " " + request.target + ": ";
    if (answer.status < kMinStatus || answer.status > kMaxStatus)
        stop(what + "status " + std::to_string(answer.status));
    if (answer.content_type == "application/octet-stream") return check_pictures(what, answer);
    if (answer.content_type != "application/json") {
        if (answer.status >= kFirstError) stop(what + "an error answered as " + answer.content_type);
        return;
    }
    nlohmann::json j = nlohmann::json::parse(answer.body, nullptr, false);
    if (j.is_discarded()) stop(what + "an answer that is not JSON: " + answer.body.substr(0, 200));
    if (answer.status < kFirstError) return;
    if (!j.is_object() || !j.contains("error") || !j["error"].is_string() ||
        j["error"].get<std::string>().empty())
        stop(what + "an error without a message: " + answer.body.substr(0, 200));
    if (answer.status == kInternalError && j["error"].get<std::string>().rfind("internal error", 0) == 0)
        stop(what + answer.body.substr(0, 400));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sim::BenchOptions cli;
#ifdef AVISTACK_FUZZ_WINDOW
    window_options(cli);
#else
    cli.module_path = AVISTACK_MODULE_PATH;
#endif
    sim::BenchOptions& serve = cli;
    serve.port               = kPort;
    sim::BenchSettings settings;
    settings.listen = false;
    settings.log    = [](const std::string&) {};
    std::string error;
    g_bench = sim::BenchServer::start(cli, error, settings);
    if (!g_bench) stop(error);
    sim::BenchRequest pause{"POST",
                            "/api/run",
                            {{"Host", "127.0.0.1:8118"}, {"Content-Type", "application/json"}},
                            R"({"paused": true})"};
    if (g_bench->handle(pause).status != 200) stop("the bench does not pause");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const sim::BenchRequest request = read_request(std::string(reinterpret_cast<const char*>(data), size));
    check(request, g_bench->handle(request));
    return 0;
}
