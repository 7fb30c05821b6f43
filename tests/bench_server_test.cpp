// The panel bench's request handling, through httplib's client against a
// bench on an ephemeral port: every fault in a request gets a 4xx whose
// message names it, and the good requests reach the host. A recording
// replays to what the bench showed, and a rebuilt module is loaded with the
// values kept.
#include "sim/host/module_copies.h"
#include "sim/bench/bench_body.h"
#include "sim/bench/bench_connection.h"
#include "sim/bench/bench_request.h"
#include "sim/bench/bench_server.h"
#include "sim/host/host.h"
#include "sim/host/placement_order.h"
#include "sim/scenario/scenario.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using nlohmann::json;

namespace {

// The path comes from a macro that the build defines, so the tests load the library of the same
// build. The reload tests also read this file's bytes and copy them under a folder of their own.
const char* module_path() {
    return AVISTACK_MODULE_PATH;
}

// A panel configuration in the test's temporary folder, removed with the object.
struct PanelFile {
    // The file name is made from the running test's name, so two tests never write over each
    // other's panel. Two objects alive in one test would share one path: the later would replace
    // the text, and the first destroyed would delete the file for both.
    std::string path;
    // Build this only while a test runs, in its body or in SetUp: outside a test
    // current_test_info() is null and the name cannot be taken from it.
    explicit PanelFile(const std::string& text) {
        path = ::testing::TempDir() + "bench_panel_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".cfg";
        // The stream is a temporary, so it is flushed and closed at the end of this statement. The
        // bench that is started next therefore reads the complete text.
        std::ofstream(path) << text;
    }
    ~PanelFile() { std::remove(path.c_str()); }
};

// Three lines, of which two name the module under test. The clocks line takes a place in the
// layout but gets no placement, so FuelFlow is the third gauge of the window and yet placement 1.
// Many tests below rely on this numbering and on the resulting faces of 887 x 220 for placement 0
// and 409 x 409 for placement 1.
const char* kPanel = R"([Window Titles]
Window00=Bench

[Window00]
size_mm=1400,700
gauge00=avistack!RadioTrans, 0, 0, 887
gauge01=clocks!Clock, 900, 0, 200, 100
gauge02=avistack!FuelFlow, 0, 250, 409
)";

// A bench on a free port and a client that talks to it.
class BenchApi : public ::testing::Test {
  protected:
    // Starts the bench, paused so that the tests decide when updates run.
    void start(const sim::BenchOptions& cli, const sim::BenchSettings& settings = {}) {
        // The options are copied because the port and the native host are filled in here, whatever
        // the test passed. A test that needs a particular port has to call BenchServer::start
        // itself.
        sim::BenchOptions options = cli;
        // Port 0 asks the system for a free port, so tests that run side by side do not collide.
        // The number it chose is known only after the start, from server->port().
        options.port              = 0;
        // The host that loads a rebuilt module before the bench does.
        if (options.native_host.empty()) options.native_host = AVISTACK_SIM_PATH;
        std::string error;
        server = sim::BenchServer::start(options, error, settings);
        // A failed ASSERT returns from this helper alone. When start is called from a fixture's
        // SetUp, the fatal failure also makes GoogleTest skip the test's body, so the body never
        // meets the null server.
        ASSERT_TRUE(server) << error;
        client = std::make_unique<httplib::Client>("127.0.0.1", server->port());
        // The bench may have run some updates before this request arrives. Tests therefore read
        // the update number first and compare later ones with it, instead of expecting a fixed
        // number.
        post("/api/run", R"({"paused": true})");
    }
    // The client goes first, so that its open connection is closed before the bench stops. A test
    // may already have reset both, as the replay test does; resetting an empty pointer does
    // nothing.
    void TearDown() override {
        client.reset();
        server.reset();
    }

    // Sends a request; returns the status and sets body to the answer.
    int send(const std::string& method, const std::string& path, const std::string& body, std::string& answer,
             const std::string& type = "application/json") {
        // A method other than GET, POST and PUT is sent as DELETE. The content type travels only
        // with POST and PUT, so the type in a GET row of a case table has no effect.
        httplib::Result r = method == "GET"    ? client->Get(path.c_str())
                            : method == "POST" ? client->Post(path.c_str(), body, type.c_str())
                            : method == "PUT"  ? client->Put(path.c_str(), body, type.c_str())
                                               : client->Delete(path.c_str());
        // The result is false only when no answer arrived at all; a 4xx is an answer and passes
        // on. In the false case the answer string is left as it was and -1 comes back, which
        // equals no HTTP status, so the caller's comparison fails too.
        if (!r) {
            ADD_FAILURE() << method << " " << path << ": no answer (" << httplib::to_string(r.error()) << ")";
            return -1;
        }
        answer = r->body;
        return r->status;
    }
    // For requests that must succeed: a status other than 200 fails the test with the bench's own
    // message. The body goes out as application/json even when it is empty, which matters because
    // the bench refuses a POST that has no content type. Tests that expect a refusal use send
    // instead.
    json call(const std::string& method, const std::string& path, const std::string& body = "") {
        std::string answer;
        int status = send(method, path, body, answer);
        EXPECT_EQ(status, 200) << method << " " << path << ": " << answer;
        // With exceptions switched off, an answer that is not JSON becomes a discarded value. The
        // test then reports failed expectations rather than ending in an exception from the
        // parser.
        return json::parse(answer, nullptr, false);
    }
    json get(const std::string& path) { return call("GET", path); }
    std::string get_text(const std::string& path) {
        std::string answer;
        EXPECT_EQ(send("GET", path, "", answer), 200) << path << ": " << answer;
        return answer;
    }
    json post(const std::string& path, const std::string& body) { return call("POST", path, body); }
    json state() { return get("/api/state"); }
    // Asks for the state anew at each call, so two calls around an action show whether the
    // picture's number changed. Placements are counted from 0, in the order of the state's frames
    // array.
    unsigned long long frame_number(int placement) {
        return state()["frames"][placement].get<unsigned long long>();
    }
    // The placement number of the first placement of a gauge.
    int placement(const std::string& gauge) {
        // The answer is held in a named object because the loop refers into it: looping directly
        // over a part of the temporary would leave the references dangling. Being const, it also
        // cannot gain keys through the subscripts.
        const json panel = get("/api/panel");
        for (const json& p : panel["placements"])
            if (p["gauge"] == gauge && p["index"] == 0) return p["placement"].get<int>();
        // Returning -1 keeps the test going after the failure is recorded; it is no valid
        // placement, so later requests with it are refused as well.
        ADD_FAILURE() << gauge << " is not placed";
        return -1;
    }
    // An element of a placement as the bench's host holds it.
    json element(int placement, const std::string& path) {
        // The path is the dotted string the API itself reports, such as 1.2.1, compared as text.
        // An element that is not found gives a failure and a null value.
        const json all = get("/api/elements");
        for (const json& e : all["placements"][placement]["elements"])
            if (e["element"] == path) return e;
        ADD_FAILURE() << "placement " << placement << " has no element " << path;
        return json();
    }

    // Declared before the client, so that even without TearDown the client would be destroyed
    // first: members go in the reverse order of their declaration.
    std::unique_ptr<sim::BenchServer> server;
    std::unique_ptr<httplib::Client> client;
};

// The bench with a transponder and a fuel computer.
class BenchServerTest : public BenchApi {
  protected:
    void SetUp() override {
        // The file is a member and not a local because it has to outlast SetUp. It is removed with
        // the fixture, after TearDown has stopped the bench, so a test can make the bench load the
        // module afresh, as a recording does, with the panel still there.
        panel_ = std::make_unique<PanelFile>(kPanel);
        sim::BenchOptions cli;
        cli.module_path = module_path();
        cli.panel_path  = panel_->path;
        start(cli);
    }

    std::unique_ptr<PanelFile> panel_;
};

// Each row is one request with one fault. The loop checks the status and that the error text
// contains the row's message, so the wording around it may change without touching the table. All
// rows go to the same bench one after the other, so a refusal that upset the bench would show in
// the rows after it or in the step at the end.
TEST_F(BenchServerTest, FaultyRequestsGetAMessageNamingTheFault) {
    // The message is a part of the expected error, searched for with find, not the whole text. The
    // path carries the query where there is one, and the type is passed for GET rows merely to
    // fill the field.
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
        {"frame since a word",    "GET",  "/api/frame/0.png?since=abc", "",           json_type,    400, "since takes the number of a picture"},
        {"frame since negative",  "GET",  "/api/frame/0.png?since=-1", "",            json_type,    400, "since takes the number of a picture"},
        {"frames without list",   "GET",  "/api/frames",    "",                       json_type,    400, "placements takes the numbers of placements"},
        {"frames list a word",    "GET",  "/api/frames?placements=0,x", "",           json_type,    400, "placements takes the numbers of placements"},
        {"frames empty entry",    "GET",  "/api/frames?placements=0,", "",            json_type,    400, "placements takes the numbers of placements"},
        {"frames out of range",   "GET",  "/api/frames?placements=0,2", "",           json_type,    400, "no placement 2: placements run from 0 to 1"},
        {"frames named twice",    "GET",  "/api/frames?placements=1,0,1", "",         json_type,    400, "placement 1 is named twice"},
        {"frames since short",    "GET",  "/api/frames?placements=0,1&since=3", "",   json_type,    400, "since takes the number of a picture for each placement"},
        {"frames since negative", "GET",  "/api/frames?placements=0&since=-1", "",    json_type,    400, "since takes the number of a picture for each placement"},
        {"frames by POST",        "POST", "/api/frames",    "{}",                     json_type,    405, "use GET for /api/frames"},
        {"state by POST",         "POST", "/api/state",     "{}",                     json_type,    405, "use GET for /api/state"},
        {"vars by GET",           "GET",  "/api/vars",      "",                       json_type,    405, "use POST for /api/vars"},
        {"vars by PUT",           "PUT",  "/api/vars",      "{}",                     json_type,    405, "use POST for /api/vars"},
        {"unknown API",           "GET",  "/api/nothing",   "",                       json_type,    404, "no such API: GET /api/nothing"},
        {"unknown page",          "GET",  "/index.htm",     "",                       json_type,    404, "no such page: /index.htm"},
        {"no files from paths",   "GET",  "/../../etc/passwd", "",                    json_type,    404, "no such page"},
        {"page by DELETE",        "DELETE", "/",            "",                       json_type,    405, "use GET for /"},
        {"record without field",  "POST", "/api/record",    "{}",                     json_type,    400, "\"recording\" is needed"},
        {"record not a flag",     "POST", "/api/record",    "{\"recording\": 1}",     json_type,    400, "\"recording\" must be true or false"},
        {"record extra field",    "POST", "/api/record",    "{\"recording\": true, \"x\": 1}", json_type, 400, "unknown field \"x\" (expected \"recording\", \"trace\")"},
        {"stop with none running","POST", "/api/record",    "{\"recording\": false}", json_type,    409, "no recording is running"},
        {"recording before any",  "GET",  "/api/recording", "",                       json_type,    404, "nothing has been recorded yet"},
        {"trace before any",      "GET",  "/api/recording/trace", "",                 json_type,    404, "the recording kept no trace"},
        {"recording by POST",     "POST", "/api/recording", "{}",                     json_type,    405, "use GET for /api/recording"},
        {"elements by POST",      "POST", "/api/elements",  "{}",                     json_type,    405, "use GET for /api/elements"},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The row's name is added to every failure inside the loop, which is the only way to tell
        // the rows apart in the output.
        SCOPED_TRACE(c.name);
        std::string answer;
        EXPECT_EQ(send(c.method, c.path, c.body, answer, c.type), c.status) << answer;
        json j = json::parse(answer, nullptr, false);
        // An ASSERT, because the next line reads the field as a string and would throw on an
        // answer of another shape.
        ASSERT_TRUE(j.is_object() && j.contains("error")) << answer;
        EXPECT_NE(j["error"].get<std::string>().find(c.message), std::string::npos) << j["error"];
    }
    // The bench goes on answering and stepping.
    int u = state()["update"].get<int>();
    // The bench is still paused, so exactly one update may be added. A row that had let the bench
    // run, or stepped it by accident in between, would make the difference something other than 1.
    post("/api/step", "{}");
    EXPECT_EQ(state()["update"].get<int>(), u + 1);
}

TEST_F(BenchServerTest, BodiesPastTheLimitAreTurnedAway) {
    std::string answer;
    // The text alone has 70 x 1024 = 71680 bytes, which is above the 65536 the answer names. The
    // body is otherwise valid JSON with a valid variable name, so the 413 can come only from the
    // size and not from the parser.
    std::string body = "{\"A\": \"" + std::string(70 * 1024, 'x') + "\"}";
    EXPECT_EQ(send("POST", "/api/vars", body, answer), 413);
    EXPECT_NE(answer.find("at most 65536 bytes"), std::string::npos) << answer;
}

