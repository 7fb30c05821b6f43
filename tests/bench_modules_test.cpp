// A panel window whose lines name several modules, found in a gauges folder:
// each module runs in a native host of its own, a line that cannot run says
// why, and a module that crashes takes only its own placements down.
#include "sim/bench/bench_modules.h"
#include "sim/bench/bench_server.h"
#include "sim/bench/bench_wine.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr int kPort = 8118;

fs::path fresh_folder(const std::string& name) {
    fs::path dir = fs::path(::testing::TempDir()) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void touch(const fs::path& file) {
    std::ofstream(file) << "x";
}

TEST(PanelModuleLookup, FindsModulesInTheFolderOnlyAndRefusesHostileNames) {
    fs::path dir = fresh_folder("panel_module_lookup");
    touch(dir / "Radios.DLL");
    touch(dir / "libclocks.so");
    touch(dir / "lights.so");
    touch(dir / "libboth.so");
    touch(dir / "both.so");
    touch(dir / "twin.so");
    touch(dir / "TWIN.so");
    fs::create_directories(dir / "sub");
    touch(dir / "sub" / "inner.so");
    touch(dir / "libété.so");
    touch(dir / "libÉté.so");
    touch(dir / "libkelvin.so");
    touch(dir / "lib\u212Aelvin.so"); // the Kelvin sign, whose lower case is k
    fs::path elsewhere = fresh_folder("panel_module_lookup_elsewhere");
    touch(elsewhere / "libout.so");
    fs::create_symlink(elsewhere / "libout.so", dir / "libout.so");
    fs::create_symlink("lights.so", dir / "liblinked.so");
    struct Case {
        const char* what;
        std::string name;
        const char* file;   // found in dir, or null
        const char* reason; // part of the refusal
    };
    const Case cases[] = {
        {"a Windows module in another case", "radios", "Radios.DLL", nullptr},
        {"a name that says .dll", "RADIOS.dll", "Radios.DLL", nullptr},
        {"a native module with lib", "Clocks", "libclocks.so", nullptr},
        {"a native module without lib", "lights", "lights.so", nullptr},
        {"lib before the bare name", "both", "libboth.so", nullptr},
        {"two files that differ in case", "twin", nullptr, "differ only in case"},
        {"a module that is not there", "nowhere", nullptr, "is not in"},
        {"a module in a folder below", "sub/inner", nullptr, "path separator"},
        {"a Windows path", "sub\\inner", nullptr, "path separator"},
        {"a way up", "..", nullptr, "\"..\""},
        {"a way up inside a name", "a..b", nullptr, "\"..\""},
        {"an absolute path", "/etc/passwd", nullptr, "path separator"},
        {"a NUL byte", std::string("lights\0x", 8), nullptr, "NUL"},
        {"a control byte", "lig\x01hts", nullptr, "control byte"},
        {"a delete byte", "lig\x7fhts", nullptr, "control byte"},
        {"an empty name", "", nullptr, "empty"},
        {"only an extension", ".dll", nullptr, "only an extension"},
        {"a long name", std::string(sim::kMaxModuleNameBytes + 1, 'a'), nullptr, "longer than"},
        {"a name beyond ASCII", "ÉTÉ", nullptr, "beyond ASCII"},
        {"names that differ in case beyond ASCII", "Kelvin", nullptr, "differ only in case"},
        {"a link out of the folder", "out", nullptr, "outside the gauges folder"},
        {"a link inside the folder", "linked", "liblinked.so", nullptr},
    };
    for (const Case& c : cases) {
        std::string path, error;
        bool found = sim::find_panel_module(dir.string(), c.name, path, error);
        if (c.file != nullptr) {
            EXPECT_TRUE(found) << c.what << ": " << error;
            EXPECT_EQ(path, (dir / c.file).string()) << c.what;
        } else {
            EXPECT_FALSE(found) << c.what << " found " << path;
            EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        }
    }
    std::string path, error;
    EXPECT_FALSE(sim::find_panel_module((dir / "gone").string(), "lights", path, error));
    EXPECT_NE(error.find("cannot read the gauges folder"), std::string::npos) << error;
    fs::remove_all(dir);
}

// A request of the bench's page, answered by handle() as the server would.
sim::BenchResponse bench_call(sim::BenchServer& server, const std::string& method, const std::string& target,
                              const std::string& body) {
    sim::BenchRequest r;
    r.method  = method;
    r.target  = target;
    r.headers = {{"Host", "127.0.0.1:" + std::to_string(kPort)}};
    if (method == "POST") r.headers.emplace_back("Content-Type", "application/json");
    r.body = body;
    return server.handle(r);
}

// A bench of the panel's window over the folder's modules, answering handle().
std::unique_ptr<sim::BenchServer> start_bench(const fs::path& dir, const std::string& panel,
                                              std::string& error) {
    sim::BenchOptions options;
    options.panel_path  = panel;
    options.gauges_dir  = dir.string();
    options.native_host = AVISTACK_SIM_PATH;
    options.port        = kPort;
    sim::BenchSettings settings;
    settings.listen = false;
    return sim::BenchServer::start(options, error, settings);
}

const char* kWindow = R"([Window00]
size_mm=1400,700
gauge00=avistack!RadioTrans, 0, 0, 400
gauge01=MyRadios.dll!RadioDME, 400, 0, 200
gauge02=nowhere!Clock, 600, 0, 200, 100
gauge03=avistack!NoSuchGauge, 800, 0, 200, 100
gauge04=faulty!CallsMissingSlot, 0, 300, 200
gauge05=Crashing!CrashesOnClick, 200, 300, 200
gauge06=..!Gauge, 400, 300, 200, 100
gauge07=sub\evil!Gauge, 600, 300, 200, 100
)";

