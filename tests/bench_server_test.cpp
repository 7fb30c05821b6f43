// The panel bench's request handling, through httplib's client against a
// bench on an ephemeral port: every fault in a request gets a 4xx whose
// message names it, and the good requests reach the host.
#include "sim/bench_server.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

using nlohmann::json;

namespace {

const char* module_path() {
    return AVISTACK_MODULE_PATH;
}

// A panel configuration in the test's temporary folder, removed with the object.
struct PanelFile {
    std::string path;
    explicit PanelFile(const std::string& text) {
        path = ::testing::TempDir() + "bench_panel_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".cfg";
        std::ofstream(path) << text;
    }
    ~PanelFile() { std::remove(path.c_str()); }
};

const char* kPanel = R"([Window Titles]
Window00=Bench

[Window00]
size_mm=1400,700
gauge00=avistack!RadioTrans, 0, 0, 887
gauge01=clocks!Clock, 900, 0, 200, 100
gauge02=avistack!FuelFlow, 0, 250, 409
)";

// The bench with a transponder and a fuel computer, paused so that the tests
// decide when updates run.
class BenchServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        panel_ = std::make_unique<PanelFile>(kPanel);
        sim::CliOptions cli;
        cli.module_path = module_path();
        cli.panel_path  = panel_->path;
        sim::ServeOptions serve;
        serve.port = 0;
        std::string error;
        server = sim::BenchServer::start(cli, serve, error);
        ASSERT_TRUE(server) << error;
        client = std::make_unique<httplib::Client>("127.0.0.1", server->port());
        post("/api/run", R"({"paused": true})");
    }
    void TearDown() override {
        client.reset();
        server.reset();
    }

    // Sends a request; returns the status and sets body to the answer.
    int send(const std::string& method, const std::string& path, const std::string& body, std::string& answer,
             const std::string& type = "application/json") {
        httplib::Result r = method == "GET"    ? client->Get(path.c_str())
                            : method == "POST" ? client->Post(path.c_str(), body, type.c_str())
                            : method == "PUT"  ? client->Put(path.c_str(), body, type.c_str())
                                               : client->Delete(path.c_str());
        if (!r) {
            ADD_FAILURE() << method << " " << path << ": no answer (" << httplib::to_string(r.error()) << ")";
            return -1;
        }
        answer = r->body;
        return r->status;
    }
    json call(const std::string& method, const std::string& path, const std::string& body = "") {
        std::string answer;
        int status = send(method, path, body, answer);
        EXPECT_EQ(status, 200) << method << " " << path << ": " << answer;
        return json::parse(answer, nullptr, false);
    }
    json get(const std::string& path) { return call("GET", path); }
    json post(const std::string& path, const std::string& body) { return call("POST", path, body); }
    json state() { return get("/api/state"); }
    unsigned long long frame_number(int placement) {
        return state()["frames"][placement].get<unsigned long long>();
    }

    std::unique_ptr<PanelFile> panel_;
    std::unique_ptr<sim::BenchServer> server;
    std::unique_ptr<httplib::Client> client;
};