TEST_F(BenchServerTest, RefusedTokensChangeNothing) {
    // The bench takes these words as plain decimal numbers, while their digits show in
    // hexadecimal: 6293 is 0x1895, 4101 is 0x1005 and 4608 is 0x1200.
    post("/api/tokens", R"({"23": 6293, "24": 4101, "31": 3, "38": 4608})");
    std::string answer;
    // The first two tokens of the body are acceptable and only the last, 0.5 for a whole-word
    // token, is at fault. A handler that stored values while it was still checking would have
    // changed token 24 to 2053 before it met the fault.
    EXPECT_EQ(send("POST", "/api/tokens", R"({"24": 2053, "31": 12.5, "38": 0.5})", answer), 400) << answer;
    json tokens = state()["tokens"];
    EXPECT_EQ(tokens["23"], 6293);
    EXPECT_EQ(tokens["24"], 4101) << "a refused request sets none of its tokens";
    EXPECT_EQ(tokens["31"], 3);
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
        // Asked through the client directly, because these answers are not JSON and the test needs
        // their headers. The expected text is one that the page cannot do without, not a copy of
        // the page.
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
    // The panel line gives a width of 887 and no height, so the 220 is what the gauge's own
    // proportions make of that width. FuelFlow likewise gets 409 x 409 from its width alone.
    EXPECT_EQ(panel["placements"][0]["height"], 220);
    EXPECT_EQ(panel["placements"][1]["gauge"], "FuelFlow");
    EXPECT_EQ(panel["placements"][1]["width"], 409);
    json layout = panel["layout"];
    EXPECT_EQ(layout["window"], "Bench");
    EXPECT_EQ(layout["width"], 1400);
    EXPECT_EQ(layout["height"], 700);
    EXPECT_EQ(layout["problems"], json::array());
    // The expected layout keeps the gauge of the other module with its place and size, but with a
    // null placement. FuelFlow is entry 2 here and placement 1: a client that took the index in
    // this list for a placement number would address the wrong gauge.
    const json gauges = json::parse(R"([
        {"label": "avistack!RadioTrans", "module": "avistack", "gauge": "RadioTrans", "placement": 0,    "x": 0,   "y": 0,   "width": 887, "height": 220},
        {"label": "clocks!Clock",        "module": "clocks",   "gauge": "Clock",      "placement": null, "x": 900, "y": 0,   "width": 200, "height": 100},
        {"label": "avistack!FuelFlow",   "module": "avistack", "gauge": "FuelFlow",   "placement": 1,    "x": 0,   "y": 250, "width": 409, "height": 409}])");
    // Only the line of another module says why it does not run.
    json laid_out = layout["gauges"];
    ASSERT_EQ(laid_out.size(), 3u) << laid_out.dump();
    // The reason contains the module's path, which differs between machines. It is therefore
    // checked by itself with find, and kept out of the exact comparison below.
    const std::string reason = laid_out[1].value("reason", "");
    EXPECT_NE(reason.find("another module: the bench runs " + std::string(module_path())), std::string::npos)
        << reason;
    // With this one reason taken out, the remaining list must equal the expected one exactly. A
    // reason on either of the module's own lines would be an extra field and fail the comparison.
    laid_out[1].erase("reason");
    EXPECT_EQ(laid_out, gauges) << layout["gauges"].dump();
    // The token list is searched rather than indexed, so its order and length are free to change;
    // the entry for 38 must match in number, kind and name at once.
    bool found = false;
    for (const json& t : panel["tokens"])
        found = found || (t["id"] == 38 && t["kind"] == "bcd" && t["name"] == "TRANSPONDER_CODE");
    EXPECT_TRUE(found) << panel["tokens"];
}

// In a font wider than the stand-ins the DME's distance overflows its box,
// which the elements say; the fuel computer's texts still fit.
TEST_F(BenchApi, ElementsSayWhetherTheirTextFitsItsBox) {
    PanelFile panel(R"([Window Titles]
Window00=Bench

[Window00]
size_mm=700,700
gauge00=avistack!RadioDME, 0, 0, 600
gauge01=avistack!FuelFlow, 0, 200, 409
)");
    sim::BenchOptions cli;
    cli.module_path = module_path();
    cli.panel_path  = panel.path;
    // A font of the system is named on purpose: the test needs letters wide enough to overflow. It
    // depends on this file being installed at this path.
    cli.font_path   = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    start(cli);
    post("/api/tokens", R"({"31": 12.4})");
    post("/api/step", "{}");
    // Whether a text fits is found out while it is drawn. The step alone draws nothing, so the
    // flag still has its first value, true, until the two frame requests below have the pictures
    // made.
    EXPECT_EQ(element(0, "1.2.1")["fits"], true) << "not drawn yet";
    get_text("/api/frame/0.png");
    get_text("/api/frame/1.png");
    EXPECT_EQ(element(0, "1.2.1")["fits"], false);
    EXPECT_EQ(element(1, "1.4")["fits"], true);
    // The field is left out for elements without text, rather than set to true, so a reader has to
    // test for its presence first.
    EXPECT_FALSE(element(0, "1").contains("fits")) << "only strings have texts";
}

TEST_F(BenchServerTest, StepsRunWhilePausedAndOnlyThen) {
    json s = state();
    EXPECT_TRUE(s["paused"]);
    int u       = s["update"].get<int>();
    double tick = s["tick"].get<double>();
    // The pause is real time, because a bench that ignored it would run updates by the clock. The
    // step below, in contrast, runs its updates before it answers, so its answer can be compared
    // without waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(state()["update"], u) << "no update while paused";
    EXPECT_EQ(post("/api/step", R"({"count": 3})")["update"], u + 3);
    s = state();
    EXPECT_EQ(s["update"], u + 3);
    // The tick moves by one for each update, also when three updates are stepped in one request.
    EXPECT_EQ(s["tick"], tick + 3);
    post("/api/run", R"({"paused": false, "speed": 4})");
    // The number of updates in this time depends on the load of the machine, so the check below
    // asks only for more than before and not for a count.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_GT(state()["update"].get<int>(), u + 3) << "the bench runs again";
    EXPECT_EQ(state()["speed"], 4.0);
}

TEST_F(BenchServerTest, SwitchesAndValuesReachTheGauges) {
    // One update first, so that both gauges have settled on the starting values. The two picture
    // numbers taken next are the reference for all later comparisons.
    post("/api/step", "{}");
    unsigned long long trans = frame_number(0), fuel = frame_number(1);
    EXPECT_EQ(frame_number(0), trans) << "an unchanged picture keeps its number";
    EXPECT_EQ(state()["vars"]["SW_TRANS_POS"], 3.0) << "the bench starts on ALT";
    // The knob moves from 3 to 1. The step after it is needed because a variable reaches a gauge's
    // picture at an update, not when it is set.
    post("/api/vars", R"({"SW_TRANS_POS": 1})");
    post("/api/step", "{}");
    json s = state();
    EXPECT_EQ(s["vars"]["SW_TRANS_POS"], 1.0);
    EXPECT_NE(s["frames"][0], trans) << "the knob turned";
    // A change in one gauge must leave the other's number alone, since a page uses the number to
    // decide whether it has to fetch the picture again.
    EXPECT_EQ(s["frames"][1], fuel) << "the fuel computer did not change";

    post("/api/tokens", R"({"138": 90})");
    post("/api/sim", R"({"GPS WP DISTANCE": 100, "GPS IS ACTIVE WAY POINT": 1})");
    post("/api/step", "{}");
    EXPECT_NE(frame_number(1), fuel) << "the flow display shows 15.0";

    // The number is read again because the flow display has changed since; comparing with the
    // first one would pass even if the failure had no effect.
    fuel = frame_number(1);
    post("/api/failures", R"({"keys": [20]})");
    post("/api/step", "{}");
    s = state();
    EXPECT_EQ(s["failures"], json::parse("[20]"));
    EXPECT_NE(s["frames"][1], fuel) << "the displays went out";

    trans = frame_number(0);
    // No step follows this request, unlike those above: the lighting alone has to give the picture
    // a new number.
    EXPECT_EQ(post("/api/light", R"({"night": true})")["night"], true);
    EXPECT_NE(frame_number(0), trans) << "night changes the picture without an update";
    EXPECT_EQ(post("/api/selection", R"({"selection": 19})")["selection"], 19);
}

// The width and height a PNG's header gives.
std::pair<unsigned, unsigned> png_size(const std::string& png) {
    // Reads four bytes with the highest first, as PNG stores numbers. The bytes 00 00 03 77, for
    // example, give 3 x 256 + 119 = 887. Each byte goes through unsigned char because a plain char
    // may be signed, and a byte from 0x80 up would otherwise spill ones into the higher bits.
    auto be32 = [&](size_t at) {
        return (unsigned(static_cast<unsigned char>(png[at])) << 24) |
               (unsigned(static_cast<unsigned char>(png[at + 1])) << 16) |
               (unsigned(static_cast<unsigned char>(png[at + 2])) << 8) |
               unsigned(static_cast<unsigned char>(png[at + 3]));
    };
    // A PNG begins with 8 bytes of signature, then 4 of length and 4 of type for its header, so
    // the width starts at byte 16 and the height at byte 20. A body shorter than 24 bytes gives 0
    // x 0, which matches no expected size, instead of reading past its end.
    return png.size() < 24 ? std::make_pair(0u, 0u) : std::make_pair(be32(16), be32(20));
}

// A page that names the picture it shows gets only the rectangle that changed
// since, 204 when nothing did, and the whole picture when the bench does not
// know the picture named.
TEST_F(BenchServerTest, FramesSinceAPictureSendOnlyWhatChanged) {
    // The first request names no earlier picture and so gets the whole face. Its number, from the
    // X-Bench-Frame header, is what a page would send back as since in the next request.
    httplib::Result full = client->Get("/api/frame/0.png");
    ASSERT_TRUE(full);
    ASSERT_EQ(full->status, 200);
    const std::string shown = full->get_header_value("X-Bench-Frame");
    EXPECT_FALSE(full->has_header("X-Bench-Rect"));

    // Nothing has changed between the two requests, so there is no picture to send. The answer
    // still carries the number, which lets the page go on with it.
    httplib::Result same = client->Get(("/api/frame/0.png?since=" + shown).c_str());
    ASSERT_TRUE(same);
    EXPECT_EQ(same->status, 204);
    EXPECT_EQ(same->get_header_value("X-Bench-Frame"), shown);

    // 4660 is 0x1234, so the digits of the transponder's code change while the rest of the face
    // stays. That keeps the changed rectangle small enough for the check of its area.
    post("/api/tokens", R"({"38": 4660})");
    post("/api/step", R"({"count": 1})");
    const std::string now = std::to_string(frame_number(0));
    ASSERT_NE(now, shown) << "the code changed the picture";
    httplib::Result part = client->Get(("/api/frame/0.png?since=" + shown).c_str());
    ASSERT_TRUE(part);
    ASSERT_EQ(part->status, 200);
    EXPECT_EQ(part->get_header_value("X-Bench-Frame"), now);
    ASSERT_TRUE(part->has_header("X-Bench-Rect"));
    int x = -1, y = -1, w = -1, h = -1;
    ASSERT_EQ(std::sscanf(part->get_header_value("X-Bench-Rect").c_str(), "%d,%d,%d,%d", &x, &y, &w, &h), 4);
    EXPECT_GE(x, 0);
    EXPECT_GE(y, 0);
    // The rectangle is given as left, top, width and height, so left plus width is the first
    // column outside it and may equal 887 but not exceed it.
    EXPECT_LE(x + w, 887);
    EXPECT_LE(y + h, 220);
    // A quarter of the face is 887 x 220 / 4 = 48785 pixels. A bench that sent the whole face with
    // a rectangle header would have 195140 and fail here.
    EXPECT_LT(w * h, 887 * 220 / 4) << "one text's box, not the face";
    // The picture's own size must equal the size in the header, because the page paints the part
    // at that place without scaling it.
    EXPECT_EQ(png_size(part->body), std::make_pair(unsigned(w), unsigned(h)));
    // The same question asked twice must have the same answer: sending the difference must not
    // make the bench forget the older picture, since two pages may show it.
    httplib::Result again = client->Get(("/api/frame/0.png?since=" + shown).c_str());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->body, part->body);
    EXPECT_EQ(again->get_header_value("X-Bench-Rect"), part->get_header_value("X-Bench-Rect"));

    // Neither number belongs to a picture the bench can compare with. The answer is then the whole
    // face without a rectangle header, which is how the page knows that it has to replace
    // everything.
    for (const std::string& since : {std::string("999999"), std::string("0")}) {
        httplib::Result whole = client->Get(("/api/frame/0.png?since=" + since).c_str());
        ASSERT_TRUE(whole);
        EXPECT_EQ(whole->status, 200);
        EXPECT_FALSE(whole->has_header("X-Bench-Rect")) << since;
        EXPECT_EQ(png_size(whole->body), std::make_pair(887u, 220u)) << since;
    }
    post("/api/light", R"({"night": true})");
    // The number named is that of the picture after the code change, so the rectangle covers the
    // effect of the lighting alone.
    httplib::Result night = client->Get(("/api/frame/0.png?since=" + now).c_str());
    ASSERT_TRUE(night);
    ASSERT_EQ(night->status, 200);
    // Night dims nearly every pixel: the rectangle is nearly the face.
    ASSERT_TRUE(night->has_header("X-Bench-Rect"));
    ASSERT_EQ(std::sscanf(night->get_header_value("X-Bench-Rect").c_str(), "%d,%d,%d,%d", &x, &y, &w, &h), 4);
    // Half of the face is 97570 pixels. The test asks for more than that and not for the full
    // face, because pixels at the edge may be the same by day and by night.
    EXPECT_GT(w * h, 887 * 220 / 2);
    EXPECT_EQ(png_size(night->body), std::make_pair(unsigned(w), unsigned(h)));
}