// The window above over a folder with the module, a renamed copy of it and
// the faulty module under two names, on a bench answering handle().
class BenchModulesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A folder of each test's own: ctest runs the tests side by side.
        dir = fresh_folder(std::string("bench_modules_") +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::copy_file(AVISTACK_MODULE_PATH, dir / "libavistack.so");
        fs::copy_file(AVISTACK_MODULE_PATH, dir / "myradios.so");
        fs::copy_file(AVISTACK_FAULTY_MODULE_PATH, dir / "libFaulty.so");
        fs::copy_file(AVISTACK_FAULTY_MODULE_PATH, dir / "crashing.so");
        fs::create_directory_symlink(fs::path(AVISTACK_SOURCE_DIR) / "resources", dir / "resources");
        panel = (dir / "window.cfg").string();
        std::ofstream(panel) << kWindow;
        std::string error;
        server = start_bench(dir, panel, error);
        ASSERT_TRUE(server) << error;
        ASSERT_EQ(call("POST", "/api/run", R"({"paused": true})").status, 200);
    }
    void TearDown() override {
        server.reset();
        fs::remove_all(dir);
    }

    sim::BenchResponse call(const std::string& method, const std::string& target,
                            const std::string& body = "") {
        return bench_call(*server, method, target, body);
    }
    json get(const std::string& target) {
        sim::BenchResponse r = call("GET", target);
        EXPECT_EQ(r.status, 200) << target << ": " << r.body;
        return json::parse(r.body, nullptr, false);
    }
    json line(int n) { return get("/api/panel")["layout"]["gauges"][n]; }
    int placement_of(int n) { return line(n)["placement"].get<int>(); }
    std::string frame(int placement) { return "/api/frame/" + std::to_string(placement) + ".png"; }

    fs::path dir;
    std::string panel;
    std::unique_ptr<sim::BenchServer> server;
};