TEST_F(BenchServerTest, FaultyRequestsGetAMessageNamingTheFault) {
    struct Case {
        const char* name;
        const char* method;
        const char* path;
        const char* body;
        const char* type;
        int status;
        const char* message;
    };
    const char* json_type = "application/json";
    // clang-format off
    const Case cases[] = {
        {"not JSON",              "POST", "/api/vars",      "{\"A\": ",               json_type,    400, "/api/vars: the body is not valid JSON"},
        {"plain text body",       "POST", "/api/vars",      "{\"A\": 1}",             "text/plain", 400, "send the body as application/json"},
        {"no body",               "POST", "/api/vars",      "",                       json_type,    400, "takes a JSON object, not null"},
        {"array for object",      "POST", "/api/tokens",    "[1]",                    json_type,    400, "takes a JSON object, not [1]"},
        {"bad var name",          "POST", "/api/vars",      "{\"SW X\": 1}",          json_type,    400, "panel variable name \"SW X\" must be 1 to 64"},
        {"empty var name",        "POST", "/api/vars",      "{\"\": 1}",              json_type,    400, "panel variable name \"\""},
        {"var not a number",      "POST", "/api/vars",      "{\"SW_ADF_ON\": \"1\"}", json_type,    400, "SW_ADF_ON must be a number, not \"1\""},
        {"sim var not a number",  "POST", "/api/sim",       "{\"GPS WP DISTANCE\": true}", json_type, 400, "GPS WP DISTANCE must be a number, not true"},
        {"sim var bad name",      "POST", "/api/sim",       "{\"GPS\\nX\": 1}",       json_type,    400, "sim variable name"},
        {"unknown token",         "POST", "/api/tokens",    "{\"9999\": 1}",          json_type,    400, "unknown token \"9999\""},
        {"token not a number",    "POST", "/api/tokens",    "{\"x38\": 1}",           json_type,    400, "unknown token \"x38\""},
        {"token with a blank",    "POST", "/api/tokens",    "{\" 38\": 1}",           json_type,    400, "unknown token \" 38\""},
        {"fraction in a BCD word","POST", "/api/tokens",    "{\"38\": 1.5}",          json_type,    400, "token 38 (TRANSPONDER_CODE) takes a 32-bit word"},
        {"negative BCD word",     "POST", "/api/tokens",    "{\"23\": -1}",           json_type,    400, "token 23 (COM1_FREQUENCY) takes a 32-bit word"},
        {"BCD word too large",    "POST", "/api/tokens",    "{\"23\": 4294967296}",   json_type,    400, "token 23 (COM1_FREQUENCY) takes a 32-bit word"},
        {"token value a text",    "POST", "/api/tokens",    "{\"31\": \"12\"}",       json_type,    400, "token 31 must be a number"},
        {"failure keys missing",  "POST", "/api/failures",  "{}",                     json_type,    400, "\"keys\" must list the active failure keys"},
        {"failure key zero",      "POST", "/api/failures",  "{\"keys\": [20, 0]}",    json_type,    400, "a failure key must be a whole number from 1"},
        {"failure key fraction",  "POST", "/api/failures",  "{\"keys\": [20.5]}",     json_type,    400, "a failure key must be a whole number"},
        {"failures extra field",  "POST", "/api/failures",  "{\"keys\": [], \"x\": 1}", json_type,  400, "unknown field \"x\" (expected \"keys\")"},
        {"light missing",         "POST", "/api/light",     "{}",                     json_type,    400, "\"night\" is needed"},
        {"light not a flag",      "POST", "/api/light",     "{\"night\": 1}",         json_type,    400, "\"night\" must be true or false, not 1"},
        {"selection negative",    "POST", "/api/selection", "{\"selection\": -1}",    json_type,    400, "\"selection\" must be a whole number from 0"},
        {"speed too high",        "POST", "/api/run",       "{\"speed\": 100}",       json_type,    400, "\"speed\" must lie from 0.1 to 10, not 100"},
        {"speed not a number",    "POST", "/api/run",       "{\"speed\": \"fast\"}",  json_type,    400, "\"speed\" must be a number"},
        {"paused not a flag",     "POST", "/api/run",       "{\"paused\": \"yes\"}",  json_type,    400, "\"paused\" must be true or false"},
        {"step zero",             "POST", "/api/step",      "{\"count\": 0}",         json_type,    400, "\"count\" must be a whole number from 1 to 1000"},
        {"step too many",         "POST", "/api/step",      "{\"count\": 1001}",      json_type,    400, "\"count\" must be a whole number from 1 to 1000"},
        {"press without y",       "POST", "/api/press",     "{\"placement\": 0, \"x\": 1}", json_type, 400, "\"y\" is needed"},
        {"press placement",       "POST", "/api/press",     "{\"placement\": 2, \"x\": 1, \"y\": 1}", json_type, 400, "\"placement\" must be a whole number from 0 to 1, not 2"},
        {"press outside face",    "POST", "/api/press",     "{\"placement\": 1, \"x\": 409, \"y\": 1}", json_type, 400, "point (409, 1) lies outside the FuelFlow face of 409 x 409"},
        {"press x huge",          "POST", "/api/press",     "{\"placement\": 0, \"x\": 1e12, \"y\": 1}", json_type, 400, "\"x\" must be a whole number"},
        {"release extra field",   "POST", "/api/release",   "{\"x\": 1}",             json_type,    400, "unknown field \"x\""},
        {"hover without query",   "GET",  "/api/hover",     "",                       json_type,    400, "the query needs placement"},
        {"hover x not whole",     "GET",  "/api/hover?placement=0&x=1.5&y=1", "",     json_type,    400, "x must be a whole number"},
        {"hover placement",       "GET",  "/api/hover?placement=-1&x=1&y=1", "",      json_type,    400, "placement must be a whole number from 0 to 1"},
        {"hover huge",            "GET",  "/api/hover?placement=0&x=99999999999&y=1", "", json_type, 400, "x must be a whole number"},
        {"frame not a number",    "GET",  "/api/frame/abc.png", "",                   json_type,    400, "no frame \"abc.png\""},
        {"frame out of range",    "GET",  "/api/frame/2.png", "",                     json_type,    400, "placement N from 0 to 1"},
        {"frame negative",        "GET",  "/api/frame/-1.png", "",                    json_type,    400, "no frame \"-1.png\""},
        {"frame not png",         "GET",  "/api/frame/0.gif", "",                     json_type,    400, "no frame \"0.gif\""},
        {"frame huge",            "GET",  "/api/frame/99999999999999999999.png", "",  json_type,    400, "no frame"},
        {"frame by POST",         "POST", "/api/frame/0.png", "{}",                   json_type,    405, "use GET for /api/frame/0.png"},
        {"state by POST",         "POST", "/api/state",     "{}",                     json_type,    405, "use GET for /api/state"},
        {"vars by GET",           "GET",  "/api/vars",      "",                       json_type,    405, "use POST for /api/vars"},
        {"vars by PUT",           "PUT",  "/api/vars",      "{}",                     json_type,    405, "use POST for /api/vars"},
        {"unknown API",           "GET",  "/api/nothing",   "",                       json_type,    404, "no such API: GET /api/nothing"},
        {"unknown page",          "GET",  "/index.htm",     "",                       json_type,    404, "no such page: /index.htm"},
        {"no files from paths",   "GET",  "/../../etc/passwd", "",                    json_type,    404, "no such page"},
        {"page by DELETE",        "DELETE", "/",            "",                       json_type,    405, "use GET for /"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string answer;
        EXPECT_EQ(send(c.method, c.path, c.body, answer, c.type), c.status) << answer;
        json j = json::parse(answer, nullptr, false);
        ASSERT_TRUE(j.is_object() && j.contains("error")) << answer;
        EXPECT_NE(j["error"].get<std::string>().find(c.message), std::string::npos) << j["error"];
    }
    // The bench goes on answering and stepping.
    int u = state()["update"].get<int>();
    post("/api/step", "{}");
    EXPECT_EQ(state()["update"].get<int>(), u + 1);
}

TEST_F(BenchServerTest, BodiesPastTheLimitAreTurnedAway) {
    std::string answer;
    std::string body = "{\"A\": \"" + std::string(70 * 1024, 'x') + "\"}";
    EXPECT_EQ(send("POST", "/api/vars", body, answer), 413);
    EXPECT_NE(answer.find("at most 65536 bytes"), std::string::npos) << answer;
}

TEST_F(BenchServerTest, RefusedTokensChangeNothing) {
    post("/api/tokens", R"({"23": 6293, "38": 4608})");
    std::string answer;
    EXPECT_EQ(send("POST", "/api/tokens", R"({"24": 2053, "31": 12.5, "38": 0.5})", answer), 400) << answer;
    json tokens = state()["tokens"];
    EXPECT_EQ(tokens["23"], 6293);
    EXPECT_EQ(tokens["24"], 0) << "a refused request sets none of its tokens";
    EXPECT_EQ(tokens["31"], 0);
    EXPECT_EQ(tokens["38"], 0x1200);
}

TEST_F(BenchServerTest, ServesItsPageFromMemory) {
    struct Asset {
        const char* path;
        const char* type;
        const char* contains;
    };
    const Asset assets[] = {
        {"/", "text/html; charset=utf-8", "<title>Avistack panel bench</title>"},
        {"/bench.js", "text/javascript; charset=utf-8", "/api/state"},
        {"/bench.css", "text/css; charset=utf-8", "#tooltip"},
    };
    for (const Asset& a : assets) {
        SCOPED_TRACE(a.path);
        httplib::Result r = client->Get(a.path);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->get_header_value("Content-Type"), a.type);
        EXPECT_NE(r->body.find(a.contains), std::string::npos);
    }
}