// One answer for several placements: a line that lists each placement's
// picture, then the PNGs in that order, each what /api/frame/N.png with the
// same since gives.
TEST_F(BenchServerTest, SeveralPicturesComeInOneAnswer) {
    // The list's entry and the bytes that belong to it, kept together so that the checks do not
    // have to count offsets themselves.
    struct Entry {
        json listed;
        std::string png;
    };
    // Splits one answer into its pictures. The first newline ends the list, and from there each
    // entry takes as many bytes as its bytes field says. With sizes of 500 and 300, for example,
    // the second picture starts 500 bytes after the newline. A missing answer or list line gives
    // an empty vector, which the callers' size checks catch.
    auto frames = [&](const std::string& query) {
        httplib::Result r = client->Get(("/api/frames?" + query).c_str());
        std::vector<Entry> entries;
        if (!r) {
            ADD_FAILURE() << query << ": no answer";
            return entries;
        }
        EXPECT_EQ(r->status, 200) << r->body;
        EXPECT_EQ(r->get_header_value("Content-Type"), "application/octet-stream");
        // Only the first newline counts as the separator. The PNG data after it has newline bytes
        // of its own, in its signature already, so the body cannot be split by lines.
        size_t end = r->body.find('\n');
        if (end == std::string::npos) {
            ADD_FAILURE() << query << ": no list line";
            return entries;
        }
        size_t at         = end + 1;
        const json listed = json::parse(r->body.substr(0, end));
        for (const json& f : listed["frames"]) {
            // An entry without the field counts as having no bytes, so the position stays put and
            // the next entry starts at the same place.
            size_t bytes = f.value("bytes", size_t(0));
            entries.push_back({f, r->body.substr(at, bytes)});
            at += bytes;
        }
        // The position must end exactly at the end of the body. A smaller one would mean bytes
        // that no entry claims, and a larger one a body cut short.
        EXPECT_EQ(at, r->body.size()) << query << ": the PNGs fill the rest";
        return entries;
    };
    // Asked in the reverse of the placements' own order, so that an answer sorted by number would
    // be noticed.
    std::vector<Entry> whole = frames("placements=1,0");
    ASSERT_EQ(whole.size(), 2u);
    EXPECT_EQ(whole[0].listed["placement"], 1);
    EXPECT_EQ(whole[1].listed["placement"], 0);
    EXPECT_FALSE(whole[1].listed.contains("rect"));
    EXPECT_EQ(png_size(whole[1].png), std::make_pair(887u, 220u));
    // The combined answer must hold the same bytes as the route for a single picture, so a page
    // can use either for the same placement.
    EXPECT_EQ(whole[1].png, get_text("/api/frame/0.png"));
    const std::string trans = std::to_string(whole[1].listed["frame"].get<unsigned long long>()),
                      fuel  = std::to_string(whole[0].listed["frame"].get<unsigned long long>());

    post("/api/tokens", R"({"38": 4660})");
    post("/api/step", R"({"count": 1})");
    // The since numbers pair up with the placements by position. The order is 0,1 here and not 1,0
    // as before, and so the transponder's number comes first.
    std::vector<Entry> since = frames("placements=0,1&since=" + trans + "," + fuel);
    ASSERT_EQ(since.size(), 2u);
    EXPECT_EQ(since[0].listed["frame"], frame_number(0));
    ASSERT_TRUE(since[0].listed.contains("rect")) << since[0].listed;
    httplib::Result part = client->Get(("/api/frame/0.png?since=" + trans).c_str());
    ASSERT_TRUE(part);
    const json r = since[0].listed["rect"];
    // The list has the rectangle as an array of four numbers, while the single route has it as
    // text in a header. Joining the numbers with commas makes the two comparable.
    EXPECT_EQ(part->get_header_value("X-Bench-Rect"),
              r[0].dump() + "," + r[1].dump() + "," + r[2].dump() + "," + r[3].dump());
    EXPECT_EQ(since[0].png, part->body);
    EXPECT_EQ(png_size(since[0].png), std::make_pair(r[2].get<unsigned>(), r[3].get<unsigned>()));
    // The fuel computer did not change: listed with its number and no bytes.
    EXPECT_EQ(std::to_string(since[1].listed["frame"].get<unsigned long long>()), fuel);
    EXPECT_EQ(since[1].listed["bytes"], 0);
    EXPECT_FALSE(since[1].listed.contains("rect"));
    // Since 0: the whole picture.
    std::vector<Entry> zero = frames("placements=0&since=0");
    ASSERT_EQ(zero.size(), 1u);
    EXPECT_FALSE(zero[0].listed.contains("rect"));
    EXPECT_EQ(png_size(zero[0].png), std::make_pair(887u, 220u));
}

TEST_F(BenchServerTest, FramesArePngPicturesOfThePlacements) {
    httplib::Result r = client->Get("/api/frame/0.png");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(r->get_header_value("X-Bench-Frame"), std::to_string(frame_number(0)));
    const std::string& png = r->body;
    ASSERT_GT(png.size(), 24u);
    // The length is given because the expected value is raw bytes. The first byte is above the
    // ASCII range and the rest contains line ends, so a transfer that treated the picture as text
    // would break this comparison.
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    auto be32 = [&](size_t at) {
        return (unsigned(static_cast<unsigned char>(png[at])) << 24) |
               (unsigned(static_cast<unsigned char>(png[at + 1])) << 16) |
               (unsigned(static_cast<unsigned char>(png[at + 2])) << 8) |
               unsigned(static_cast<unsigned char>(png[at + 3]));
    };
    EXPECT_EQ(be32(16), 887u);
    EXPECT_EQ(be32(20), 220u);
    // An extra parameter that the route does not use must not be refused or change the picture. A
    // page can then add one to make the browser fetch the address anew.
    httplib::Result again = client->Get("/api/frame/0.png?v=7");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->body, png) << "the same picture, whatever the query";
}

// A panel line naming the folder of XML switch gauges beside the panel file
// runs in the module's host: it is laid out, drawn, hovered and clicked like
// the module's gauges, and the radio beneath it follows.
TEST_F(BenchApi, XmlSwitchGaugesBesideThePanelAreDrawnAndClicked) {
    namespace fs       = std::filesystem;
    const fs::path dir = fs::path(::testing::TempDir()) / "bench_xml_gauges";
    // A folder left by an earlier run that broke off is cleared first, so that old files cannot
    // make the test pass or fail.
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy(fs::path(AVISTACK_SOURCE_DIR) / "resources/switches/avistack_switches",
             dir / "avistack_switches");
    // The panel file lies next to the folder avistack_switches, and the name before the
    // exclamation mark in gauge01 is that folder's name. The stream is a temporary and is closed
    // before the bench starts.
    std::ofstream(dir / "panel.cfg") << "[Window00]\nsize_mm=600,200\n"
                                        "gauge00=avistack!RadioAdf, 0, 0, 600\n"
                                        "gauge01=avistack_switches!SwAdfOn, 25, 55, 65, 65\n";
    sim::BenchOptions cli;
    cli.module_path = module_path();
    cli.panel_path  = (dir / "panel.cfg").string();
    start(cli);
    const json layout = get("/api/panel")["layout"];
    ASSERT_EQ(layout["gauges"].size(), 2u) << layout.dump();
    EXPECT_EQ(layout["gauges"][1]["placement"], 1) << layout.dump();
    // A reason is given only for a gauge that does not run, so its absence, together with
    // placement 1, shows that the switch is hosted like the module's own gauge.
    EXPECT_FALSE(layout["gauges"][1].contains("reason")) << layout.dump();
    const json placed = get("/api/panel")["placements"][1];
    EXPECT_EQ(placed["gauge"], "avistack_switches!SwAdfOn");
    EXPECT_EQ(placed["width"], 65);
    // The point is counted from the gauge's own corner, not the window's: 30, 30 is near the
    // middle of the 65 x 65 switch, although the switch sits at 25, 55 in the window.
    json h = get("/api/hover?placement=1&x=30&y=30");
    EXPECT_EQ(h["text"], "ADF power");
    EXPECT_EQ(h["cursor"], 5);

    post("/api/step", "{}");
    EXPECT_EQ(state()["vars"]["SW_ADF_ON"], 1.0) << "the ADF comes up on";
    // Both numbers are taken after the first update and before the click, so the comparisons below
    // show the effect of the click alone on the switch and on the radio.
    unsigned long long adf = frame_number(0), knob = frame_number(1);
    post("/api/press", R"({"placement": 1, "x": 30, "y": 30})");
    // The click has to be let go before the step, so that it is one complete click and not a
    // button held through the update.
    post("/api/release", "");
    post("/api/step", "{}");
    EXPECT_EQ(state()["vars"]["SW_ADF_ON"], 0.0);
    EXPECT_NE(frame_number(1), knob) << "the switch shows OFF";
    EXPECT_NE(frame_number(0), adf) << "the ADF's display goes dark";
    EXPECT_EQ(get_text("/api/frame/1.png").substr(1, 3), "PNG");
    fs::remove_all(dir);
}

TEST_F(BenchServerTest, MouseGoesToTheMouseListsAndHoverReportsTooltipsAndCursors) {
    json h = get("/api/hover?placement=0&x=600&y=110");
    EXPECT_EQ(h["help_id"], 42762);
    EXPECT_EQ(h["text"], "Transponder");
    EXPECT_EQ(h["cursor"], -1);
    h = get("/api/hover?placement=1&x=125&y=342");
    EXPECT_EQ(h["help_id"], 0);
    EXPECT_EQ(h["cursor"], 5) << "the STEP button shows the hand";
    // Hovering outside the face is answered normally with nothing to show, because a mouse leaves
    // a face all the time. A press outside is refused with 400 instead.
    h = get("/api/hover?placement=1&x=-5&y=342");
    EXPECT_EQ(h["help_id"], 0) << "outside the face: nothing";

    post("/api/step", "{}");
    unsigned long long fuel = frame_number(1);
    // The answer says whether the button stays held and repeats. The page needs this to know that
    // it must send a release later.
    EXPECT_EQ(post("/api/press", R"({"placement": 1, "x": 125, "y": 342})")["holding"], false)
        << "STEP does not repeat";
    post("/api/release", "");
    post("/api/step", "{}");
    EXPECT_NE(frame_number(1), fuel) << "the lamp moved on and the button shows pressed";
    EXPECT_EQ(post("/api/press", R"({"placement": 0, "x": 10, "y": 10})")["holding"], false);
    EXPECT_FALSE(state()["holding"]);
}