TEST_F(BenchModulesTest, EveryLineRunsOrSaysWhyNot) {
    const json gauges = get("/api/panel")["layout"]["gauges"];
    ASSERT_EQ(gauges.size(), 8u) << gauges.dump();
    struct Expected {
        int line;
        const char* module;
        const char* gauge;
        const char* reason; // null: it runs
    };
    const Expected expected[] = {
        {0, "avistack", "RadioTrans", nullptr},
        {1, "MyRadios.dll", "RadioDME", nullptr},
        {2, "nowhere", "Clock", "is not in"},
        {3, "avistack", "NoSuchGauge", "unknown gauge \"NoSuchGauge\""},
        {4, "faulty", "CallsMissingSlot", "calls get_named_variable_value, not offered here"},
        {5, "Crashing", "CrashesOnClick", nullptr},
        {6, "..", "Gauge", "\"..\""},
        {7, "sub\\evil", "Gauge", "path separator"},
    };
    for (const Expected& e : expected) {
        const json& g = gauges[size_t(e.line)];
        EXPECT_EQ(g["module"], e.module) << g.dump();
        EXPECT_EQ(g["gauge"], e.gauge) << g.dump();
        if (e.reason == nullptr) {
            EXPECT_FALSE(g.contains("reason")) << g.dump();
            EXPECT_TRUE(g["placement"].is_number()) << g.dump();
            continue;
        }
        ASSERT_TRUE(g.contains("reason")) << g.dump();
        EXPECT_NE(g["reason"].get<std::string>().find(e.reason), std::string::npos) << g.dump();
    }
    // The module and its renamed copy run and draw, each in a host of its own.
    for (int n : {0, 1}) {
        sim::BenchResponse r = call("GET", frame(placement_of(n)));
        EXPECT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.content_type, "image/png");
    }
    // What the page is sent for a placement whose module's host is gone.
    int faulty = placement_of(4);
    for (const std::string& target :
         {frame(faulty), "/api/hover?placement=" + std::to_string(faulty) + "&x=1&y=1"}) {
        sim::BenchResponse r = call("GET", target);
        EXPECT_EQ(r.status, 409) << target << ": " << r.body;
        EXPECT_NE(r.body.find("not offered here"), std::string::npos) << r.body;
    }
    EXPECT_NE(get("/api/state")["down"].dump().find("get_named_variable_value"), std::string::npos);
}

TEST_F(BenchModulesTest, ACrashTakesDownItsModuleAloneAndTheBenchGoesOn) {
    int trans = placement_of(0), dme = placement_of(1), crashing = placement_of(5);
    // Values reach every module's host.
    ASSERT_EQ(call("POST", "/api/tokens", R"({"38": 4567})").status, 200);
    ASSERT_EQ(call("POST", "/api/step", R"({"count": 2})").status, 200);
    EXPECT_EQ(get("/api/state")["tokens"]["38"], 4567);

    sim::BenchResponse pressed =
        call("POST", "/api/press", R"({"placement": )" + std::to_string(crashing) + R"(, "x": 50, "y": 50})");
    EXPECT_EQ(pressed.status, 409) << pressed.body;
    EXPECT_NE(pressed.body.find("the module crashed"), std::string::npos) << pressed.body;
    EXPECT_NE(line(5)["reason"].get<std::string>().find("the module crashed"), std::string::npos);
    EXPECT_EQ(call("GET", frame(crashing)).status, 409);
    EXPECT_EQ(
        call("POST", "/api/press", R"({"placement": )" + std::to_string(crashing) + R"(, "x": 1, "y": 1})")
            .status,
        409);

    // The other modules go on: a new code shows in the transponder's picture.
    json before = get("/api/state");
    ASSERT_EQ(call("POST", "/api/tokens", R"({"38": 1200})").status, 200);
    ASSERT_EQ(call("POST", "/api/step", R"({"count": 1})").status, 200);
    json after = get("/api/state");
    EXPECT_EQ(after["update"].get<int>(), before["update"].get<int>() + 1);
    EXPECT_NE(after["frames"][trans], before["frames"][trans]);
    EXPECT_EQ(after["down"].size(), 2u) << after["down"].dump();
    for (int p : {trans, dme})
        EXPECT_EQ(call("GET", frame(p)).status, 200);
    const json elements = get("/api/elements")["placements"];
    EXPECT_FALSE(elements[size_t(trans)]["elements"].empty());
    EXPECT_TRUE(elements[size_t(crashing)]["elements"].empty());
    EXPECT_TRUE(elements[size_t(crashing)].contains("reason"));
}