TEST_F(BenchServerTest, PanelListsTheModuleAndThePlacements) {
    json panel = get("/api/panel");
    ASSERT_TRUE(panel["gauges"].is_array());
    EXPECT_EQ(panel["gauges"][0], "RadioTrans");
    ASSERT_EQ(panel["placements"].size(), 2u);
    EXPECT_EQ(panel["placements"][0]["gauge"], "RadioTrans");
    EXPECT_EQ(panel["placements"][0]["width"], 887);
    EXPECT_EQ(panel["placements"][0]["height"], 220);
    EXPECT_EQ(panel["placements"][1]["gauge"], "FuelFlow");
    EXPECT_EQ(panel["placements"][1]["width"], 409);
    json layout = panel["layout"];
    EXPECT_EQ(layout["window"], "Bench");
    EXPECT_EQ(layout["width"], 1400);
    EXPECT_EQ(layout["height"], 700);
    EXPECT_EQ(layout["problems"], json::array());
    const json gauges = json::parse(R"([
        {"label": "avistack!RadioTrans", "placement": 0,    "x": 0,   "y": 0,   "width": 887, "height": 220},
        {"label": "clocks!Clock",        "placement": null, "x": 900, "y": 0,   "width": 200, "height": 100},
        {"label": "avistack!FuelFlow",   "placement": 1,    "x": 0,   "y": 250, "width": 409, "height": 409}])");
    EXPECT_EQ(layout["gauges"], gauges) << layout["gauges"].dump();
    bool found = false;
    for (const json& t : panel["tokens"])
        found = found || (t["id"] == 38 && t["kind"] == "bcd" && t["name"] == "TRANSPONDER_CODE");
    EXPECT_TRUE(found) << panel["tokens"];
}