TEST_F(BenchServerTest, ARecordingOfAWindowPlacesItsGaugesInFileOrder) {
    // The whole layout is kept for the comparison at the end. Starting a recording loads the
    // module afresh, and the placements and sizes must come out the same, since the test and the
    // page go on using the old numbers.
    const json layout = get("/api/panel")["layout"];
    post("/api/record", R"({"recording": true})");
    post("/api/press", R"({"placement": 1, "x": 125, "y": 342})");
    post("/api/release", "");
    post("/api/step", "{}");
    post("/api/record", R"({"recording": false})");
    sim::Scenario scenario;
    std::string error, text;
    ASSERT_EQ(send("GET", "/api/recording", "", text), 200) << text;
    ASSERT_TRUE(sim::parse_scenario(text, "recording", scenario, error)) << error;
    // The recording lists the gauges the bench runs, and so the clock of the other module is
    // missing although it stands between the two in the panel file.
    EXPECT_EQ(scenario.gauges, (std::vector<std::string>{"RadioTrans", "FuelFlow"}));
    EXPECT_EQ(get("/api/panel")["layout"], layout) << "the module loaded afresh lays the window out alike";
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
        // Declared outside the branch so that the file exists until the bench has tried to read
        // it. For the row without a panel it stays null and nothing is written.
        std::unique_ptr<PanelFile> file;
        sim::BenchOptions cli;
        cli.module_path = module_path();
        if (c.panel) {
            file           = std::make_unique<PanelFile>(c.panel);
            cli.panel_path = file->path;
        } else {
            // No test writes a file of this name. PanelFile cannot be used for this row because it
            // would create the file.
            cli.panel_path = ::testing::TempDir() + "no_such_panel.cfg";
        }
        cli.panel_window         = c.window;
        // This is another name for cli and not a copy, so the port set through it is the port that
        // the start below gets. The other tests of this kind use the same form.
        sim::BenchOptions& serve = cli;
        serve.port               = 0;
        std::string error;
        EXPECT_FALSE(sim::BenchServer::start(cli, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(BenchServerStart, WithoutAPanelEveryGaugeIsPlacedOnceDigitalUnitBeforeDrums) {
    sim::BenchOptions cli;
    cli.module_path          = module_path();
    sim::BenchOptions& serve = cli;
    serve.port               = 0;
    std::string error;
    std::unique_ptr<sim::BenchServer> bench = sim::BenchServer::start(cli, error);
    ASSERT_TRUE(bench) << error;
    httplib::Client client("127.0.0.1", bench->port());
    httplib::Result r = client.Get("/api/panel");
    ASSERT_TRUE(r);
    json panel = json::parse(r->body);
    EXPECT_TRUE(panel["layout"].is_null());
    // Equal counts, together with the exact order checked below, mean that each gauge of the
    // module is placed once and none is left out.
    ASSERT_EQ(panel["placements"].size(), panel["gauges"].size());
    std::vector<std::string> placed;
    for (const json& p : panel["placements"])
        placed.push_back(p["gauge"].get<std::string>());
    // The order is checked against the function the host exports and then against the written
    // list. The first alone would pass if both sides changed together, and the second pins what
    // users see.
    EXPECT_EQ(placed, sim::default_placement_order(panel["gauges"].get<std::vector<std::string>>()));
    // The digital unit goes first, so that the drum unit's SW_NAV1_ON decides the NAV1 drums.
    EXPECT_EQ(placed, (std::vector<std::string>{"RadioTrans", "RadioDME", "RadioAudio", "RadioCom1Nav1",
                                                "RadioCom1Nav1_1", "RadioCom2Nav2", "RadioAdf", "FuelFlow"}));
}

TEST(BenchServerStart, TheBenchHoldsItsPortAlone) {
    sim::BenchOptions cli;
    cli.module_path          = module_path();
    sim::BenchOptions& serve = cli;
    std::string error;
    {
        // A port another server holds is refused, whatever socket options it used.
        httplib::Server holder;
        // Binding is enough to hold the port; the other server never has to answer a request for
        // the bench to be refused.
        serve.port = holder.bind_to_any_port("127.0.0.1");
        ASSERT_GT(serve.port, 0);
        EXPECT_FALSE(sim::BenchServer::start(cli, error));
        EXPECT_NE(error.find("cannot listen on http://127.0.0.1:" + std::to_string(serve.port) + "/"),
                  std::string::npos)
            << error;
    }
    serve.port                              = 0;
    std::unique_ptr<sim::BenchServer> bench = sim::BenchServer::start(cli, error);
    ASSERT_TRUE(bench) << error;
    // The address is what the user is told to open, so it must carry the port the system chose and
    // not the 0 that was asked for.
    EXPECT_EQ(bench->address(), "http://127.0.0.1:" + std::to_string(bench->port()) + "/");
    httplib::Server other;
    EXPECT_FALSE(other.bind_to_port("127.0.0.1", bench->port()))
        << "no second server shares the bench's port";
    // After answering and stopping, the bench can start again on the same port at once.
    httplib::Client client("127.0.0.1", bench->port());
    // One real request comes first, because a port that has carried a connection can be harder to
    // take again than one that was merely bound.
    ASSERT_TRUE(client.Get("/api/state"));
    serve.port = bench->port();
    client.stop();
    // The old bench has to go before the next start. In an assignment alone, the new bench would
    // be started first and the old one destroyed afterwards, so the port would still be taken.
    bench.reset();
    bench = sim::BenchServer::start(cli, error);
    EXPECT_TRUE(bench) << error;
}

// --- recording ------------------------------------------------------------------

// The bench with every gauge of the module once, in its default order.
class BenchRecordTest : public BenchApi {
  protected:
    // No panel path is given, so every gauge gets a placement and there is no window layout. Tests
    // look the numbers up with placement() rather than writing them down.
    void SetUp() override {
        sim::BenchOptions cli;
        cli.module_path = module_path();
        start(cli);
    }
};

std::string press_at(int placement, int x, int y) {
    // The inner braces are pairs of name and value, from which the library makes an object.
    // Building the text this way spares the callers the quoting.
    return json({{"placement", placement}, {"x", x}, {"y", y}}).dump();
}

// An element value from /api/elements as the trace prints it.
std::string value_text(const json& v) {
    // A number is formatted by the same function the trace uses, so values from the API and from a
    // host can be compared as text without a tolerance. A string is put in quotes, which keeps the
    // text null apart from a missing value.
    if (v.is_null()) return "null";
    if (v.is_string()) return "\"" + v.get<std::string>() + "\"";
    return sim::trace_number(v.get<double>());
}

// The first line where two traces differ, for a readable failure.
std::string first_difference(const std::string& a, const std::string& b) {
    std::istringstream sa(a), sb(b);
    std::string la, lb;
    for (int n = 1;; ++n) {
        // Both lines are read in each round before anything is compared, so the two streams stay
        // in step even when one has ended.
        bool ra = static_cast<bool>(std::getline(sa, la)), rb = static_cast<bool>(std::getline(sb, lb));
        if (!ra && !rb) return "none";
        if (!ra || !rb || la != lb)
            return "line " + std::to_string(n) + ":\n  bench:  " + (ra ? la : "(end)") +
                   "\n  replay: " + (rb ? lb : "(end)");
    }
}

// Works the bench through every kind of input while it records, then plays the file on a separate
// host and compares the two at each level: the clicks in the file, the number of updates, the
// trace, the elements and the variables. Whatever the bench does to the simulation without writing
// it to the recording shows up here as a difference.
TEST_F(BenchRecordTest, ARecordingReplaysToTheSameStatesAndTrace) {
    const int adf = placement("RadioAdf"), fuel = placement("FuelFlow");
    const std::string units_up = press_at(adf, 194, 20), units_down = press_at(adf, 194, 50),
                      step_button = press_at(fuel, 125, 342);
    // Module state a scenario cannot write: the fuel computer on its second
    // function. The recording must not start from it.
    post("/api/press", step_button);
    post("/api/release", "");
    post("/api/vars", R"({"SW_COM1_ON": 0})");
    post("/api/step", R"({"count": 3})");
    ASSERT_EQ(element(fuel, "1.1")["value"], 1);

    json started = post("/api/record", R"({"recording": true, "trace": true})");
    EXPECT_EQ(started["active"], true);
    json s = state();
    // The three updates stepped above are no longer counted. The replay counts from 0 as well,
    // which is why the two update numbers can be compared at the end.
    EXPECT_EQ(s["update"], 0) << "the module was loaded afresh";
    EXPECT_EQ(s["vars"]["SW_COM1_ON"], 0.0) << "the values stay";
    EXPECT_EQ(s["recording"]["active"], true);

    // The values are chosen to be awkward for a text format: whole words, a fraction, and a
    // negative zero, which equals zero in a comparison but has a sign of its own when it is
    // printed.
    post("/api/vars", R"({"SW_NAV2_ON": 0, "SW_TRANS_POS": 3})");
    post("/api/tokens",
         R"({"23": 6293, "38": 30464, "31": 12.5, "32": -0.0, "16": 848, "386": 50, "137": 12})");
    post("/api/sim", R"({"GPS WP DISTANCE": 100, "GPS IS ACTIVE WAY POINT": 1, "GPS GROUND SPEED": 120})");
    post("/api/step", R"({"count": 2})");

    // An ADF digit held over three updates. Its click step holds them, so
    // nothing else may come between press and release.
    EXPECT_EQ(post("/api/press", units_up)["holding"], true);
    // Three updates while the button is down become the hold of 3 that the check of the recording
    // looks for. A scenario writes a click and its hold as one step, so nothing can be placed
    // inside it.
    post("/api/step", R"({"count": 3})");
    struct Refused {
        const char* path;
        const char* body;
    };
    // One request for each route that sets a value. While a button is held they must be refused
    // with 409, because the replay would have no place in the click step to put the change.
    const Refused refused[] = {
        {"/api/vars", R"({"SW_ADF_ON": 0})"},       {"/api/tokens", R"({"38": 4608})"},
        {"/api/sim", R"({"GPS GROUND SPEED": 1})"}, {"/api/failures", R"({"keys": [5]})"},
        {"/api/light", R"({"night": true})"},       {"/api/selection", R"({"selection": 20})"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.path);
        std::string answer;
        EXPECT_EQ(send("POST", r.path, r.body, answer), 409) << answer;
        EXPECT_NE(answer.find("let go of it first"), std::string::npos) << answer;
    }
    s = state();
    // The values read back are those set before the press. 0x7700 is the 30464 sent earlier, not
    // the 4608 of the refused request.
    EXPECT_EQ(s["vars"]["SW_ADF_ON"], 1.0) << "a refused request sets nothing";
    EXPECT_EQ(s["tokens"]["38"], 0x7700);
    EXPECT_EQ(s["night"], false);
    post("/api/release", "");

    // STEP let go at once, then STEP held over two updates.
    post("/api/press", step_button);
    post("/api/release", "");
    post("/api/step", "{}");
    post("/api/press", step_button);
    post("/api/step", R"({"count": 2})");
    post("/api/release", "");
    post("/api/failures", R"({"keys": [20]})");
    post("/api/step", R"({"count": 2})");
    post("/api/failures", R"({"keys": []})");
    post("/api/light", R"({"night": true})");
    post("/api/selection", R"({"selection": 19})");
    // Running at its own pace, with an ADF digit held for a while.
    post("/api/run", R"({"paused": false, "speed": 4})");
    // From here the updates come by the clock, so nobody knows in advance how many fall before,
    // during and after the press. The recording has to note the real numbers, or the replay drifts
    // from the bench.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    post("/api/press", units_down);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    post("/api/release", "");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Pausing before the last step leaves the bench standing still, so the answers fetched after
    // the stop all describe the same moment.
    post("/api/run", R"({"paused": true})");
    post("/api/step", "{}");

    json stopped = post("/api/record", R"({"recording": false})");
    EXPECT_EQ(stopped["active"], false);
    httplib::Result file = client->Get("/api/recording");
    ASSERT_TRUE(file);
    ASSERT_EQ(file->status, 200) << file->body;
    EXPECT_EQ(file->get_header_value("Content-Disposition"),
              "attachment; filename=\"" + stopped["file"].get<std::string>() + "\"");
    const std::string recording = file->body;
    httplib::Result trace       = client->Get("/api/recording/trace");
    ASSERT_TRUE(trace);
    ASSERT_EQ(trace->status, 200) << trace->body;
    const std::string bench_trace = trace->body;
    const json bench_elements     = get("/api/elements");
    const json end                = state();
    const json panel              = get("/api/panel");
    // The names are collected in the bench's order, to be compared with the gauges of the
    // recording. A replay that placed them otherwise would give other gauges the last word on
    // shared variables.
    json gauges                   = json::array();
    for (const json& p : panel["placements"])
        gauges.push_back(p["gauge"]);
    // TearDown resets the same two pointers again later, which does nothing then. Everything
    // needed from the bench must be fetched before this point.
    client.reset();
    server.reset(); // one host at a time

    sim::Scenario scenario;
    std::string error;
    ASSERT_TRUE(sim::parse_scenario(recording, "recording", scenario, error)) << error << "\n" << recording;
    EXPECT_EQ(json(scenario.gauges), gauges) << "every placement of the bench, in its order";
    // The row of the click tells the buttons apart: 20 is the upper half of the ADF digit and 342
    // the STEP button. The click made while the bench ran freely is not looked for, because its
    // hold depends on timing.
    auto has_click = [&](const char* gauge, int y, int hold) {
        for (const sim::Step& step : scenario.steps)
            if (step.kind == sim::Step::Kind::Click && step.gauge == gauge && step.y == y &&
                step.hold == hold)
                return true;
        return false;
    };
    EXPECT_TRUE(has_click("RadioAdf", 20, 3)) << recording;
    EXPECT_TRUE(has_click("FuelFlow", 342, 0)) << recording;
    EXPECT_TRUE(has_click("FuelFlow", 342, 2)) << recording;

    std::unique_ptr<sim::Host> host = sim::Host::create(module_path(), error);
    ASSERT_TRUE(host) << error;
    std::ostringstream replay_trace;
    sim::RunOptions options;
    // The host writes its trace to a stream owned by this test, which therefore has to live until
    // the run has ended.
    options.trace = &replay_trace;
    ASSERT_TRUE(sim::run_scenario(*host, scenario, options, error)) << error;
    // The steps while paused add up to 2 + 3 + 1 + 2 + 2 + 1 = 11 updates. More than 14 means that
    // at least four came from the time the bench ran by itself, so that part was really tested.
    EXPECT_GT(host->updates_run(), 14);
    EXPECT_EQ(host->updates_run(), end["update"]);
    // Compared inside EXPECT_TRUE, so that a failure prints the first line that differs instead of
    // both traces in full.
    EXPECT_TRUE(replay_trace.str() == bench_trace)
        << "the replay's trace differs at " << first_difference(bench_trace, replay_trace.str());

    ASSERT_EQ(bench_elements["placements"].size(), host->placement_count());
    for (size_t i = 0; i < host->placement_count(); ++i) {
        const sim::Placement& p = host->placement(i);
        const json& elements    = bench_elements["placements"][i]["elements"];
        // The sizes must agree before the inner loop uses one index for both lists.
        ASSERT_EQ(elements.size(), p.elements.size()) << p.name;
        for (size_t k = 0; k < p.elements.size(); ++k) {
            const sim::ElementState& e = p.elements[k];
            const json& b              = elements[k];
            SCOPED_TRACE(p.name + " element " + e.path);
            EXPECT_EQ(b["element"], e.path);
            // A value the host does not have is the text null here, as value_text gives for the
            // API's null.
            EXPECT_EQ(value_text(b["value"]), e.has_value ? sim::trace_number(e.value) : "null");
            EXPECT_EQ(b["hidden"], e.hidden);
            EXPECT_EQ(b["drawn"], e.drawn);
            // The API gives the text for string elements alone, so it is compared for those alone.
            if (e.element->element_type == ELEMENT_TYPE_STRING) {
                EXPECT_EQ(b["text"], sim::element_text(e));
            }
        }
    }
    EXPECT_EQ(end["vars"], json(host->vars()));
    EXPECT_EQ(end["sim"], json(host->sim_vars()));
    // An exact comparison of the ticks: the replay takes the same number of steps of one from the
    // same start, so no rounding can creep in between them.
    EXPECT_EQ(end["tick"], host->tick());
    EXPECT_EQ(end["failures"], json(host->failures()));
    EXPECT_EQ(end["night"], host->night());
    EXPECT_EQ(end["selection"], host->selection());
    for (const auto& t : end["tokens"].items()) {
        SCOPED_TRACE("token " + t.key());
        // The API's keys are token numbers written as text, and the host wants the number.
        EXPECT_EQ(value_text(t.value()), sim::trace_number(host->token(std::stoi(t.key()))));
    }
}

TEST_F(BenchRecordTest, TheRecordingSoFarAndTheLastOne) {
    std::string answer;
    post("/api/record", R"({"recording": true})");
    // A second start is refused and leaves the first recording running. The counts checked below
    // would begin at a later point if it had restarted it.
    EXPECT_EQ(send("POST", "/api/record", R"({"recording": true})", answer), 409) << answer;
    EXPECT_NE(answer.find("a recording is running already"), std::string::npos) << answer;
    post("/api/vars", R"({"SW_DME_ON": 0})");
    post("/api/step", R"({"count": 4})");
    // While it runs, the file is what a stop would give now.
    sim::Scenario so_far;
    std::string error;
    ASSERT_TRUE(sim::parse_scenario(get_text("/api/recording"), "so far", so_far, error)) << error;
    ASSERT_FALSE(so_far.steps.empty());
    // The four updates stepped in one request are one step with a count of 4. The bench closes the
    // open count for this reading without ending the recording.
    EXPECT_EQ(so_far.steps.back().kind, sim::Step::Kind::Update);
    EXPECT_EQ(so_far.steps.back().count, 4);
    EXPECT_EQ(send("GET", "/api/recording/trace", "", answer), 404) << "no trace was asked for";
    json s = state()["recording"];
    EXPECT_EQ(s["updates"], 4);
    EXPECT_EQ(s["active"], true);
    EXPECT_EQ(s["steps"], so_far.steps.size());
    // The stop's answer, and the state after, give the counts of the file kept.
    const json stopped = post("/api/record", R"({"recording": false})");
    sim::Scenario last;
    ASSERT_TRUE(sim::parse_scenario(get_text("/api/recording"), "last", last, error)) << error;
    EXPECT_EQ(last.steps.size(), so_far.steps.size());
    // The stop's own answer and the state asked for afterwards are checked by the same lines, so a
    // page may rely on either.
    for (const json& ended : {stopped, state()["recording"]}) {
        EXPECT_EQ(ended["active"], false) << ended;
        EXPECT_EQ(ended["available"], true) << ended;
        EXPECT_EQ(ended["steps"], last.steps.size()) << ended;
        EXPECT_EQ(ended["updates"], 4) << ended;
    }
    // Running on after the stop adds nothing to it.
    post("/api/step", R"({"count": 2})");
    ASSERT_TRUE(sim::parse_scenario(get_text("/api/recording"), "last", last, error)) << error;
    EXPECT_EQ(last.steps.back().count, 4);
    EXPECT_EQ(state()["recording"]["updates"], 4);
    post("/api/record", R"({"recording": true})");
    EXPECT_EQ(state()["recording"]["updates"], 0) << "a new recording counts from zero";
}

// --- loading a rebuilt module ------------------------------------------------------

// The bench on a copy of the module in a folder of the test's own, with the
// resources beside it as the build lays them out, looking at the file every
// 50 ms; what it writes to its output is kept.
// The first screen shows what a radio stack ready to go shows: every display
// in its band.
TEST_F(BenchRecordTest, StartsWithValuesInTheirBands) {
    struct Shown {
        const char* gauge;
        const char* element;
        const char* text;
    };
    // The texts are compared exactly, with the blank in front of the distance and the zeros at
    // both ends, so a change of format is noticed as well as a change of value.
    const Shown kShown[] = {
        {"RadioAdf", "1.1", "0350.0"},      {"RadioCom1Nav1", "1.1", "118.95"},
        {"RadioCom1Nav1", "1.2", "121.50"}, {"RadioCom1Nav1", "1.3", "110.30"},
        {"RadioDME", "1.2.1", " 12.5 NM"},
    };
    for (const Shown& c : kShown) {
        SCOPED_TRACE(std::string(c.gauge) + " " + c.element);
        EXPECT_EQ(element(placement(c.gauge), c.element)["text"], c.text);
    }
    // Decimal-digit words without the leading 1: COM 118.00 to 136.99, NAV 108.00 to 117.95.
    struct Band {
        const char* token;
        int low, high;
    };
    // The digits are written in hexadecimal and read as decimal ones: 0x1800 stands for 118.00,
    // 0x3699 for 136.99 and 0x1795 for 117.95. Comparing such words as plain numbers gives the
    // right order, because a higher decimal digit is also a higher hexadecimal one. The check
    // covers the range of the band and not that each digit is below 10.
    const Band kBands[] = {
        {"23", 0x1800, 0x3699}, {"617", 0x1800, 0x3699}, {"870", 0x1800, 0x3699},
        {"24", 0x0800, 0x1795}, {"872", 0x0800, 0x1795}, {"27", 0x0800, 0x1795},
    };
    const json tokens = state()["tokens"];
    for (const Band& b : kBands) {
        SCOPED_TRACE(std::string("token ") + b.token);
        EXPECT_GE(tokens[b.token].get<int>(), b.low);
        EXPECT_LE(tokens[b.token].get<int>(), b.high);
    }
    EXPECT_EQ(tokens["38"], 0x1200) << "squawk 1200";
}

// The inspector's view: each element's type and callbacks by name, the gauge
// callback, and the host's names in the event log.
TEST_F(BenchRecordTest, ElementsNameTheirCallbacksAndTheLogNamesEvents) {
    const json all = get("/api/elements");
    for (const json& p : all["placements"]) {
        SCOPED_TRACE(p["gauge"].get<std::string>());
        for (const json& e : p["elements"]) {
            SCOPED_TRACE(e["element"].get<std::string>());
            // Holds in both directions: an image without movement must list no callbacks, and an
            // element of another type must list at least one.
            EXPECT_EQ(e["type"] == "static image", e["callbacks"].empty()) << e;
            for (const json& name : e["callbacks"])
                EXPECT_FALSE(name.get<std::string>().empty()) << "a callback without a name: " << e;
        }
    }
    const int adf = placement("RadioAdf");
    EXPECT_EQ(all["placements"][adf]["gauge_callback"], "adf_gauge_callback");
    EXPECT_EQ(element(adf, "1.1")["callbacks"], json({"adf_frequency_text"}));
    EXPECT_EQ(element(adf, "1.1")["type"], "string");
    EXPECT_EQ(element(adf, "1")["type"], "static image");

    post("/api/run", R"({"paused": true})");
    // Two clicks are made and a single event is expected. The digit sends an event to the
    // simulator, while STEP is handled inside the gauge, so it must leave no entry in the log.
    post("/api/press", press_at(adf, 194, 50)); // units, down
    post("/api/release", "{}");
    post("/api/press", press_at(placement("FuelFlow"), 125, 342)); // STEP: a mouse function, no event
    post("/api/release", "{}");
    const json events = state()["events"];
    ASSERT_EQ(events.size(), 1u) << events;
    EXPECT_EQ(events[0]["id"], 0x10084);
    EXPECT_EQ(events[0]["name"], "ADF_1_DEC");
}

// Here the bench runs a private copy of the library, which a test can overwrite, replace or delete
// without touching the real one. The original bytes stay in good, from which broken versions are
// made and the working one is restored. A change is made by writing the file and is then observed
// through wait_for, as the bench notices it by itself.
class BenchReloadTest : public BenchApi {
  protected:
    void SetUp() override {
        folder =
            std::filesystem::path(::testing::TempDir()) /
            ("bench_reload_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Leftovers of a run that broke off would make the creation of the link below fail, so the
        // folder starts empty.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        library = folder / std::filesystem::path(module_path()).filename();
        std::ifstream in(module_path(), std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_FALSE(good.empty());
        write(good);
        // A link to the resources is enough, as they are only read. The copied module finds them
        // at the same place relative to itself as the built one does.
        std::filesystem::create_directory_symlink(std::filesystem::path(AVISTACK_SOURCE_DIR) / "resources",
                                                  folder / "resources");
        sim::BenchOptions cli;
        cli.module_path = library.string();
        sim::BenchSettings settings;
        settings.poll = std::chrono::milliseconds(50);
        // The bench calls this from its own threads while the test reads the text, hence the lock.
        // The function refers to the fixture, so the bench has to be stopped before the fixture's
        // members are destroyed.
        settings.log  = [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(log_mutex);
            log += line + "\n";
        };
        start(cli, settings);
    }
    void TearDown() override {
        // The bench must stop first. It watches a file in this folder and writes to the log, and
        // the log belongs to this class, whose members are destroyed before the server held by the
        // base class.
        BenchApi::TearDown();
        // Removing the folder deletes the link to the resources and not what it points to, so the
        // source folder is left alone.
        std::filesystem::remove_all(folder);
    }
    // Writes over the module file in place, as cp does.
    void write(const std::vector<char>& bytes) {
        // The existing file is emptied and filled again and keeps its identity on disk. The change
        // that replaces the file by a new one goes through a rename instead, in the test that
        // needs it.
        std::ofstream out(library, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // The state once check accepts it, within ten seconds.
    json wait_for(const std::string& what, const std::function<bool(const json&)>& check) {
        json s;
        // The state is asked for before the first wait, so a condition that holds already costs no
        // time. After that it is asked every 20 ms, which is shorter than the bench's 50 ms
        // between looks at the file.
        for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             std::chrono::steady_clock::now() < deadline;
             std::this_thread::sleep_for(std::chrono::milliseconds(20)))
            if (check(s = state())) return s;
        // After a timeout the last state is returned, so the caller's own checks go on and show
        // which of the values is wrong.
        ADD_FAILURE() << "timed out waiting for " << what << "; last state: " << s["module"].dump();
        return s;
    }
    std::string output() {
        // Returns a copy made under the lock, so the caller can search it while the bench goes on
        // writing.
        std::lock_guard<std::mutex> lock(log_mutex);
        return log;
    }

    std::filesystem::path folder, library;
    std::vector<char> good;
    std::mutex log_mutex;
    std::string log;
};

std::vector<char> patched(std::vector<char> bytes, const std::string& from, const std::string& to) {
    // Replaces each occurrence of a name in the library's bytes. The callers use names of equal
    // length, which keeps every offset in the file valid, and include the closing zero byte, so a
    // longer name that merely begins the same is not touched. The search goes on after the
    // replaced text and therefore ends even if the new name contains the old one.
    std::string text(bytes.begin(), bytes.end());
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return std::vector<char>(text.begin(), text.end());
}

TEST_F(BenchReloadTest, ARebuiltModuleIsLoadedWithTheValuesKept) {
    const int fuel = placement("FuelFlow");
    // These are the values a reload has to carry over. They are set once, before the loop, so that
    // each of the three reloads has to keep them and not just the first.
    post("/api/vars", R"({"SW_TRANS_POS": 3})");
    post("/api/tokens", R"({"23": 6293, "38": 30464, "31": 12.5})");
    post("/api/sim", R"({"GPS GROUND SPEED": 120})");
    post("/api/failures", R"({"keys": [9]})");
    post("/api/light", R"({"night": true})");
    post("/api/selection", R"({"selection": 19})");
    post("/api/record", R"({"recording": true})");

    struct Change {
        const char* name;
        std::function<void()> apply;
    };
    // Three ways a build can change the file: new content in the same file, a new time with the
    // same content, and a new file under the old name. In each case the bytes are the same good
    // module, so a reload must follow from the change alone and must succeed.
    const Change changes[] = {
        {"written over in place", [&] { write(good); }},
        {"touched",
         [&] {
             // Two seconds forward, so that the time differs even on a file system that stores
             // whole seconds.
             std::filesystem::last_write_time(library, std::filesystem::last_write_time(library) +
                                                           std::chrono::seconds(2));
         }},
        {"replaced by a new file, as a linker writes it",
         [&] {
             std::filesystem::path fresh = library.string() + ".new";
             // The new file is complete and closed at the end of this statement, and it lies in
             // the same folder, so the rename swaps it in as a whole.
             std::ofstream(fresh, std::ios::binary)
                 .write(good.data(), static_cast<std::streamsize>(good.size()));
             std::filesystem::rename(fresh, library);
         }},
    };
    int generation = state()["module"]["generation"].get<int>();
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        // A switch off and the fuel computer moved on: module state that a
        // fresh load sets back.
        post("/api/vars", R"({"SW_COM1_ON": 0})");
        // Needed in each round, because the reload before it put the fuel computer back on its
        // first function; without it the check for 0 after the reload would prove nothing.
        post("/api/press", press_at(fuel, 125, 342));
        post("/api/release", "");
        post("/api/step", "{}");
        EXPECT_NE(element(fuel, "1.1")["value"], 0);
        // The bench is paused, so the tick stands still until the reload. The one update that the
        // new host runs is then the whole difference of 1.
        double tick = state()["tick"].get<double>();
        c.apply();
        // Waits for the next generation exactly. A reload that happened twice for one change would
        // be missed by this check alone but would upset the count in the next round.
        json s = wait_for("the reload",
                          [&](const json& j) { return j["module"]["generation"] == generation + 1; });
        ++generation;
        EXPECT_EQ(s["module"]["error"], nullptr);
        // Searching backwards from position 0 can find the text at the very start only, so this
        // tests for a beginning.
        EXPECT_EQ(s["module"]["message"].get<std::string>().rfind("module reloaded at ", 0), 0u)
            << s["module"];
        EXPECT_EQ(s["update"], 1) << "the new host runs one update, as at the start";
        EXPECT_EQ(s["tick"], tick + 1);
        EXPECT_EQ(s["vars"]["SW_COM1_ON"], 1.0) << "the latch fired again at the first update";
        EXPECT_EQ(s["vars"]["SW_TRANS_POS"], 3.0);
        EXPECT_EQ(s["tokens"]["23"], 6293);
        EXPECT_EQ(s["tokens"]["38"], 0x7700);
        EXPECT_EQ(s["tokens"]["31"], 12.5);
        EXPECT_EQ(s["sim"]["GPS GROUND SPEED"], 120.0);
        EXPECT_EQ(s["failures"], json::parse("[9]"));
        EXPECT_EQ(s["night"], true);
        EXPECT_EQ(s["selection"], 19);
        EXPECT_EQ(element(fuel, "1.1")["value"], 0) << "the fuel computer starts on its first function";
        EXPECT_EQ(get("/api/panel")["generation"], generation);
    }
    // The recording was started before the first reload and never again, so this looks at what
    // that reload left: ended, but still there to be fetched.
    json recording = state()["recording"];
    EXPECT_EQ(recording["active"], false) << "a reload ends the recording";
    EXPECT_EQ(recording["available"], true);
    EXPECT_NE(recording["ended"].get<std::string>().find("the module was reloaded at"), std::string::npos);
    EXPECT_NE(output().find("module reloaded at"), std::string::npos) << output();
    // The bench loads copies of the module from folders named like this. Users know the path they
    // gave, so that is the one to appear in messages.
    EXPECT_EQ(output().find("avistack-bench-"), std::string::npos) << "messages name the file the user gave";
}

// A file that does not load, or whose code ends the process that loads it,
// leaves the module the bench runs undisturbed, and the recording that runs.
TEST_F(BenchReloadTest, AFileThatDoesNotLoadLeavesTheModuleRunning) {
    const int fuel = placement("FuelFlow");
    post("/api/record", R"({"recording": true})");
    // The order matters: the first update of a fresh module sets the radio switches to on. The
    // switch is turned off after it, so that the 0 checked below can stand only as long as the
    // module is not loaded again.
    post("/api/step", "{}"); // the fresh module's first update switches the radios on
    post("/api/vars", R"({"SW_COM1_ON": 0})");
    post("/api/press", press_at(fuel, 125, 342));
    post("/api/release", "");
    post("/api/step", "{}");
    ASSERT_EQ(element(fuel, "1.1")["value"], 1);

    struct Broken {
        const char* name;
        std::function<void()> apply;
        const char* message;
    };
    // Copies one of the prepared libraries over the module. Each has a single fault, named in its
    // file name, which can be met only by loading it and not by looking at the file.
    auto malformed = [&](const char* fault) {
        std::ifstream in(std::string(AVISTACK_MALFORMED_DIR) + "/libmalformed_" + fault + ".so",
                         std::ios::binary);
        write(std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    };
    // The cases run from faults visible in the file, through names that are missing, to code that
    // misbehaves while it is loaded. The last case removes the file, and the write after the loop
    // creates it again.
    const Broken cases[] = {
        {"half written", [&] { write(std::vector<char>(good.begin(), good.begin() + good.size() / 2)); },
         "is shorter than its headers say"},
        {"not a library", [&] { write(std::vector<char>(4096, 'x')); }, "invalid ELF header"},
        {"a symbol missing",
         [&] { write(patched(good, std::string("ImportTable\0", 12), std::string("ImportTablX\0", 12))); },
         "ImportTabl"},
        {"a gauge missing",
         [&] { write(patched(good, std::string("FuelFlow\0", 9), std::string("FuelFlox\0", 9))); },
         "unknown gauge \"FuelFlow\""},
        {"a null root element", [&] { malformed("null_root"); }, "gauge Malformed: the root element is null"},
        {"a null gauge name", [&] { malformed("null_name"); },
         "gauge 1 of the gauge table: the name is null"},
        {"a gauge table entry outside the module", [&] { malformed("bad_gauge_pointer"); },
         "gauge 1 of the gauge table: the header points outside the module"},
        {"a constructor that exits", [&] { malformed("exits_when_loaded"); }, "exited with status 0"},
        {"gone", [&] { std::filesystem::remove(library); }, "No such file or directory"},
    };
    for (const Broken& c : cases) {
        SCOPED_TRACE(c.name);
        // Read before the change, as each round adds one update with its own step at the end.
        int update = state()["update"].get<int>();
        c.apply();
        // Waits for this case's own message and not merely for an error, because the error of the
        // case before it is still shown until the new file has been tried.
        json s              = wait_for(std::string("the message ") + c.message, [&](const json& j) {
            return j["module"]["error"].is_string() &&
                   j["module"]["error"].get<std::string>().find(c.message) != std::string::npos;
        });
        std::string message = s["module"]["error"].is_string() ? s["module"]["error"].get<std::string>() : "";
        EXPECT_NE(message.find(library.string()), std::string::npos) << message;
        EXPECT_EQ(s["module"]["generation"], 0);
        EXPECT_EQ(s["module"]["loaded"], true);
        // Together with the switch and the fuel computer's function, this shows that the old
        // module object is still the one running. A reload to the same code would have set all
        // three back.
        EXPECT_EQ(s["update"], update) << "the module the bench had runs on, undisturbed";
        EXPECT_EQ(s["vars"]["SW_COM1_ON"], 0.0);
        EXPECT_EQ(element(fuel, "1.1")["value"], 1);
        // The old module must not only be there but still work, so it runs one more update in each
        // round.
        EXPECT_EQ(post("/api/step", "{}")["update"], update + 1);
    }
    EXPECT_NE(output().find("did not load"), std::string::npos) << output();
    json recording = state()["recording"];
    EXPECT_EQ(recording["active"], true) << "the recording runs on: " << recording;
    sim::Scenario so_far;
    std::string error;
    EXPECT_TRUE(sim::parse_scenario(get_text("/api/recording"), "so far", so_far, error)) << error;
    // A good file after many bad ones must be taken. The generation becomes 1, because failed
    // attempts are not counted.
    write(good);
    json s = wait_for("the reload", [](const json& j) { return j["module"]["generation"] == 1; });
    EXPECT_EQ(s["module"]["error"], nullptr);
    EXPECT_EQ(s["vars"]["SW_COM1_ON"], 1.0);
    EXPECT_EQ(element(fuel, "1.1")["value"], 0);
}

TEST(BenchModuleCopies, TheFoldersOfBenchesThatAreGoneAreRemoved) {
    namespace fs           = std::filesystem;
    const fs::path parent  = fs::path(::testing::TempDir()) / "bench_copies";
    const char* saved      = std::getenv("TMPDIR");
    // The value is copied at once, because the pointer from getenv may not stay valid after
    // setenv. Afterwards the pointer serves only to tell whether the variable was set at all.
    const std::string keep = saved ? saved : "";
    fs::remove_all(parent);
    fs::create_directories(parent);
    // Makes a process number that is known to be free. The child leaves with _exit, so it does not
    // run the test program's own clean-up, and waitpid removes it completely; without that it
    // would still count as an existing process.
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    // Three folders that differ in the process number in their names: one of a process that has
    // ended, one of this running test, and one whose name has no number at all. Only the first may
    // be removed.
    const fs::path stale = parent / ("avistack-bench-" + std::to_string(gone) + "-aaaaaa"),
                   live  = parent / ("avistack-bench-" + std::to_string(getpid()) + "-bbbbbb"),
                   other = parent / "avistack-bench-notes";
    // Each folder gets a folder inside, so removing the stale one has to work on a folder that is
    // not empty.
    for (const fs::path& p : {stale, live, other})
        fs::create_directories(p / "1");
    setenv("TMPDIR", parent.c_str(), 1);
    {
        sim::ModuleCopies copies;
        std::string error;
        EXPECT_TRUE(copies.open(error)) << error;
        EXPECT_FALSE(fs::exists(stale)) << "its bench is gone";
        EXPECT_TRUE(fs::exists(live)) << "its bench runs";
        EXPECT_TRUE(fs::exists(other)) << "not a bench's folder";
        // The three are the live one, the one with notes and the folder that the copies have just
        // opened for themselves.
        EXPECT_EQ(std::distance(fs::directory_iterator(parent), fs::directory_iterator()), 3);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(parent), fs::directory_iterator()), 2)
        << "the copies' folder goes with them";
    // The variable belongs to the whole test process, and later tests use it, so it is set back to
    // what it was, or removed if there was none.
    if (saved)
        setenv("TMPDIR", keep.c_str(), 1);
    else
        unsetenv("TMPDIR");
    fs::remove_all(parent);
}

// --- the doors: requests as a hostile page or a careless script sends them ------

// What came back on a connection of its own.
struct RawAnswer {
    // Stays -1 when the connection failed or what came back did not begin as an HTTP answer, so no
    // expected status can match it by chance.
    int status = -1;
    std::string head; // the status line and the headers
    std::string body;
};

int connect_to(int port) {
    // A plain socket, because an HTTP client would correct or refuse the malformed requests that
    // these tests need to send. The caller owns the descriptor and closes it; -1 means there is no
    // connection.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    // No read waits longer than ten seconds, so a bench that never answers makes a test fail
    // instead of hang.
    timeval wait{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in to{};
    to.sin_family      = AF_INET;
    to.sin_port        = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends the bytes as they are, as curl sends whatever it is given, and reads
// the answer to the end of the connection.
RawAnswer raw_request(int port, const std::string& bytes) {
    RawAnswer answer;
    int fd = connect_to(port);
    if (fd < 0) return answer;
    // One call may send part of the bytes, so the loop goes on from where the last call stopped.
    for (size_t sent = 0; sent < bytes.size();) {
        // The flag turns a write to a closed connection into an error. Without it the signal
        // SIGPIPE would end the whole test program.
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break; // the bench may close early on a body it refuses
        sent += static_cast<size_t>(n);
    }
    std::string text;
    char buf[4096];
    // Reads until the bench closes the connection, which it does because the requests say
    // Connection: close. The loop also ends on an error or on the timeout, and what has arrived by
    // then is still looked at.
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
        text.append(buf, static_cast<size_t>(n));
    ::close(fd);
    // The status begins after the nine characters of HTTP/1.1 and the blank; the conversion stops
    // at the blank after the number.
    if (text.compare(0, 9, "HTTP/1.1 ") == 0) answer.status = std::atoi(text.c_str() + 9);
    size_t head_end = text.find("\r\n\r\n");
    if (head_end != std::string::npos) {
        // The head keeps the line end of its last header, so each header line ends alike. With the
        // blank line found at position 30, the head is the first 32 characters and the body starts
        // at 34.
        answer.head = text.substr(0, head_end + 2);
        answer.body = text.substr(head_end + 4);
    }
    return answer;
}

// A request with the headers given (each line ending in CRLF) and a body
// with its length, when it has one.
std::string request_text(const std::string& method, const std::string& target, const std::string& headers,
                         const std::string& body) {
    // An empty body gets no length header at all. The cases that test a length of zero put that
    // header in by hand, and the others test what happens without one.
    std::string length = body.empty() ? "" : "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return method + " " + target + " HTTP/1.1\r\n" + headers + length + "Connection: close\r\n\r\n" + body;
}

// A body in chunks of a kilobyte.
std::string chunked(const std::string& target, const std::string& host, const std::string& body) {
    std::string out =
        "POST " + target + " HTTP/1.1\r\nHost: " + host +
        "\r\nContent-Type: application/json\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n";
    const size_t kChunk = 1024;
    // Each piece is preceded by its size in hexadecimal, and a piece of size 0 ends the body. A
    // body of 2500 bytes goes out as 400, 400 and 1c4, that is 1024 + 1024 + 452. No total length
    // is sent, so the bench can find out the size only by counting.
    for (size_t at = 0; at < body.size(); at += kChunk) {
        std::string part = body.substr(at, kChunk);
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", part.size());
        out += size + part + "\r\n";
    }
    return out + "0\r\n\r\n";
}

// An empty folder of that name in the test's temporary folder.
std::filesystem::path fresh_folder(const std::string& name) {
    std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// The faults here are in the bytes, the headers and the form of the body, which an ordinary client
// would not send. Every row has a connection of its own. The state before and after is compared,
// so a request that is refused in its answer but still has an effect is caught.
TEST_F(BenchServerTest, EveryDoorRefusesWhatItCannotTakeAndChangesNothing) {
    const int port              = server->port();
    const std::string here      = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    const std::string json_type = "Content-Type: application/json\r\n";
    // 32700 opening brackets stay under the limit of 65536 bytes, so the refusal must come from
    // the depth. The same text put inside quotes is just a string and must be refused for its type
    // instead.
    const std::string deep(32700, '[');
    // Large but within the limit, so the value reaches the check of its type. The message has to
    // quote the start of it and not all 60000 letters.
    const std::string huge_value = "{\"A\": \"" + std::string(60000, 'x') + "\"}";
    const std::string form_type  = "Content-Type: multipart/form-data; boundary=b\r\n";
    const std::string part       = "--b\r\nContent-Disposition: form-data; name=\"count\"\r\n\r\n";
    const std::string form       = part + "5\r\n--b--\r\n";
    // A form of the same shape as the good one, made too large by its value alone. It shows that
    // the size limit applies to forms as well as to JSON.
    const std::string big_form   = part + std::string(70000, '5') + "\r\n--b--\r\n";
    // The message has two meanings: for a refused request it is a part of the error, and for a
    // status of 200 it is the name of a field that the answer must have.
    struct Case {
        std::string name, method, target, headers, body;
        int status;
        std::string message; // in the error, or a field of the answer when it is 200
    };
    // clang-format off
    const Case cases[] = {
        {"query byte not UTF-8",     "GET",  "/api/hover?placement=0&x=%FF&y=0", here, "", 400, "x must be a whole number"},
        {"frame byte not UTF-8",     "GET",  "/api/frame/%FF.png", here, "",            400, "no frame \""},
        {"raw byte in the path",     "GET",  "/api/frame/\xff.png", here, "",           400, "no frame \""},
        {"key not UTF-8",            "POST", "/api/vars", here + json_type, "{\"SW\xff\": 1}", 400, "the body is not valid JSON"},
        {"type not UTF-8",           "POST", "/api/step", here + "Content-Type: text/\xff\r\n", "{}", 400, "send the body as application/json"},
        {"another site's name",      "GET",  "/api/state", "Host: rebound.example:" + std::to_string(port) + "\r\n", "", 403, "addressed to 127.0.0.1:" + std::to_string(port)},
        {"another site, POST",       "POST", "/api/step", "Host: rebound.example\r\n" + json_type, "{}", 403, "not \"rebound.example\""},
        {"no Host at all",           "GET",  "/api/state", "", "",                      403, "without a Host header"},
        {"loopback, other port",     "GET",  "/", "Host: 127.0.0.1:1\r\n", "",          403, "addressed to"},
        {"two Host headers",         "GET",  "/api/state", here + here, "",             403, "names its Host once"},
        {"another Host after it",    "GET",  "/api/state", here + "Host: rebound.example\r\n", "", 403, "names its Host once"},
        {"an empty Host after it",   "GET",  "/api/state", here + "Host:\r\n", "",     403, "names its Host once"},
        {"a blank Host after it",    "POST", "/api/step", here + "hOST:  \r\n" + json_type, "{}", 403, "names its Host once"},
        {"a multipart form",         "POST", "/api/step", here + form_type, form,        400, "not \"multipart/form-data; boundary=b\""},
        {"a form to a page",         "POST", "/", here + form_type, form,                405, "use GET for /"},
        {"a form to a GET route",    "POST", "/api/state", here + form_type, form,       405, "use GET for /api/state"},
        {"a malformed form",         "POST", "/api/vars", here + form_type, "--x\r\n\r\n", 400, "cut short or malformed"},
        {"a form over the limit",    "POST", "/api/vars", here + form_type, big_form,    413, "at most 65536 bytes"},
        {"localhost",                "GET",  "/api/state", "Host: LocalHost:" + std::to_string(port) + "\r\n", "", 200, "update"},
        {"IPv6 loopback",            "GET",  "/api/state", "Host: [::1]:" + std::to_string(port) + "\r\n", "", 200, "update"},
        {"empty body, no type",      "POST", "/api/step", here + "Content-Length: 0\r\n", "",                     400, "has no Content-Type (an empty body needs one too)"},
        {"no length, no type",       "POST", "/api/step", here, "",                     400, "has no Content-Type"},
        {"release, no type",         "POST", "/api/release", here, "",                  400, "has no Content-Type"},
        {"a plain form",             "POST", "/api/step", here + "Content-Type: application/x-www-form-urlencoded\r\n", "count=5", 400, "not \"application/x-www-form-urlencoded\""},
        {"no-cors text",             "POST", "/api/vars", here + "Content-Type: text/plain\r\n", "{\"SW_COM1_ON\": 0}", 400, "not \"text/plain\""},
        {"a type that only starts so","POST","/api/step", here + "Content-Type: application/jsonp\r\n", "{}", 400, "not \"application/jsonp\""},
        {"number beyond a double",   "POST", "/api/tokens", here + json_type, "{\"31\": 1e400}", 400, "the body is not valid JSON: number overflow parsing '1e400'"},
        {"deep nesting",             "POST", "/api/vars", here + json_type, deep,       400, "nests deeper than 16 levels"},
        {"deep objects",             "POST", "/api/run", here + json_type, "{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":1}}}}}}}}}}}}}}}}}", 400, "nests deeper"},
        {"brackets in a text",       "POST", "/api/vars", here + json_type, "{\"SW_X\": \"" + deep.substr(0, 100) + "\"}", 400, "SW_X must be a number, not \"[[[["},
        {"a long value is cut",      "POST", "/api/vars", here + json_type, huge_value, 400, "must be a number, not \"xxxx"},
        {"a long field name is cut", "POST", "/api/release", here + json_type, "{\"" + std::string(5000, 'f') + "\": 1}", 400, "unknown field \"ffff"},
        {"body over the limit",      "POST", "/api/vars", here + json_type, "[" + std::string(70000, ' ') + "]", 413, "at most 65536 bytes"},
        {"a refused press",          "POST", "/api/press", here + json_type, "{\"placement\": 0, \"x\": 100000, \"y\": 1}", 400, "lies outside"},
    };
    // clang-format on
    post("/api/step", "{}");
    // The step before it has settled the values, and the bench is paused. Any difference after the
    // loop therefore comes from one of the requests.
    const json before = state();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawAnswer a = raw_request(port, request_text(c.method, c.target, c.headers, c.body));
        EXPECT_EQ(a.status, c.status) << a.body;
        EXPECT_LT(a.body.size(), 1024u) << "a message never quotes a whole body";
        // The parser rejects bytes that are not UTF-8, so this also checks that a message quoting
        // such a byte has replaced or escaped it.
        json j = json::parse(a.body, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << "the answer is JSON: " << a.body;
        std::string key = c.status == 200 ? c.message : "error";
        ASSERT_TRUE(j.is_object() && j.contains(key)) << a.body;
        if (c.status != 200) {
            EXPECT_NE(j["error"].get<std::string>().find(c.message), std::string::npos) << j["error"];
        }
    }
    json after = state();
    // Several refused rows ask for a step, some with a body that would be valid under another type
    // or host. One of them getting through would raise this number.
    EXPECT_EQ(after["update"], before["update"]) << "no refused request stepped the simulation";
    EXPECT_EQ(after["vars"], before["vars"]);
    EXPECT_EQ(after["paused"], true);
}