// The header of that name in an answer, or empty.
std::string header_of(const sim::BenchResponse& r, const std::string& name) {
    for (const auto& h : r.headers)
        if (h.first == name) return h.second;
    return "";
}

// Through a module host, too, a page that names the picture it shows gets the
// rectangle that changed since; values set together reach every host in one
// piece, all or none.
TEST_F(BenchModulesTest, ModuleHostsSendWhatChangedAndTakeValuesTogether) {
    int trans = placement_of(0), dme = placement_of(1);
    sim::BenchResponse whole = call("GET", frame(trans));
    ASSERT_EQ(whole.status, 200) << whole.body;
    const std::string shown = header_of(whole, "X-Bench-Frame");
    ASSERT_EQ(call("POST", "/api/tokens", R"({"38": 4567, "23": 6293})").status, 200);
    ASSERT_EQ(call("POST", "/api/step", R"({"count": 1})").status, 200);
    sim::BenchResponse part = call("GET", frame(trans) + "?since=" + shown);
    ASSERT_EQ(part.status, 200) << part.body;
    int x = -1, y = -1, w = -1, h = -1;
    ASSERT_EQ(std::sscanf(header_of(part, "X-Bench-Rect").c_str(), "%d,%d,%d,%d", &x, &y, &w, &h), 4)
        << "a rectangle, not the whole picture";
    const json placements = get("/api/panel")["placements"];
    const int face        = placements[trans]["width"].get<int>() * placements[trans]["height"].get<int>();
    EXPECT_LT(w * h, face / 4) << "the code's drums, not the face";

    // A refused value leaves every value of its request unset, in every module.
    std::string answer;
    EXPECT_EQ(call("POST", "/api/tokens", R"({"23": 6400, "38": 0.5})").status, 400);
    json tokens = get("/api/state")["tokens"];
    EXPECT_EQ(tokens["38"], 4567);
    EXPECT_EQ(tokens["23"], 6293) << "a refused request sets none of its tokens";
    // More values than one message of the pipe protocol carries at a time.
    json many = json::object();
    for (int i = 0; i < 250; ++i)
        many["BENCH_TEST_VARIABLE_" + std::to_string(i)] = i;
    ASSERT_EQ(call("POST", "/api/vars", many.dump()).status, 200);
    ASSERT_EQ(call("POST", "/api/step", R"({"count": 1})").status, 200);
    const json vars = get("/api/state")["vars"];
    EXPECT_EQ(vars["BENCH_TEST_VARIABLE_0"], 0);
    EXPECT_EQ(vars["BENCH_TEST_VARIABLE_249"], 249);
    EXPECT_EQ(call("GET", frame(dme)).status, 200);
}

TEST_F(BenchModulesTest, ARecordingIsRefusedWithItsReason) {
    sim::BenchResponse r = call("POST", "/api/record", R"({"recording": true})");
    EXPECT_EQ(r.status, 409) << r.body;
    EXPECT_NE(r.body.find("one module"), std::string::npos) << r.body;
}