TEST_F(BenchServerTest, StepsRunWhilePausedAndOnlyThen) {
    json s = state();
    EXPECT_TRUE(s["paused"]);
    int u       = s["update"].get<int>();
    double tick = s["tick"].get<double>();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(state()["update"], u) << "no update while paused";
    EXPECT_EQ(post("/api/step", R"({"count": 3})")["update"], u + 3);
    s = state();
    EXPECT_EQ(s["update"], u + 3);
    EXPECT_EQ(s["tick"], tick + 3);
    post("/api/run", R"({"paused": false, "speed": 4})");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_GT(state()["update"].get<int>(), u + 3) << "the bench runs again";
    EXPECT_EQ(state()["speed"], 4.0);
}

TEST_F(BenchServerTest, SwitchesAndValuesReachTheGauges) {
    post("/api/step", "{}");
    unsigned long long trans = frame_number(0), fuel = frame_number(1);
    EXPECT_EQ(frame_number(0), trans) << "an unchanged picture keeps its number";
    post("/api/vars", R"({"SW_TRANS_POS": 3})");
    post("/api/step", "{}");
    json s = state();
    EXPECT_EQ(s["vars"]["SW_TRANS_POS"], 3.0);
    EXPECT_NE(s["frames"][0], trans) << "the knob turned";
    EXPECT_EQ(s["frames"][1], fuel) << "the fuel computer did not change";

    post("/api/tokens", R"({"138": 90})");
    post("/api/sim", R"({"GPS WP DISTANCE": 100, "GPS IS ACTIVE WAY POINT": 1})");
    post("/api/step", "{}");
    EXPECT_NE(frame_number(1), fuel) << "the flow display shows 15.0";

    fuel = frame_number(1);
    post("/api/failures", R"({"keys": [20]})");
    post("/api/step", "{}");
    s = state();
    EXPECT_EQ(s["failures"], json::parse("[20]"));
    EXPECT_NE(s["frames"][1], fuel) << "the displays went out";

    trans = frame_number(0);
    EXPECT_EQ(post("/api/light", R"({"night": true})")["night"], true);
    EXPECT_NE(frame_number(0), trans) << "night changes the picture without an update";
    EXPECT_EQ(post("/api/selection", R"({"selection": 19})")["selection"], 19);
}

TEST_F(BenchServerTest, FramesArePngPicturesOfThePlacements) {
    httplib::Result r = client->Get("/api/frame/0.png");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(r->get_header_value("X-Bench-Frame"), std::to_string(frame_number(0)));
    const std::string& png = r->body;
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    auto be32 = [&](size_t at) {
        return (unsigned(static_cast<unsigned char>(png[at])) << 24) |
               (unsigned(static_cast<unsigned char>(png[at + 1])) << 16) |
               (unsigned(static_cast<unsigned char>(png[at + 2])) << 8) |
               unsigned(static_cast<unsigned char>(png[at + 3]));
    };
    EXPECT_EQ(be32(16), 887u);
    EXPECT_EQ(be32(20), 220u);
    httplib::Result again = client->Get("/api/frame/0.png?v=7");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->body, png) << "the same picture, whatever the query";
}