// Compressing saves a nearby browser little and costs the bench much of its
// CPU: every answer goes as it is, whatever the client accepts, with the
// length that lets the connection stay open for the next request.
TEST_F(BenchServerTest, AnswersGoUncompressedWhateverTheClientAccepts) {
    const std::string here = "Host: 127.0.0.1:" + std::to_string(server->port()) + "\r\n";
    struct Case {
        std::string method, target;
        int status;
        std::string contains;
    };
    const Case cases[] = {
        {"GET", "/api/state", 200, "\"frames\""},
        {"GET", "/bench.js", 200, "/api/state"},
        {"GET", "/api/no-such-door", 404, "\"error\""},
        {"HEAD", "/api/state", 200, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.target);
        // The answer is read as raw bytes, because an HTTP client would unpack a compressed body
        // and hide the fact.
        RawAnswer a =
            raw_request(server->port(), request_text(c.method, c.target,
                                                     here + "Accept-Encoding: br, gzip, deflate\r\n", ""));
        EXPECT_EQ(a.status, c.status) << a.head;
        const std::string& head = a.head;
        EXPECT_EQ(head.find("Content-Encoding"), std::string::npos) << a.head;
        size_t length = head.find("Content-Length: ");
        ASSERT_NE(length, std::string::npos) << a.head;
        // The answer to HEAD has the headers of the matching GET and no body. Its length must
        // therefore be there and not be 0, although nothing follows.
        if (c.method == "HEAD") {
            EXPECT_TRUE(a.body.empty());
            EXPECT_NE(std::atoi(head.c_str() + length + 16), 0) << a.head;
            continue;
        }
        // The number starts 16 characters after the header's beginning, which is the length of its
        // name with the colon and the blank.
        EXPECT_EQ(std::atoi(head.c_str() + length + 16), static_cast<int>(a.body.size())) << a.head;
        EXPECT_NE(a.body.find(c.contains), std::string::npos) << a.body.substr(0, 200);
    }
}