// The layout a bench started with these options sends its page; null when
// it does not start or answer.
json laid_out_panel(const sim::BenchOptions& options) {
    sim::BenchSettings settings;
    settings.listen = false;
    std::string error;
    std::unique_ptr<sim::BenchServer> server = sim::BenchServer::start(options, error, settings);
    EXPECT_TRUE(server) << error;
    if (!server) return nullptr;
    sim::BenchRequest r;
    r.method                  = "GET";
    r.target                  = "/api/panel";
    r.headers                 = {{"Host", "127.0.0.1:" + std::to_string(kPort)}};
    sim::BenchResponse answer = server->handle(r);
    EXPECT_EQ(answer.status, 200) << answer.body;
    json body = json::parse(answer.body, nullptr, false);
    return body.is_object() ? body["layout"] : json();
}

// A module's host that finds no fonts refuses to start, and its line says so
// instead of drawing a black rectangle.
TEST(BenchModulesFonts, AHostWithoutFontsIsItsGaugesReason) {
    fs::path dir = fresh_folder("bench_modules_fonts");
    fs::create_directories(dir / "gauges");
    fs::create_directories(dir / "host");
    fs::copy_file(AVISTACK_MODULE_PATH, dir / "gauges" / "libavistack.so");
    fs::copy_file(AVISTACK_SIM_PATH, dir / "host" / "avistack-sim");
    std::string panel = (dir / "window.cfg").string();
    std::ofstream(panel) << "[Window00]\nsize_mm=400,200\ngauge00=avistack!RadioTrans, 0, 0, 400\n";
    sim::BenchOptions options;
    options.panel_path  = panel;
    options.gauges_dir  = (dir / "gauges").string();
    options.native_host = (dir / "host" / "avistack-sim").string();
    json line           = laid_out_panel(options)["gauges"][0];
    ASSERT_TRUE(line.contains("reason")) << line.dump();
    EXPECT_NE(line["reason"].get<std::string>().find("no fonts to draw with"), std::string::npos)
        << line.dump();
    EXPECT_NE(line["reason"].get<std::string>().find((dir / "host" / "fonts").string()), std::string::npos)
        << line.dump();
    fs::remove_all(dir);
}

// The start of a PE file for machine (0x14C i686, 0x8664 x86-64): what the
// host look-up reads of a Windows host.
void write_pe_stub(const fs::path& path, uint16_t machine) {
    std::string bytes(0x46, '\0');
    bytes[0]    = 'M';
    bytes[1]    = 'Z';
    bytes[0x3C] = 0x40;
    bytes.replace(0x40, 4, std::string("PE\0\0", 4));
    bytes[0x44] = static_cast<char>(machine & 0xFF);
    bytes[0x45] = static_cast<char>(machine >> 8);
    std::ofstream(path, std::ios::binary) << bytes;
}