TEST_F(BenchServerTest, MouseGoesToTheMouseListsAndHoverReportsTooltipsAndCursors) {
    json h = get("/api/hover?placement=0&x=600&y=110");
    EXPECT_EQ(h["help_id"], 42762);
    EXPECT_EQ(h["text"], "Transponder");
    EXPECT_EQ(h["cursor"], -1);
    h = get("/api/hover?placement=1&x=125&y=342");
    EXPECT_EQ(h["help_id"], 0);
    EXPECT_EQ(h["cursor"], 5) << "the STEP button shows the hand";
    h = get("/api/hover?placement=1&x=-5&y=342");
    EXPECT_EQ(h["help_id"], 0) << "outside the face: nothing";

    post("/api/step", "{}");
    unsigned long long fuel = frame_number(1);
    EXPECT_EQ(post("/api/press", R"({"placement": 1, "x": 125, "y": 342})")["holding"], false)
        << "STEP does not repeat";
    post("/api/release", "");
    post("/api/step", "{}");
    EXPECT_NE(frame_number(1), fuel) << "the lamp moved on and the button shows pressed";
    EXPECT_EQ(post("/api/press", R"({"placement": 0, "x": 10, "y": 10})")["holding"], false);
    EXPECT_FALSE(state()["holding"]);
}

TEST(BenchServerStart, ReportsWhyItCannotStart) {
    struct Case {
        const char* name;
        const char* panel; // null: no file at that path
        int window;
        const char* message;
    };
    // clang-format off
    const Case cases[] = {
        {"missing file",     nullptr,                                                     0,  "cannot open panel configuration"},
        {"no window",        "[Window Titles]\n",                                         0,  "has 0 windows; there is no window 0"},
        {"window too high",  "[Window00]\ngauge00=avistack!RadioTrans,0,0,400\n",         1,  "has 1 window, numbered from 0 to 0; there is no window 1"},
        {"window unreadable","[Window00]\ngauge00=avistack!RadioTrans,0,0,400\n",         -1, "there is no window -1"},
        {"unknown gauge",    "[Window00]\n\ngauge00=avistack!RadioNothing,0,0,400\n",     0,  "line 3: unknown gauge \"RadioNothing\""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<PanelFile> file;
        sim::CliOptions cli;
        cli.module_path = module_path();
        if (c.panel) {
            file           = std::make_unique<PanelFile>(c.panel);
            cli.panel_path = file->path;
        } else {
            cli.panel_path = ::testing::TempDir() + "no_such_panel.cfg";
        }
        cli.panel_window = c.window;
        sim::ServeOptions serve;
        serve.port = 0;
        std::string error;
        EXPECT_FALSE(sim::BenchServer::start(cli, serve, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(BenchServerStart, WithoutAPanelEveryGaugeIsPlacedOnce) {
    sim::CliOptions cli;
    cli.module_path = module_path();
    sim::ServeOptions serve;
    serve.port = 0;
    std::string error;
    std::unique_ptr<sim::BenchServer> bench = sim::BenchServer::start(cli, serve, error);
    ASSERT_TRUE(bench) << error;
    httplib::Client client("127.0.0.1", bench->port());
    httplib::Result r = client.Get("/api/panel");
    ASSERT_TRUE(r);
    json panel = json::parse(r->body);
    EXPECT_TRUE(panel["layout"].is_null());
    ASSERT_EQ(panel["placements"].size(), panel["gauges"].size());
    for (size_t i = 0; i < panel["gauges"].size(); ++i)
        EXPECT_EQ(panel["placements"][i]["gauge"], panel["gauges"][i]);
}

TEST(BenchServerStart, TheBenchHoldsItsPortAlone) {
    sim::CliOptions cli;
    cli.module_path = module_path();
    sim::ServeOptions serve;
    std::string error;
    {
        // A port another server holds is refused, whatever socket options it used.
        httplib::Server holder;
        serve.port = holder.bind_to_any_port("127.0.0.1");
        ASSERT_GT(serve.port, 0);
        EXPECT_FALSE(sim::BenchServer::start(cli, serve, error));
        EXPECT_NE(error.find("cannot listen on http://127.0.0.1:" + std::to_string(serve.port) + "/"),
                  std::string::npos)
            << error;
    }
    serve.port                              = 0;
    std::unique_ptr<sim::BenchServer> bench = sim::BenchServer::start(cli, serve, error);
    ASSERT_TRUE(bench) << error;
    EXPECT_EQ(bench->address(), "http://127.0.0.1:" + std::to_string(bench->port()) + "/");
    httplib::Server other;
    EXPECT_FALSE(other.bind_to_port("127.0.0.1", bench->port()))
        << "no second server shares the bench's port";
    // After answering and stopping, the bench can start again on the same port at once.
    httplib::Client client("127.0.0.1", bench->port());
    ASSERT_TRUE(client.Get("/api/state"));
    serve.port = bench->port();
    client.stop();
    bench.reset();
    bench = sim::BenchServer::start(cli, serve, error);
    EXPECT_TRUE(bench) << error;
}

} // namespace