// Calls the check directly, without a server, so addresses this machine does not have can be
// tried. An empty result means accepted, and any other text is the reason for the refusal. The
// port must be present and right, and the name must be a loopback name or the address the bench is
// bound to.
TEST(BenchRequestChecks, TheHostMustNameTheBench) {
    struct Case {
        const char* name;
        const char* host;
        const char* bind;
        bool accepted;
    };
    // clang-format off
    const Case cases[] = {
        {"loopback",                 "127.0.0.1:8118",     "127.0.0.1",   true},
        {"localhost in capitals",    "LOCALHOST:8118",     "127.0.0.1",   true},
        {"IPv6 loopback",            "[::1]:8118",         "::1",         true},
        {"blanks around",            " localhost:8118 ",   "127.0.0.1",   true},
        {"the bound address",        "192.168.1.5:8118",   "192.168.1.5", true},
        {"a bound IPv6 address",     "[fd00::5]:8118",     "fd00::5",     true},
        {"no port",                  "127.0.0.1",          "127.0.0.1",   false},
        {"another port",             "127.0.0.1:8119",     "127.0.0.1",   false},
        {"a name that resolves here","rebound.example:8118","127.0.0.1",  false},
        {"a wildcard is no name",    "0.0.0.0:8118",       "0.0.0.0",     false},
        {"a longer name",            "localhost.example:8118", "127.0.0.1", false},
        {"empty",                    "",                   "127.0.0.1",   false},
        {"IPv6 without brackets",    "::1:8118",           "::1",         false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why = sim::host_refusal(c.host, 8118, c.bind);
        EXPECT_EQ(why.empty(), c.accepted) << why;
    }
    // The whole sentence is compared here. The bound address is also one of the loopback names,
    // and listing both sources without care would print it twice.
    EXPECT_EQ(
        sim::host_refusal("x", 8118, "127.0.0.1"),
        "the bench answers requests addressed to 127.0.0.1:8118, localhost:8118 or [::1]:8118, not \"x\"")
        << "the bound address is named once";
}

// The API fills each kind of variable up to its limit and no further: a
// body with one new name too many sets none of its values, while names held
// already still take values.
TEST_F(BenchServerTest, VariablesSetThroughTheApiAreBounded) {
    struct Kind {
        const char* route;
        const char* field; // of /api/state
        const char* name;  // in the refusal
    };
    // Both routes follow the same rules with different words, so one loop tests them. They have
    // separate stores: filling the first leaves room in the second.
    const Kind kinds[] = {{"/api/vars", "vars", "panel"}, {"/api/sim", "sim", "sim"}};
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.route);
        const json held   = state()[k.field];
        // The bench starts with some variables of its own, and these count towards the limit. The
        // free room is therefore worked out from the state and not assumed.
        const size_t room = sim::kMaxVariables - held.size();
        json fill         = json::object();
        for (size_t i = 0; i < room; ++i)
            fill["V" + std::to_string(i)] = 1;
        post(k.route, fill.dump());
        EXPECT_EQ(state()[k.field].size(), sim::kMaxVariables);
        std::string answer;
        // The body has one name that is held and one that is new. The first would be fine alone,
        // so its unchanged value shows that the count is checked before anything is stored.
        EXPECT_EQ(send("POST", k.route, R"({"V0": 2, "ONE_TOO_MANY": 3})", answer), 409) << answer;
        EXPECT_NE(answer.find("at most " + std::to_string(sim::kMaxVariables) + " " + k.name +
                              " variables; " + std::to_string(sim::kMaxVariables) +
                              " are held and the body names 1 new ones"),
                  std::string::npos)
            << answer;
        EXPECT_EQ(state()[k.field]["V0"], 1.0) << "a refused body sets none of its values";
        post(k.route, R"({"V0": 4})");
        EXPECT_EQ(state()[k.field]["V0"], 4.0) << "a held name takes a value at the limit";
        // The name is one letter too long and would also be one variable too many. The answer is
        // 400 and not 409, so names are checked before the number of variables.
        EXPECT_EQ(send("POST", k.route, "{\"" + std::string(sim::kMaxNameLength + 1, 'N') + "\": 1}", answer),
                  400);
        EXPECT_NE(answer.find("must be 1 to 64"), std::string::npos) << answer;
    }
}

