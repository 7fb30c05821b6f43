// The Windows host under Wine, driven over the pipe protocol by the native
// client: it answers as the native host does, trace line for trace line and
// pixel for pixel, and its failures come back as messages.
#include "sim/bench/bench_server.h"
#include "sim/bench/bench_wine.h"
#include "sim/host/host.h"
#include "sim/bench/pipe_client.h"
#include "sim/scenario/pipe_protocol.h"
#include "sim/scenario/pipe_session.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

using nlohmann::json;

bool exists(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

// Skips the test, saying why, when Wine or the Windows build is missing.
#define NEED_WINE()                                                                                          \
    do {                                                                                                     \
        std::string why;                                                                                     \
        if (!exists(AVISTACK_WINDOWS_HOST) || !exists(AVISTACK_WINDOWS_MODULE))                              \
            GTEST_SKIP() << "no Windows build (set AVISTACK_WINDOWS_BUILD and build the mingw preset)";      \
        if (!sim::find_wine(why)) GTEST_SKIP() << why;                                                       \
    } while (0)

// The Windows builds whose files are there: host and DLL, and the name the
// bench gives the build.
struct WindowsBuild {
    const char* machine;
    std::string host, module, build;
};
std::vector<WindowsBuild> windows_builds() {
    std::vector<WindowsBuild> builds;
    for (const WindowsBuild& b :
         {WindowsBuild{"i686", AVISTACK_WINDOWS_HOST, AVISTACK_WINDOWS_MODULE, "windows i686 (wine)"},
          WindowsBuild{"x86-64", AVISTACK_WINDOWS64_HOST, AVISTACK_WINDOWS64_MODULE,
                       "windows x86-64 (wine)"}})
        if (exists(b.host) && exists(b.module)) builds.push_back(b);
    return builds;
}

std::unique_ptr<sim::PipeClient> windows_host(const std::string& module, std::string& error) {
    return sim::PipeClient::start(sim::wine_pipe_command(AVISTACK_WINDOWS_HOST, module, ""),
                                  sim::PipeTimeouts(), error);
}

// The native host's answer to the same request.
json native_answer(sim::PipeSession& session, const json& request, std::string* frame = nullptr) {
    std::ostringstream out;
    session.answer(request.dump(), out);
    std::string text = out.str();
    size_t end       = text.find('\n');
    if (frame != nullptr) *frame = text.substr(end + 1);
    return json::parse(text.substr(0, end));
}

TEST(WindowsHostPipe, AnswersAsTheNativeHostDoes) {
    NEED_WINE();
    std::string error;
    auto client = windows_host(AVISTACK_WINDOWS_MODULE, error);
    ASSERT_TRUE(client) << error;
    auto host = sim::Host::create(AVISTACK_MODULE_PATH, error);
    ASSERT_TRUE(host) << error;
    sim::PipeSession native(*host, "");
    EXPECT_EQ(client->hello()["gauges"], json(host->gauge_names()));

    for (const char* name : {"adf_clicks", "fuel_buttons", "transponder_blink"}) {
        std::ifstream in(std::string(AVISTACK_SCENARIOS) + "/" + name + ".json");
        json scenario = json::parse(in);
        std::vector<json> requests;
        requests.push_back({{"unload", true}});
        for (const json& g : scenario["gauges"])
            requests.push_back({{"place", g}});
        for (const json& s : scenario["steps"])
            requests.push_back(s);
        requests.push_back({{"state", true}});
        requests.push_back({{"elements", true}});
        for (const json& r : requests) {
            json windows;
            std::string refused;
            bool ok       = client->request(r, windows, refused);
            json expected = native_answer(native, r);
            ASSERT_EQ(ok, expected["ok"].get<bool>()) << name << ": " << r.dump() << ": " << refused;
            // The client numbers its requests; the in-process answer has no number.
            windows.erase(sim::kPipeRequestId);
            // Callbacks lie at other offsets in the two builds of the module.
            for (json* a : {&windows, &expected})
                for (json& p : (*a)["placements"]) {
                    p.erase("gauge_callback");
                    for (json& e : p["elements"])
                        e.erase("callbacks");
                }
            if (ok) {
                EXPECT_EQ(windows, expected) << name << ": " << r.dump();
            }
        }
        for (size_t p = 0; p < host->placement_count(); ++p) {
            sim::Image image;
            ASSERT_TRUE(client->frame(static_cast<int>(p), image, error)) << name << ": " << error;
            std::string pixels;
            json header = native_answer(native, {{"frame", p}}, &pixels);
            EXPECT_EQ(image.width, header["width"]) << name << " placement " << p;
            EXPECT_EQ(std::string(image.rgba.begin(), image.rgba.end()), pixels)
                << name << " placement " << p;
        }
    }
    json answer;
    EXPECT_FALSE(client->request({{"frame", 99}}, answer, error));
    EXPECT_NE(error.find("not 99"), std::string::npos) << error;
    EXPECT_TRUE(client->running());
}

// The bench's simulation of either DLL runs it in the Windows host built for
// the DLL's machine, names that build, and names the callbacks from the
// DLL's own symbol table, as the native one does from the library's.
TEST(WindowsHostPipe, TheBenchRunsEachDllInTheHostOfItsMachine) {
    NEED_WINE();
    for (const WindowsBuild& b : windows_builds()) {
        SCOPED_TRACE(b.machine);
        std::string error;
        auto dll = sim::open_wine_host(b.module, b.module, "", error);
        ASSERT_TRUE(dll) << error;
        EXPECT_EQ(dll->build(), b.build);
        ASSERT_TRUE(dll->place("RadioAdf", error)) << error;
        ASSERT_TRUE(dll->update(error)) << error;
        json placements = dll->elements();
        ASSERT_EQ(placements.size(), 1u);
        json text;
        for (const json& e : placements[0]["elements"])
            if (e["element"] == "1.1") text = e;
        EXPECT_EQ(text["callbacks"], json({"adf_frequency_text"})) << placements.dump();
        EXPECT_FALSE(placements[0]["gauge_callback"].get<std::string>().empty());
    }
}

// A DLL beside a Windows host built for the other machine is not handed to
// it: the message names the machine whose host is missing.
TEST(WindowsHostPipe, ADllBesideTheOtherMachinesHostSaysWhichHostItNeeds) {
    NEED_WINE();
    std::vector<WindowsBuild> builds = windows_builds();
    if (builds.size() < 2) GTEST_SKIP() << "needs both Windows builds (presets mingw and mingw64)";
    for (size_t i = 0; i < 2; ++i) {
        const WindowsBuild &dll = builds[i], &host = builds[1 - i];
        SCOPED_TRACE(dll.machine);
        std::filesystem::path folder = ::testing::TempDir() + std::string("other-machine-") + dll.machine;
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(dll.module, folder / "avistack.dll");
        std::filesystem::copy_file(host.host, folder / "avistack-sim.exe");
        std::string error, path = (folder / "avistack.dll").string();
        EXPECT_FALSE(sim::open_wine_host(path, path, "", error));
        EXPECT_NE(error.find(std::string("avistack-sim.exe for ") + dll.machine), std::string::npos) << error;
        std::filesystem::remove_all(folder);
    }
}

// A bench on one module file, answering requests without a socket.
class Bench {
  public:
    explicit Bench(const std::string& module) {
        sim::BenchOptions options;
        options.module_path = module;
        options.port        = kPort;
        sim::BenchSettings settings;
        settings.listen = false;
        std::string error;
        server_ = sim::BenchServer::start(options, error, settings);
        EXPECT_TRUE(server_) << module << ": " << error;
    }
    explicit operator bool() const { return server_ != nullptr; }
    sim::BenchResponse ask(const std::string& method, const std::string& target,
                           const std::string& body = "") {
        sim::BenchRequest r;
        r.method  = method;
        r.target  = target;
        r.body    = body;
        r.headers = {{"Host", "127.0.0.1:" + std::to_string(kPort)}, {"Content-Type", "application/json"}};
        sim::BenchResponse answer = server_->handle(r);
        EXPECT_EQ(answer.status, 200) << method << " " << target << " " << body << ": " << answer.body;
        return answer;
    }

  private:
    static constexpr int kPort = 8118;
    std::unique_ptr<sim::BenchServer> server_;
};

void same_frames_on_the_bench(const WindowsBuild& build) {
    Bench native(AVISTACK_MODULE_PATH), windows(build.module);
    ASSERT_TRUE(native && windows);
    // Paused, each has run its own number of updates; the scene then sets
    // every value the pictures show, the tick among them, and runs on long
    // enough for the timers to run from there alike.
    const char* scene[][2] = {
        {"/api/run", R"({"paused": true})"},
        {"/api/tokens",
         R"({"1": 5000, "38": 30464, "16": 848, "23": 6293, "31": 12.5, "32": 140, "386": 60})"},
        {"/api/vars", R"({"SW_TRANS_POS": 3, "SW_COM2_ON": 0, "SW_DME_ON": 1})"},
        {"/api/sim", R"({"GPS WP DISTANCE": 42.5, "GPS WP ETE": 1800, "GPS GROUND SPEED": 120})"},
        {"/api/failures", R"({"keys": [9]})"},
        {"/api/step", R"({"count": 40})"},
        {"/api/light", R"({"night": true})"},
    };
    for (Bench* b : {&native, &windows})
        for (const auto& request : scene)
            b->ask("POST", request[0], request[1]);
    json panel = json::parse(native.ask("GET", "/api/panel").body);
    EXPECT_EQ(json::parse(windows.ask("GET", "/api/panel").body)["placements"], panel["placements"]);
    for (const json& p : panel["placements"]) {
        std::string frame    = "/api/frame/" + std::to_string(p["placement"].get<int>()) + ".png";
        sim::BenchResponse a = native.ask("GET", frame), b = windows.ask("GET", frame);
        EXPECT_EQ(a.content_type, "image/png");
        EXPECT_TRUE(a.body == b.body) << p["gauge"] << ": the two builds' pictures differ";
    }
    json state = json::parse(windows.ask("GET", "/api/state").body);
    EXPECT_EQ(state["module"]["build"], build.build);
    EXPECT_EQ(state["module"]["path"], build.module);
    EXPECT_EQ(json::parse(native.ask("GET", "/api/state").body)["module"]["build"], "native");
}

// The same scene on the bench, once with the native module and once with
// each DLL under Wine: every picture the page would show is the same file.
TEST(WindowsHostPipe, TheBenchServesTheSameFramesForEveryBuild) {
    NEED_WINE();
    for (const WindowsBuild& build : windows_builds()) {
        SCOPED_TRACE(build.machine);
        same_frames_on_the_bench(build);
    }
}

// The Windows host into folder, with the fonts it draws with beside it.
void copy_windows_host(const std::filesystem::path& folder) {
    std::filesystem::path host(AVISTACK_WINDOWS_HOST);
    std::filesystem::copy_file(host, folder / host.filename());
    std::filesystem::copy(host.parent_path() / "fonts", folder / "fonts",
                          std::filesystem::copy_options::recursive);
}

// A copy of the DLL under another name, with its host beside it, runs the
// lines of a panel window that name it by that name.
TEST(WindowsHostPipe, ARenamedCopyRunsInAPanelWindow) {
    NEED_WINE();
    std::string folder = ::testing::TempDir() + "renamed-dll";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(AVISTACK_WINDOWS_MODULE, folder + "/myradios.dll");
    copy_windows_host(folder);
    std::ofstream(folder + "/panel.cfg") << "[Window00]\nsize_mm=1000,600\n"
                                            "gauge00=myradios!RadioTrans, 0, 0, 400\n"
                                            "gauge01=other!Clock, 500, 0, 100\n";
    sim::BenchOptions options;
    options.module_path = folder + "/myradios.dll";
    options.panel_path  = folder + "/panel.cfg";
    sim::BenchSettings settings;
    settings.listen = false;
    std::string error;
    auto server = sim::BenchServer::start(options, error, settings);
    ASSERT_TRUE(server) << error;
    sim::BenchRequest r;
    r.method           = "GET";
    r.target           = "/api/panel";
    r.headers          = {{"Host", "127.0.0.1:" + std::to_string(options.port)}};
    json panel         = json::parse(server->handle(r).body);
    const json& gauges = panel["layout"]["gauges"];
    ASSERT_EQ(gauges.size(), 2u) << panel.dump();
    EXPECT_EQ(gauges[0]["label"], "myradios!RadioTrans");
    EXPECT_EQ(gauges[0]["placement"], 0) << "the renamed module's gauge runs";
    EXPECT_TRUE(gauges[1]["placement"].is_null()) << "another module's gauge stays an outline";
    ASSERT_EQ(panel["placements"].size(), 1u);
    EXPECT_EQ(panel["placements"][0]["gauge"], "RadioTrans");
}

// A gauges folder with a DLL and a native module: each runs in its own host,
// the DLL under Wine, in one window.
TEST(WindowsHostPipe, AWindowRunsADllAndANativeModuleSideBySide) {
    NEED_WINE();
    std::filesystem::path folder = ::testing::TempDir() + "gauges-both-builds";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(AVISTACK_WINDOWS_MODULE, folder / "Radios.dll");
    copy_windows_host(folder);
    std::filesystem::copy_file(AVISTACK_MODULE_PATH, folder / "libfuel.so");
    std::filesystem::create_directory_symlink(std::filesystem::path(AVISTACK_SOURCE_DIR) / "resources",
                                              folder / "resources");
    std::ofstream(folder / "panel.cfg") << "[Window00]\nsize_mm=1000,600\n"
                                           "gauge00=radios!RadioTrans, 0, 0, 400\n"
                                           "gauge01=fuel!FuelFlow, 500, 0, 200\n";
    sim::BenchOptions options;
    options.gauges_dir  = folder.string();
    options.panel_path  = (folder / "panel.cfg").string();
    options.native_host = AVISTACK_SIM_PATH;
    sim::BenchSettings settings;
    settings.listen = false;
    std::string error;
    auto server = sim::BenchServer::start(options, error, settings);
    ASSERT_TRUE(server) << error;
    auto get = [&](const std::string& target) {
        sim::BenchRequest r;
        r.method  = "GET";
        r.target  = target;
        r.headers = {{"Host", "127.0.0.1:" + std::to_string(options.port)}};
        return server->handle(r);
    };
    json panel         = json::parse(get("/api/panel").body);
    const json& gauges = panel["layout"]["gauges"];
    ASSERT_EQ(gauges.size(), 2u) << panel.dump();
    for (const json& g : gauges)
        EXPECT_FALSE(g.contains("reason")) << g.dump();
    EXPECT_EQ(json::parse(get("/api/state").body)["module"]["build"], "windows i686 (wine) and native");
    for (int p : {0, 1}) {
        sim::BenchResponse frame = get("/api/frame/" + std::to_string(p) + ".png");
        EXPECT_EQ(frame.status, 200) << frame.body;
    }
    server.reset();
    std::filesystem::remove_all(folder);
}

TEST(WindowsHostPipe, AModuleThatDoesNotLoadIsAMessage) {
    NEED_WINE();
    std::string error;
    EXPECT_FALSE(windows_host("/nonexistent/avistack.dll", error));
    EXPECT_NE(error.find("/nonexistent/avistack.dll"), std::string::npos) << error;
}

} // namespace