// The Windows host of a DLL, built for the DLL's machine: beside it, in the
// release's preview/ (beside it, or beside its 32-bit/ or 64-bit/ folder), or
// in a build's sim/ beside its module/, in that order.
TEST(WindowsHostLookup, BesideTheDllInPreviewOrInTheBuild) {
    constexpr uint16_t kI686 = 0x14C, kX86_64 = 0x8664;
    fs::path dir = fresh_folder("windows_host_lookup");
    struct Host {
        const char* path; // relative to dir
        uint16_t machine;
    };
    struct Case {
        const char* what;
        std::vector<Host> hosts;
        const char* dll;
        sim::PeMachine machine;
        const char* found; // empty: none
    };
    const Case cases[] = {
        {"beside",
         {{"release/avistack-sim.exe", kI686}, {"release/preview/avistack-sim.exe", kI686}},
         "release/avistack.dll",
         sim::PeMachine::I686,
         "release/avistack-sim.exe"},
        {"in preview/ beside it",
         {{"unpacked/preview/avistack-sim.exe", kI686}},
         "unpacked/avistack.dll",
         sim::PeMachine::I686,
         "unpacked/preview/avistack-sim.exe"},
        {"the release's 32-bit DLL",
         {{"archive/preview/avistack-sim.exe", kI686}, {"archive/preview/avistack-sim64.exe", kX86_64}},
         "archive/32-bit/avistack.dll",
         sim::PeMachine::I686,
         "archive/preview/avistack-sim.exe"},
        {"the release's 64-bit DLL",
         {{"archive/preview/avistack-sim.exe", kI686}, {"archive/preview/avistack-sim64.exe", kX86_64}},
         "archive/64-bit/avistack.dll",
         sim::PeMachine::X86_64,
         "archive/preview/avistack-sim64.exe"},
        {"a build",
         {{"build/sim/avistack-sim.exe", kI686}},
         "build/module/avistack.dll",
         sim::PeMachine::I686,
         "build/sim/avistack-sim.exe"},
        {"only the other machine's host",
         {{"build64/sim/avistack-sim.exe", kX86_64}},
         "build64/module/avistack.dll",
         sim::PeMachine::I686,
         ""},
        {"none", {}, "alone/avistack.dll", sim::PeMachine::I686, ""},
    };
    for (const Case& c : cases) {
        for (const Host& host : c.hosts) {
            fs::create_directories((dir / host.path).parent_path());
            write_pe_stub(dir / host.path, host.machine);
        }
        std::string want = *c.found ? (dir / c.found).string() : "";
        EXPECT_EQ(sim::windows_host_for((dir / c.dll).string(), c.machine), want) << c.what;
    }
    fs::remove_all(dir);
}

// The bench reads a panel with the reader check-panel uses: a merge mistake
// is in the page's problems, each with its line.
TEST(BenchPanelProblems, AMergeMistakeIsListedWithItsLines) {
    fs::path dir      = fresh_folder("bench_panel_problems");
    std::string panel = (dir / "panel.cfg").string();
    std::ofstream(panel, std::ios::binary)
        << "\xEF\xBB\xBF[Window Titles]\r\nWindow04=Radios\r\n[Window05]\r\n"
           "size_mm=400,200\r\ngauge00=avistack!RadioTrans, 0, 0, 400\r\n";
    sim::BenchOptions options;
    options.module_path        = AVISTACK_MODULE_PATH;
    options.panel_path         = panel;
    const std::string problems = laid_out_panel(options)["problems"].dump();
    EXPECT_NE(problems.find("the title Window04 names no window"), std::string::npos) << problems;
    EXPECT_NE(problems.find("[Window05] has no title"), std::string::npos) << problems;
    fs::remove_all(dir);
}

// A window over the folder's modules, run where they lie, with at most
// max_hosts hosts.
std::unique_ptr<sim::WindowHosts>
window_over(const fs::path& dir, size_t max_hosts, const std::string& native_host = AVISTACK_SIM_PATH,
            const sim::PipeTimeouts& timeouts = sim::ModuleHosts().timeouts) {
    sim::ModuleHosts hosts;
    hosts.native_host = native_host;
    hosts.max_hosts   = max_hosts;
    hosts.timeouts    = timeouts;
    sim::ModuleCopier copier;
    copier.copy = [](const std::string& source, std::string& copy, std::string&) {
        copy = source;
        return true;
    };
    copier.as_original = [](const std::string& message, const std::string&, const std::string&) {
        return message;
    };
    return sim::open_window_hosts(dir.string(), hosts, copier);
}

// A module whose tables are malformed does not run, and its line gives the
// host's own line as its reason.
TEST(BenchModulesTables, AMalformedModulesLineSaysWhatIsWrong) {
    fs::path dir = fresh_folder("bench_modules_tables");
    fs::copy_file(std::string(AVISTACK_MALFORMED_DIR) + "/libmalformed_null_root.so", dir / "libbroken.so");
    auto window = window_over(dir, sim::kDefaultMaxModuleHosts);
    std::string error;
    EXPECT_FALSE(window->place_line("broken", "Malformed", error));
    EXPECT_NE(error.find("module " + (dir / "libbroken.so").string() +
                         ": gauge Malformed: the root element is null"),
              std::string::npos)
        << error;
    window.reset();
    fs::remove_all(dir);
}