TEST_F(BenchServerTest, ChunkedBodiesKeepToTheLimit) {
    const std::string host = "127.0.0.1:" + std::to_string(server->port());
    // A small chunked body must work normally, so that the refusals below are known to come from
    // the size and not from the way of sending.
    RawAnswer small        = raw_request(server->port(), chunked("/api/vars", host, R"({"SW_COM1_ON": 0})"));
    EXPECT_EQ(small.status, 200) << small.body;
    EXPECT_EQ(state()["vars"]["SW_COM1_ON"], 0.0);
    // The switch stands before the long text. A bench that used what it had read up to the limit
    // would set it to 1.
    const std::string big = "{\"SW_COM1_ON\": 1, \"A\": \"" + std::string(2 * 1024 * 1024, 'x') + "\"}";
    RawAnswer refused     = raw_request(server->port(), chunked("/api/vars", host, big));
    EXPECT_EQ(refused.status, 413) << refused.body;
    EXPECT_NE(refused.body.find("at most 65536 bytes"), std::string::npos) << refused.body;
    // This body is both too large and too deep. The 413 shows that the size is settled before the
    // parser sees any of it.
    RawAnswer nested = raw_request(server->port(), chunked("/api/vars", host, std::string(300000, '[')));
    EXPECT_EQ(nested.status, 413) << nested.body;
    EXPECT_EQ(state()["vars"]["SW_COM1_ON"], 0.0) << "the refused body set nothing";
}

// Whether the bench closed the connection, waiting no longer than the time
// given; what it sent before is added to received.
bool closed_within(int fd, std::chrono::milliseconds wait, std::string* received = nullptr) {
    // The time is split into seconds and microseconds: 1500 ms become 1 s and 500000 microseconds.
    // The microseconds must stay below a million, hence the remainder.
    timeval t{static_cast<time_t>(wait.count() / 1000), static_cast<suseconds_t>(wait.count() % 1000 * 1000)};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0)
        if (received) received->append(buf, static_cast<size_t>(n));
    // A read of 0 bytes is an orderly close, and an error such as a reset also means that the
    // connection is gone. The two codes named here say only that the time ran out, and the
    // connection counts as open.
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// More slow clients than the bench once had workers, each sending a byte of
// its head every 200 ms: every one is cut off at the request's deadline, and
// the others are answered at once meanwhile.
TEST_F(BenchServerTest, NormalRequestsAnswerWhileSlowClientsDribble) {
    const int kSlowClients = 100;
    const auto opened      = std::chrono::steady_clock::now();
    std::vector<int> slow;
    for (int i = 0; i < kSlowClients; ++i) {
        int fd = connect_to(server->port());
        // This check may leave the test because no thread is running yet. From the start of the
        // thread until its join no ASSERT is used: leaving in between would destroy a running
        // thread object, which ends the program.
        ASSERT_GE(fd, 0);
        slow.push_back(fd);
    }
    // The head never becomes complete. Its bytes are sent round and round, and there is no empty
    // line anywhere in them, also not where the end meets the beginning.
    const std::string dribble = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    std::atomic<bool> done{false};
    std::thread dripper([&] {
        // Each round sends the same single byte to all the connections and then rests. A limit on
        // the time between two bytes would never strike, so only a limit for the whole request can
        // end these connections.
        for (size_t at = 0; !done; at = (at + 1) % dribble.size()) {
            for (int fd : slow)
                ::send(fd, &dribble[at], 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int i = 0; i < 3; ++i) {
        auto start = std::chrono::steady_clock::now();
        // This goes through the ordinary client while all the slow connections are open. It must
        // be answered within a second, far sooner than the slow ones are cut off.
        EXPECT_EQ(get("/api/state")["paused"], true);
        auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, std::chrono::seconds(1)) << "a normal request waited for the slow ones";
    }
    const auto cut_off = std::chrono::duration_cast<std::chrono::milliseconds>(sim::kRequestDeadline) +
                         std::chrono::milliseconds(2000);
    // Guards against a slow machine: opening the connections may have taken so long that the
    // deadline is near or past. The check that they are still open is made only when at least a
    // second is left.
    if (std::chrono::steady_clock::now() - opened < sim::kRequestDeadline - std::chrono::seconds(1)) {
        EXPECT_FALSE(closed_within(slow.front(), std::chrono::milliseconds(50)))
            << "it is within its deadline";
    }
    // Waits the full deadline and two seconds more from now, although the connections are older
    // than that, so that all of them must have been closed.
    std::this_thread::sleep_for(cut_off);
    int still_open = 0;
    for (int fd : slow)
        still_open += closed_within(fd, std::chrono::milliseconds(50)) ? 0 : 1;
    EXPECT_EQ(still_open, 0) << "a client that dribbles is closed at the deadline, not kept per read";
    // The order matters: the thread is told to stop, then waited for, and only then are the
    // descriptors closed. Closing them earlier would let the thread write to a number that may
    // belong to something else by then.
    done = true;
    dripper.join();
    for (int fd : slow)
        ::close(fd);
}

// A head sent at once and a body a byte at a time, and a connection that
// sends nothing: each is closed at the deadline and the body sets nothing.
TEST_F(BenchServerTest, TheDeadlineCoversTheBodyAndASilentConnection) {
    const std::string body = R"({"SW_COM1_ON": 0})";
    const std::string head =
        "POST /api/vars HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    // The switch is set to 1 first and the slow body would set it to 0, so the final check can
    // tell whether the body had an effect.
    post("/api/vars", R"({"SW_COM1_ON": 1})");
    int dribbling = connect_to(server->port());
    int silent    = connect_to(server->port());
    ASSERT_GE(dribbling, 0);
    ASSERT_GE(silent, 0);
    ::send(dribbling, head.data(), head.size(), MSG_NOSIGNAL);
    auto start = std::chrono::steady_clock::now();
    bool cut   = false;
    std::string answer;
    // Everything but the last byte is sent, so the body never becomes complete. It has 17 bytes,
    // and 16 of them at up to 400 ms each would take 6.4 s, well past the 3 s named in the answer.
    // The loop ends as soon as the bench closes the connection.
    for (size_t at = 0; at + 1 < body.size() && !cut; ++at) {
        ::send(dribbling, &body[at], 1, MSG_NOSIGNAL);
        cut = closed_within(dribbling, std::chrono::milliseconds(400), &answer);
    }
    EXPECT_EQ(answer.compare(0, 12, "HTTP/1.1 408"), 0) << answer;
    EXPECT_NE(answer.find("did not arrive within 3 s"), std::string::npos) << answer;
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(cut) << "the body's last byte was never needed";
    EXPECT_LT(took, sim::kRequestDeadline + std::chrono::seconds(1));
    // This connection was opened at about the same time and has been silent throughout, so its
    // deadline has passed as well and a short wait is enough.
    EXPECT_TRUE(closed_within(silent, std::chrono::milliseconds(1000)))
        << "a silent connection lasts no longer";
    EXPECT_EQ(state()["vars"]["SW_COM1_ON"], 1.0);
    ::close(dribbling);
    ::close(silent);
}

TEST_F(BenchRecordTest, ARefusedPressLeavesTheButtonHeld) {
    const int adf = placement("RadioAdf");
    // This button repeats while it is held, unlike STEP, so there is something for the refused
    // requests below to let go of by mistake.
    EXPECT_EQ(post("/api/press", press_at(adf, 194, 20))["holding"], true);
    std::string answer;
    EXPECT_EQ(send("POST", "/api/press", press_at(adf, 100000, 20), answer), 400) << answer;
    EXPECT_EQ(state()["holding"], true) << "a press outside the face lets go of nothing";
    // The type is wrong, so the request is refused before its meaning matters. A form on a foreign
    // page could send such a request without asking.
    EXPECT_EQ(send("POST", "/api/release", "", answer, "text/plain"), 400) << answer;
    EXPECT_EQ(state()["holding"], true) << "a refused release lets go of nothing";
    EXPECT_EQ(post("/api/release", "")["holding"], false);
}

TEST(BenchServerText, BytesThatAreNotUtf8AreEscapedInEveryAnswer) {
    namespace fs        = std::filesystem;
    // The byte E9 is a letter in Latin-1 but is not valid UTF-8 by itself. It is put in the
    // folder's name and in the window's title, so it reaches the answers by two ways: the module's
    // path and the panel's text.
    const fs::path dir  = fresh_folder("bench_lat\xe9n");
    const fs::path copy = dir / fs::path(module_path()).filename();
    fs::copy_file(module_path(), copy);
    fs::create_directory_symlink(fs::path(AVISTACK_SOURCE_DIR) / "resources", dir / "resources");
    PanelFile panel("[Window Titles]\nWindow00=B\xe9nch\n\n[Window00]\nsize_mm=600,300\n"
                    "gauge00=avistack!RadioTrans, 0, 0, 400\n");
    sim::BenchOptions cli;
    cli.module_path          = copy.string();
    cli.panel_path           = panel.path;
    sim::BenchOptions& serve = cli;
    serve.port               = 0;
    std::string error;
    auto bench = sim::BenchServer::start(cli, error);
    ASSERT_TRUE(bench) << error;
    httplib::Client client("127.0.0.1", bench->port());
    // These three bytes are the replacement character in UTF-8, which the answer must have in
    // place of the one byte that cannot be shown.
    const std::string replaced = "\xef\xbf\xbd"; // U+FFFD
    for (const char* path : {"/api/panel", "/api/state"}) {
        SCOPED_TRACE(path);
        // Each answer is asked for twice, so that a bench which fails after the first one is
        // noticed.
        for (int again = 0; again < 2; ++again) {
            httplib::Result r = client.Get(path);
            ASSERT_TRUE(r);
            EXPECT_EQ(r->status, 200) << r->body;
            EXPECT_FALSE(json::parse(r->body, nullptr, false).is_discarded()) << r->body;
        }
    }
    json panel_answer = json::parse(client.Get("/api/panel")->body);
    EXPECT_EQ(panel_answer["layout"]["window"], "B" + replaced + "nch");
    json state_answer = json::parse(client.Get("/api/state")->body);
    EXPECT_NE(state_answer["module"]["path"].get<std::string>().find("lat" + replaced + "n"),
              std::string::npos);
    // The bench is stopped before its module's folder is deleted.
    bench.reset();
    fs::remove_all(dir);
}

TEST_F(BenchRecordTest, StoppingSavesTheRecordingThatRunsBesideTheOthers) {
    namespace fs       = std::filesystem;
    const fs::path dir = fresh_folder("bench_saved");
    std::string written, error;
    // Nothing to save counts as success, with an empty path. A caller must look at the path to
    // know whether a file was written.
    EXPECT_TRUE(server->save_recording(dir.string(), written, error)) << error;
    EXPECT_EQ(written, "") << "no recording ran";

    post("/api/record", R"({"recording": true})");
    post("/api/vars", R"({"SW_COM1_ON": 0})");
    post("/api/step", R"({"count": 3})");
    const std::string file = state()["recording"]["file"].get<std::string>();
    // A file is put where the recording would go. The bench must then choose another name, with -2
    // before the ending, and leave this one as it is.
    std::ofstream(dir / file) << "kept";
    ASSERT_TRUE(server->save_recording(dir.string(), written, error)) << error;
    // Five characters are cut off, the length of .json, before the number is added.
    EXPECT_EQ(fs::path(written).filename().string(), file.substr(0, file.size() - 5) + "-2.json");
    std::ifstream kept(dir / file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept") << "no file is written over";
    std::ifstream saved(written);
    sim::Scenario scenario;
    ASSERT_TRUE(
        sim::parse_scenario(std::string(std::istreambuf_iterator<char>(saved), {}), written, scenario, error))
        << error;
    EXPECT_EQ(scenario.steps.back().kind, sim::Step::Kind::Update);
    EXPECT_EQ(scenario.steps.back().count, 3);
    json s = state()["recording"];
    EXPECT_EQ(s["active"], false);
    EXPECT_EQ(s["ended"], "the bench was stopped");

    post("/api/record", R"({"recording": true})");
    // The folder is not created for the user. The call fails, leaves the path empty although the
    // call before it had filled it, and names the file it could not make.
    const std::string missing = (dir / "missing").string();
    EXPECT_FALSE(server->save_recording(missing, written, error));
    EXPECT_EQ(written, "");
    EXPECT_NE(error.find("cannot make " + missing + "/bench-recording-"), std::string::npos) << error;
    fs::remove_all(dir);
}

// The bench as the user runs it, stopped with SIGTERM while it records: the
// recording saved and named, or, when it cannot be saved (its folder is
// gone), named as lost with the reason and a failing exit status.
TEST(BenchServerSignals, SigtermSavesTheRecordingOrFailsSayingWhy) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        bool folder_gone;
        int status;
        const char* said;
    };
    // The same stop in two situations: with its folder in place the bench saves the recording and
    // ends with 0, and without it the bench must end with 1 and say what was lost.
    const Case cases[] = {
        {"saved", false, 0, "the recording that ran is saved in ./"},
        {"its folder removed", true, 1, "the recording that ran is lost: cannot make ./bench-recording-"},
    };
    // A file that does not exist or cannot be opened gives an empty text, so it can be used to
    // wait for output that has not been written yet.
    auto read_file = [](const fs::path& p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir  = fresh_folder("bench_sigterm");
        // The bench works in a folder of its own inside the test's folder. That one can be removed
        // while the files with the bench's output, one level up, stay readable.
        const fs::path work = dir / "work";
        fs::create_directory(work);
        const fs::path out = dir / "out.txt", err = dir / "err.txt";
        pid_t pid = fork();
        // The child must never return into the test program, where it would run the remaining
        // tests a second time. Each way out is therefore the exec or _exit; status 127 equals
        // neither expected status.
        if (pid == 0) {
            if (chdir(work.c_str()) != 0 || !freopen(out.c_str(), "w", stdout) ||
                !freopen(err.c_str(), "w", stderr))
                _exit(127);
            // The program's path is given twice, as the file to run and as its own first argument.
            // The null at the end is cast because the arguments of this call have no declared
            // type, and a bare constant might not be passed as a pointer.
            execl(AVISTACK_SIM_PATH, AVISTACK_SIM_PATH, "--module", module_path(), "serve", "--port", "0",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        int port                 = 0;
        const std::string marker = "http://127.0.0.1:";
        // Up to 300 looks, 50 ms apart, give the bench about 15 seconds to print its address. The
        // port was chosen by the system, so the printed address is the only place to learn it.
        for (int i = 0; i < 300 && port == 0; ++i) {
            std::string text = read_file(out);
            size_t at        = text.find(marker);
            if (at != std::string::npos) port = std::atoi(text.c_str() + at + marker.size());
            if (port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_GT(port, 0) << read_file(err);
        httplib::Client client("127.0.0.1", port);
        ASSERT_TRUE(client.Post("/api/record", R"({"recording": true})", "application/json"));
        ASSERT_TRUE(client.Post("/api/step", R"({"count": 2})", "application/json"));
        // Linux lets a process go on in a folder that has been deleted, but no new file can be
        // made there. That is what makes saving fail.
        if (c.folder_gone) fs::remove_all(work);
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        // The bench has to end by itself with the expected status. Being killed by the signal
        // would make WIFEXITED false, even though the process is gone.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << status;
        const std::string said = read_file(err);
        size_t at              = said.find(c.said);
        ASSERT_NE(at, std::string::npos) << said;
        if (!c.folder_gone) {
            // The message is followed by the file's name up to the end of the line. The name is
            // taken from there and the file is read back, so the message and the file on disk are
            // checked together.
            std::string name = said.substr(at + std::strlen(c.said));
            name             = name.substr(0, name.find('\n'));
            sim::Scenario scenario;
            std::string error;
            EXPECT_TRUE(sim::parse_scenario(read_file(work / name), name, scenario, error)) << error;
        }
        fs::remove_all(dir);
    }
}

// A stop signal during the start, while the module hangs at its first
// update (in the bench, or in a module host of a gauges folder), ends the
// bench at once: the module hosts are killed, and no address is printed
// after it.
TEST(BenchServerSignals, AStopDuringTheStartEndsTheBenchAtOnce) {
    namespace fs              = std::filesystem;
    const std::string library = "libhangs.so";
    auto read_file            = [](const fs::path& p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The processes still running whose command line names the folder.
    auto running_in = [&](const fs::path& dir) {
        // Looks through /proc, where each process has a folder named by its number; entries with
        // other characters in their names are skipped. A process that ends in between gives an
        // empty text and is not counted. The arguments in cmdline are separated by zero bytes,
        // which the string search passes over.
        std::vector<pid_t> found;
        for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
            const std::string name = e.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            if (read_file(e.path() / "cmdline").find(dir.string()) != std::string::npos)
                found.push_back(std::atoi(name.c_str()));
        }
        return found;
    };
    // A module host whose module hangs at its first update is stopped at
    // its answer deadline; one that never says hello holds the start.
    struct Case {
        const char* name;
        const char* fixture;
        std::vector<std::string> args;
    };
    // The first module hangs inside the bench's own process, and the second in a host that the
    // bench has started for a gauges folder. In that second case the bench must also end the host.
    const Case cases[] = {
        {"in the bench", "libmalformed_hangs_at_first_update.so", {"--module", library}},
        {"in a module host", "libmalformed_hangs_when_loaded.so", {"--gauges", ".", "--panel", "window.cfg"}},
    };
    for (const Case& c : cases)
        for (int stop_signal : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(std::string(c.name) + ", " + strsignal(stop_signal));
            const fs::path dir = fresh_folder("bench_stop_at_start");
            const fs::path out = dir / "out.txt", err = dir / "err.txt";
            // Both fixtures are copied under one name, so that the arguments and the panel's gauge
            // line can refer to it whichever fault is tried.
            fs::copy_file(fs::path(AVISTACK_MALFORMED_DIR) / c.fixture, dir / library);
            fs::create_directory_symlink(fs::path(AVISTACK_SOURCE_DIR) / "resources", dir / "resources");
            std::ofstream(dir / "window.cfg")
                << "[Window Titles]\nWindow00=W\n\n[Window00]\nsize_mm=300,300\n"
                   "gauge00=hangs!Malformed, 0, 0, 200\n";
            // The module copies go under the folder, so that their hosts name it.
            fs::create_directory(dir / "tmp");
            // The texts are complete before pointers to them are taken below. Adding to this list
            // later could move the strings and leave the pointers dangling.
            std::vector<std::string> argv_text = {AVISTACK_SIM_PATH};
            argv_text.insert(argv_text.end(), c.args.begin(), c.args.end());
            argv_text.insert(argv_text.end(), {"serve", "--port", "0"});
            std::vector<char*> argv;
            for (std::string& a : argv_text)
                argv.push_back(a.data());
            // The exec call finds the end of the arguments by this null pointer.
            argv.push_back(nullptr);
            pid_t pid = fork();
            if (pid == 0) {
                // The temporary folder is set in the child alone, so the test program keeps its
                // own. The module copies land under the test's folder, and the search for left
                // processes finds the hosts by that path.
                if (chdir(dir.c_str()) != 0 || !freopen(out.c_str(), "w", stdout) ||
                    !freopen(err.c_str(), "w", stderr) || setenv("TMPDIR", (dir / "tmp").c_str(), 1) != 0)
                    _exit(127);
                execv(AVISTACK_SIM_PATH, argv.data());
                _exit(127);
            }
            ASSERT_GT(pid, 0);
            // Gives the bench time to reach the point where the module hangs. There is no output
            // to wait for, since it prints its address only after a complete start.
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const auto sent = std::chrono::steady_clock::now();
            kill(pid, stop_signal);
            int status = 0;
            waitpid(pid, &status, 0);
            const auto took = std::chrono::steady_clock::now() - sent;
            // The signal must end the bench while the module is still hanging; waiting for the
            // module would never end.
            EXPECT_LT(took, std::chrono::seconds(2));
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << ": " << read_file(err);
            const std::string said = read_file(out);
            // An address printed after the stop would send the user to a bench that is no longer
            // there. The message that the bench has stopped must appear all the same.
            EXPECT_EQ(said.find("the panel bench is at"), std::string::npos) << said;
            EXPECT_NE(said.find("the bench has stopped"), std::string::npos) << said;
            std::vector<pid_t> left = running_in(dir);
            // A killed host may need a moment to disappear from the process list, so it is looked
            // for up to 50 times, 20 ms apart, about one second in all.
            for (int i = 0; i < 50 && !left.empty(); ++i, left = running_in(dir))
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_TRUE(left.empty()) << "a module host outlived the bench";
            for (pid_t host : left) // a host that hangs would run on after the test
                kill(host, SIGKILL);
            fs::remove_all(dir);
        }
}

} // namespace