// A window starts at most its cap of module hosts; the lines of the modules
// past it say why they do not run, and the lines of modules already started
// still run.
TEST(BenchModulesCap, ModulesPastTheCapAreRefusedWithTheReason) {
    fs::path dir = fresh_folder("bench_modules_cap");
    for (const char* name : {"libone.so", "libtwo.so", "libthree.so"})
        fs::copy_file(AVISTACK_MODULE_PATH, dir / name);
    fs::create_directory_symlink(fs::path(AVISTACK_SOURCE_DIR) / "resources", dir / "resources");
    auto window = window_over(dir, 2);
    struct Case {
        const char* module;
        const char* reason; // null: it runs
    };
    const Case cases[] = {
        {"one", nullptr},
        {"two", nullptr},
        {"three", "is not started: the window runs 2 module hosts already, as many as a window may"},
        {"one", nullptr},
        {"three", "as many as a window may"},
    };
    for (const Case& c : cases) {
        std::string error;
        bool placed = window->place_line(c.module, "RadioDME", error);
        EXPECT_EQ(placed, c.reason == nullptr) << c.module << ": " << error;
        if (c.reason != nullptr) {
            EXPECT_NE(error.find(c.reason), std::string::npos) << c.module << ": " << error;
        }
    }
    window.reset();
    fs::remove_all(dir);
}

// Hosts that never say hello start side by side: three of them cost one
// start deadline, and each line says why its module does not run.
TEST(BenchModulesHangs, HostsThatDoNotStartCostOneDeadlineTogether) {
    fs::path dir = fresh_folder("bench_modules_hang_start");
    for (const char* name : {"libone.so", "libtwo.so", "libthree.so"})
        fs::copy_file(AVISTACK_MODULE_PATH, dir / name);
    const fs::path silent = dir / "silent_host.sh";
    std::ofstream(silent) << "#!/bin/sh\nexec sleep 600\n";
    fs::permissions(silent, fs::perms::owner_all);
    const sim::PipeTimeouts timeouts{std::chrono::milliseconds(1000), sim::kModuleAnswerDeadline};
    auto window     = window_over(dir, sim::kDefaultMaxModuleHosts, silent.string(), timeouts);
    const auto from = std::chrono::steady_clock::now();
    window->start_modules({"one", "two", "three", "one"});
    const auto took = std::chrono::steady_clock::now() - from;
    EXPECT_GE(took, timeouts.start);
    EXPECT_LT(took, timeouts.start * 2);
    for (const char* module : {"one", "two", "three"}) {
        std::string error;
        EXPECT_FALSE(window->place_line(module, "RadioDME", error));
        EXPECT_NE(error.find("did not answer within 1 s"), std::string::npos) << module << ": " << error;
    }
    window.reset();
    fs::remove_all(dir);
}

// A window of a module that hangs at its first update, one that hangs on a
// click and a sound one: the bench starts at once, answers while a module
// hangs, takes the hanging ones down with their reason and goes on with
// the sound one.
TEST(BenchModulesHangs, AModuleThatHangsIsDownAndTheOthersGoOn) {
    fs::path dir = fresh_folder("bench_modules_hangs");
    fs::copy_file(AVISTACK_MODULE_PATH, dir / "libavistack.so");
    fs::copy_file(fs::path(AVISTACK_MALFORMED_DIR) / "libmalformed_hangs_at_first_update.so",
                  dir / "libupdate.so");
    fs::copy_file(fs::path(AVISTACK_MALFORMED_DIR) / "libmalformed_hangs_on_click.so", dir / "libclick.so");
    fs::create_directory_symlink(fs::path(AVISTACK_SOURCE_DIR) / "resources", dir / "resources");
    std::ofstream(dir / "window.cfg") << "[Window00]\nsize_mm=1000,400\n"
                                         "gauge00=avistack!RadioTrans, 0, 0, 400\n"
                                         "gauge01=update!Malformed, 400, 0, 200\n"
                                         "gauge02=click!Malformed, 600, 0, 200\n";
    std::string error;
    const auto from = std::chrono::steady_clock::now();
    auto server     = start_bench(dir, (dir / "window.cfg").string(), error);
    ASSERT_TRUE(server) << error;
    EXPECT_LT(std::chrono::steady_clock::now() - from, std::chrono::seconds(5));
    auto call = [&](const std::string& method, const std::string& target, const std::string& body = "") {
        return bench_call(*server, method, target, body);
    };
    ASSERT_EQ(call("POST", "/api/run", R"({"paused": true})").status, 200);
    ASSERT_EQ(call("POST", "/api/step", R"({"count": 1})").status, 200);
    const json gauges = json::parse(call("GET", "/api/panel").body)["layout"]["gauges"];
    ASSERT_EQ(gauges.size(), 3u) << gauges.dump();
    const int trans = gauges[0]["placement"].get<int>(), click = gauges[2]["placement"].get<int>();
    EXPECT_NE(gauges[1].value("reason", "").find("did not answer within 500 ms"), std::string::npos)
        << gauges.dump();
    EXPECT_FALSE(gauges[2].contains("reason")) << gauges.dump();

    // The press waits out its deadline; the state asked meanwhile is answered
    // within a second all the same.
    sim::BenchResponse pressed;
    std::thread presser([&] {
        pressed = call("POST", "/api/press",
                       R"({"placement": )" + std::to_string(click) + R"(, "x": 50, "y": 50})");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto asked      = std::chrono::steady_clock::now();
    sim::BenchResponse st = call("GET", "/api/state");
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
    EXPECT_EQ(st.status, 200) << st.body;
    presser.join();
    EXPECT_EQ(pressed.status, 409) << pressed.body;
    EXPECT_NE(pressed.body.find("did not answer within 500 ms"), std::string::npos) << pressed.body;

    // The sound module goes on: a new code shows in its picture.
    const json before = json::parse(call("GET", "/api/state").body);
    ASSERT_EQ(call("POST", "/api/tokens", R"({"38": 1200})").status, 200);
    ASSERT_EQ(call("POST", "/api/step", R"({"count": 1})").status, 200);
    const json after = json::parse(call("GET", "/api/state").body);
    EXPECT_EQ(after["update"].get<int>(), before["update"].get<int>() + 1);
    EXPECT_NE(after["frames"][trans], before["frames"][trans]);
    EXPECT_EQ(after["down"].size(), 2u) << after["down"].dump();
    EXPECT_EQ(call("GET", "/api/frame/" + std::to_string(trans) + ".png").status, 200);
    server.reset();
    fs::remove_all(dir);
}

TEST(BenchModulesStart, TheFolderNeedsAPanelAndIsAFolder) {
    struct Case {
        const char* what;
        bool panel;
        std::string dir, module;
        const char* reason;
    };
    fs::path dir      = fresh_folder("bench_modules_start");
    std::string panel = (dir / "window.cfg").string();
    std::ofstream(panel) << kWindow;
    const Case cases[] = {
        {"no panel", false, dir.string(), "", "give --panel"},
        {"not a folder", true, panel, "", "is not a folder"},
        {"a module besides", true, dir.string(), AVISTACK_MODULE_PATH, "leave out --module"},
    };
    for (const Case& c : cases) {
        sim::BenchOptions options;
        options.panel_path  = c.panel ? panel : "";
        options.gauges_dir  = c.dir;
        options.module_path = c.module;
        sim::BenchSettings settings;
        settings.listen = false;
        std::string error;
        EXPECT_FALSE(sim::BenchServer::start(options, error, settings)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
    fs::remove_all(dir);
}

} // namespace
