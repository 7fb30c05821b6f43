// The host's pipe protocol: the host's side answering requests, and the
// native client driving a child that serves it (a stand-in child here; the
// Windows host under Wine in tests/wine).
#include "sim/bench/pipe_client.h"
#include "sim/scenario/pipe_session.h"
#include "sim/scenario/pipe_protocol.h"
#include "sim/render/damage.h"
#include "support/host_fixture.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace {

using avistack_test::HostTest;
using nlohmann::json;

// The answer lines a session gives to the requests, and what follows a frame's header.
struct Exchange {
    json answer;
    // Raw bytes after the first line end; empty when the answer is a line alone.
    std::string rest;
};

// Plays the client's part without a process: the session writes to a string, which is cut at the
// first line end. Later ones do not count, because a picture's bytes can hold the value of a
// newline too. With no line end at all, end + 1 wraps to 0, so the whole text is parsed as the
// answer and also comes back as rest.
Exchange ask(sim::PipeSession& session, const std::string& line) {
    std::ostringstream out;
    session.answer(line, out);
    std::string text = out.str();
    size_t end       = text.find('\n');
    EXPECT_NE(end, std::string::npos) << line << ": the answer has no line end";
    Exchange e;
    e.answer = json::parse(text.substr(0, end));
    e.rest   = text.substr(end + 1);
    return e;
}

using PipeSessionTest = HostTest;

TEST_F(PipeSessionTest, RefusalsNameWhatIsWrong) {
    // One placement, so 0 is the only valid index and the refusals below say "from 0 to 0".
    place({"RadioTrans"});
    sim::PipeSession session(*host, "");
    // The rows go to one session in turn, so a refusal must leave nothing behind: the rows with a
    // refused "place" come before the frame rows, which still count a single placement. message is
    // a part of the error text, not all of it.
    struct Case {
        const char* name;
        std::string request;
        const char* message;
    };
    // clang-format off
    const Case cases[] = {
        {"not json",          "{\"update\": 1,}",                         "not valid JSON"},
        {"empty line",        "",                                         "not valid JSON"},
        {"not an object",     "[1]",                                      "a request is an object"},
        {"no field",          "{}",                                       "an object with one field"},
        {"step and more",     "{\"update\": 1, \"place\": \"RadioDME\"}", "unknown step \"place\""},
        {"two fields",        "{\"frame\": 0, \"state\": true}",          "unknown step \"frame\""},
        {"unknown request",   "{\"updat\": 1}",                           "unknown step \"updat\"; the host's own requests are place"},
        {"deep",              std::string(100, '[') + std::string(100, ']'), "nested deeper than 8"},
        {"bad step",          "{\"update\": -1}",                         "update takes a count of 0 or more"},
        {"step run fails",    "{\"click\": {\"gauge\": \"RadioDME\", \"x\": 1, \"y\": 1}}", "\"RadioDME\" (placement 0) is not placed"},
        {"unknown gauge",     "{\"place\": \"NoSuchGauge\"}",             "NoSuchGauge"},
        {"place not a name",  "{\"place\": 3}",                           "takes a gauge name"},
        {"frame past end",    "{\"frame\": 1}",                           "from 0 to 0, not 1"},
        {"frame negative",    "{\"frame\": -1}",                          "from 0 to 0, not -1"},
        {"frame fraction",    "{\"frame\": 0.5}",                         "whole number"},
        {"changes a number",  "{\"changes\": 0}",                         "\"changes\" takes {\"placement\", \"since\"}"},
        {"changes no since",  "{\"changes\": {\"placement\": 0}}",        "\"changes\" takes {\"placement\", \"since\"}"},
        {"changes field",     "{\"changes\": {\"placement\": 0, \"since\": 0, \"x\": 1}}", "\"changes\" takes"},
        {"changes past end",  "{\"changes\": {\"placement\": 1, \"since\": 0}}", "from 0 to 0, not 1"},
        {"changes since <0",  "{\"changes\": {\"placement\": 0, \"since\": -1}}", "\"since\" must be the version of a picture"},
        {"changes since text","{\"changes\": {\"placement\": 0, \"since\": \"7\"}}", "\"since\" must be the version of a picture"},
        {"press no point",    "{\"press\": {\"placement\": 0}}",          "\"x\" is needed"},
        {"press field",       "{\"press\": {\"placement\": 0, \"x\": 1, \"y\": 1, \"z\": 1}}", "unknown field \"z\""},
        {"point past end",    "{\"point\": {\"placement\": 4, \"x\": 1, \"y\": 1}}", "from 0 to 0, not 4"},
        {"render escapes",    "{\"render\": \"../x.png\"}",               "plain name"},
        {"too many updates",  "{\"update\": 1001}",                       "at most 1000 updates"},
        {"held too long",     "{\"click\": {\"gauge\": \"RadioTrans\", \"x\": 1, \"y\": 1, \"hold\": 100000}}", "at most 1000 updates (held ones too), not 100000"},
        {"id not a number",   "{\"id\": \"7\", \"update\": 1}",             "\"id\" must be a whole number"},
    };
    // clang-format on
    for (const Case& c : cases) {
        json a = ask(session, c.request).answer;
        EXPECT_EQ(a["ok"], false) << c.name;
        // A missing error field becomes an empty text, so the search below fails and names the
        // case instead of throwing.
        std::string error = a.value("error", "");
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
    // The session goes on answering after every refusal, and a numbered
    // request's answer carries its number, a refusal's too.
    EXPECT_EQ(ask(session, "{\"update\": 1}").answer["ok"], true);
    EXPECT_EQ(ask(session, "{\"id\": 7, \"update\": 1}").answer["id"], 7);
    EXPECT_EQ(ask(session, "{\"id\": 8, \"updat\": 1}").answer["id"], 8);
}

// Placements stop where a scenario's gauges do.
TEST_F(PipeSessionTest, PlacementsStopAtTheScenarioLimit) {
    // No gauge is placed beforehand, so the loop fills the host exactly to the limit and the next
    // request is the first one too many.
    sim::PipeSession session(*host, "");
    for (size_t i = 0; i < sim::kMaxScenarioGauges; ++i)
        ASSERT_EQ(ask(session, "{\"place\": \"RadioTrans\"}").answer["ok"], true) << i;
    json a = ask(session, "{\"place\": \"RadioTrans\"}").answer;
    EXPECT_EQ(a["ok"], false);
    EXPECT_NE(a.value("error", "").find("as many as a scenario may"), std::string::npos) << a;
    // The refused request must not have placed its gauge before it was turned down.
    EXPECT_EQ(host->placement_count(), sim::kMaxScenarioGauges);
}

// Each scenario's steps, sent one request at a time, print the trace the
// trace command prints for the whole file.
TEST(PipeSession, StepsAnswerWithTheTraceLinesOfTheTraceCommand) {
    for (const char* name : {"adf_clicks", "fuel_buttons", "transponder_blink", "com_nav_drums_power"}) {
        std::string file = std::string(AVISTACK_SCENARIOS) + "/" + name + ".json";
        sim::Scenario scenario;
        std::string error;
        ASSERT_TRUE(sim::load_scenario_file(file, scenario, error)) << error;
        std::ostringstream whole;
        {
            // This host is destroyed at the end of the block, before the second one is created, so
            // the two never exist side by side and the session begins with a new host.
            auto host = sim::Host::create(avistack_test::module_path(), error);
            ASSERT_TRUE(host) << error;
            sim::RunOptions options;
            options.trace = &whole;
            ASSERT_TRUE(sim::run_scenario(*host, scenario, options, error)) << name << ": " << error;
        }
        std::ifstream in(file);
        // Read a second time as plain JSON, because the gauges and steps are sent on in the form
        // they have in the file.
        json text = json::parse(in);
        auto host = sim::Host::create(avistack_test::module_path(), error);
        ASSERT_TRUE(host) << error;
        sim::PipeSession session(*host, "");
        for (const json& g : text["gauges"])
            ASSERT_EQ(ask(session, json{{"place", g}}.dump()).answer["ok"], true) << name;
        std::string piped;
        // Taken by value, since the step is changed before it is sent. A request holds one field
        // beside its id, so a note would be one too many; erase does nothing to a step without a
        // note.
        for (json step : text["steps"]) {
            step.erase("note");
            json a = ask(session, step.dump()).answer;
            ASSERT_EQ(a["ok"], true) << name << ": " << step.dump() << ": " << a.dump();
            // The lines come without their ends, which are added here so that the text can be
            // compared with the whole run's. One request may answer with several lines or with
            // none.
            for (const json& line : a["trace"])
                piped += line.get<std::string>() + "\n";
        }
        // Compared as one text, so a missing, extra or reordered line fails as well as a wrong
        // one.
        EXPECT_EQ(piped, whole.str()) << name;
    }
}

TEST_F(PipeSessionTest, FramesStateAndElementsAreWhatTheHostHolds) {
    place({"RadioTrans", "RadioDME"});
    update(2);
    sim::PipeSession session(*host, "");
    for (int p = 0; p < 2; ++p) {
        Exchange e = ask(session, "{\"frame\": " + std::to_string(p) + "}");
        sim::Image drawn;
        std::string error;
        // The reference is drawn straight from the same host, with no update between the two
        // drawings, so header and bytes must agree with it exactly.
        sim::HostRenderer renderer(*host);
        ASSERT_TRUE(renderer.render_placement(p, drawn, error)) << error;
        ASSERT_EQ(e.answer["ok"], true) << e.answer.dump();
        EXPECT_EQ(e.answer["width"], drawn.width);
        EXPECT_EQ(e.answer["height"], drawn.height);
        EXPECT_EQ(e.answer["bytes"], drawn.rgba.size());
        EXPECT_EQ(e.rest, std::string(drawn.rgba.begin(), drawn.rgba.end())) << "placement " << p;
    }
    // Both values are set after the session was created, so the state answer has to read the host
    // at the time of the request. JSON has no NaN, so the second is expected as the text "nan".
    host->set_var("SW_DME_ON", 0.0);
    host->set_sim_var("GPS WP DISTANCE", std::nan(""));
    json state = ask(session, "{\"state\": true}").answer;
    // Setting variables runs no update, so the count is still that of update(2) above.
    EXPECT_EQ(state["update"], 2);
    EXPECT_EQ(state["vars"]["SW_DME_ON"], 0.0);
    EXPECT_EQ(state["sim"]["GPS WP DISTANCE"], "nan");
    EXPECT_EQ(state["placements"][1]["gauge"], "RadioDME");
    EXPECT_GT(state["placements"][1]["width"].get<int>(), 0);
    json elements = ask(session, "{\"elements\": true}").answer;
    ASSERT_EQ(elements["placements"].size(), 2u);
    EXPECT_EQ(elements["placements"][0]["elements"].size(), host->placement(0).elements.size());
    EXPECT_EQ(elements["placements"][0]["elements"][0]["type"], "static image");
}

TEST(PipeLines, ReadBoundedLine) {
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> lines; // "!" for a line refused as too long
    };
    // clang-format off
    const Case cases[] = {
        {"plain",           "ab\ncd\n",      {"ab", "cd"}},
        {"crlf",            "ab\r\ncd\r\n",  {"ab", "cd"}},
        {"last unended",    "ab\ncd",        {"ab", "cd"}},
        {"empty lines",     "\n\n",          {"", ""}},
        {"at the limit",    "abcd\n",        {"abcd"}},
        {"over the limit",  "abcde\nxy\n",   {"!", "xy"}},
        {"cr over limit",   "abcd\r\n",      {"abcd"}},
        {"nothing",         "",              {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        std::istringstream in(c.input);
        std::vector<std::string> got;
        std::string line;
        bool too_long = false;
        // The limit of 4 counts neither the line feed nor a carriage return before it: "abcd\r\n"
        // passes, "abcde" does not. A line that is too long is read to its end and reported once,
        // so the next call begins at "xy". The loop ends when nothing is left, and a last line
        // without an end still counts.
        while (sim::read_bounded_line(in, 4, line, too_long))
            got.push_back(too_long ? "!" : line);
        EXPECT_EQ(got, c.lines) << c.name;
    }
}

// The first word is the program, and the client uses it in its messages, hence "bash was stopped"
// in the cases below. The mode is handed to the script and picks how the child behaves.
sim::ChildCommand fake(const std::string& mode) {
    return {{"bash", std::string(AVISTACK_SOURCE_DIR) + "/tests/pipe/fake_host.sh", mode}, {}};
}

// First the time allowed for the child's greeting, then the time for an answer: the silent mode
// runs into the 3 s, the mute one into the 1500 ms. Those tests wait the time out, so longer
// values would slow them down.
constexpr sim::PipeTimeouts kShort{std::chrono::milliseconds(3000), std::chrono::milliseconds(1500)};

TEST(PipeClient, TalksToTheChildAndEndsIt) {
    std::string error;
    auto client = sim::PipeClient::start(fake("echo"), kShort, error);
    ASSERT_TRUE(client) << error;
    // start has already read the child's first line, so the greeting is there without a request.
    EXPECT_EQ(client->hello()["gauges"], json({"Fake"}));
    json answer;
    ASSERT_TRUE(client->request(json{{"update", 1}}, answer, error)) << error;
    // The request as sent, with its number, which the answer echoes.
    EXPECT_EQ(answer["length"], (json{{"id", 1}, {"update", 1}}.dump().size()));
    EXPECT_EQ(answer["id"], 1);
    // The text alone is as long as a request may be, so the field around it puts it over. Unlike a
    // failure of the child, this refusal leaves the client running.
    std::string huge(sim::kPipeMaxRequestBytes, 'x');
    EXPECT_FALSE(client->request(json{{"place", huge}}, answer, error));
    EXPECT_NE(error.find("longer than"), std::string::npos) << error;
    EXPECT_TRUE(client->running());
}

TEST(PipeClient, ChildrenThatFailAreReportedWithWhatBecameOfThem) {
    struct Case {
        const char* mode;
        // False where start itself must fail, so that there is no client to ask.
        bool starts;
        bool frame; // ask for a frame rather than an update
        std::vector<const char*> message;
    };
    // clang-format off
    const Case cases[] = {
        {"silent",      false, false, {"did not answer within 3 s", "bash was stopped"}},
        {"refuses",     false, false, {"module x.dll cannot be loaded"}},
        {"mute",        true,  false, {"did not answer within 1500 ms", "bash was stopped"}},
        {"exits",       true,  false, {"ended before it answered", "exited with status 3", "something broke"}},
        {"crashes",     true,  false, {"ended before it answered", "killed by signal 11"}},
        {"garbage",     true,  false, {"\"hello there\"", "not an answer"}},
        {"endless",     true,  false, {"an answer longer than"}},
        {"bad_frame",   true,  true,  {"does not add up"}},
        {"short_frame", true,  true,  {"ended in the middle of a frame"}},
        {"bad_changes", true,  true,  {"a changes header that does not add up"}},
        {"huge_changes",true,  true,  {"a changes header that does not add up"}},
        {"foreign_changes", true, true, {"changes to a picture this side does not hold"}},
        {"unwhole_changes", true, true, {"a whole picture that is not whole"}},
        {"chatty",      true,  false, {"is not its answer", "the module's own output"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        std::string error;
        auto client = sim::PipeClient::start(fake(c.mode), kShort, error);
        if (c.starts) {
            ASSERT_TRUE(client) << c.mode << ": " << error;
            json answer;
            sim::Image image;
            sim::FrameCopy copy;
            sim::PixelRect changed;
            bool resized       = false;
            // Chosen by the mode's name: a mode with "changes" in it asks for an update of a copy,
            // whatever its frame field says. A new mode of that kind needs the word in its name.
            const bool changes = std::string(c.mode).find("changes") != std::string::npos;
            bool ok            = changes   ? client->update_copy(0, copy, changed, resized, error)
                                 : c.frame ? client->frame(0, image, error)
                                           : client->request(json{{"update", 1}}, answer, error);
            // Only the changes modes hand the copy over; there it must still be as constructed,
            // without pixels and with version 0.
            EXPECT_TRUE(copy.image.rgba.empty() && copy.version == 0)
                << c.mode << ": a refused answer changes no copy";
            EXPECT_FALSE(ok) << c.mode;
            // After an answer that does not fit, it cannot be told where the next one begins in
            // the stream, so the client must not go on reading from that child.
            EXPECT_FALSE(client->running()) << c.mode;
            // Every request after gets the same message, without waiting again.
            std::string again;
            EXPECT_FALSE(client->request(json{{"update", 1}}, answer, again)) << c.mode;
            EXPECT_EQ(again, error) << c.mode;
        } else {
            EXPECT_FALSE(client) << c.mode;
        }
        // Serves both branches, since start and the requests report through the same string.
        for (const char* part : c.message)
            EXPECT_NE(error.find(part), std::string::npos) << c.mode << ": " << error;
    }
}

// Answers that keep to the protocol and say little: a copy's second answer
// after a whole picture is a refusal without words, which is still a
// refusal, or an empty rectangle on the picture's edge, which changes
// nothing but the copy's number.
TEST(PipeClient, AnswersThatSayLittleAreTakenAsTheySay) {
    struct Case {
        const char* mode;
        bool ok;
        const char* error;
    };
    // clang-format off
    const Case cases[] = {
        {"wordless",     false, "the host refused the request"},
        {"empty_column", true,  ""},
        {"empty_row",    true,  ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        std::string error;
        auto client = sim::PipeClient::start(fake(c.mode), kShort, error);
        ASSERT_TRUE(client) << c.mode << ": " << error;
        sim::FrameCopy copy;
        sim::PixelRect changed;
        bool resized = false;
        // The copy starts with version 0 and no pixels, so the first call brings the whole
        // picture. What the row is about is the second answer.
        ASSERT_TRUE(client->update_copy(0, copy, changed, resized, error)) << c.mode << ": " << error;
        const sim::FrameCopy whole = copy;
        // Set to values the second call should not give, so that it is seen to write both itself:
        // a rectangle left at 1 by 1 would not be empty, and resized would stay true.
        changed                    = {0, 0, 1, 1};
        resized                    = true;
        EXPECT_EQ(client->update_copy(0, copy, changed, resized, error), c.ok) << c.mode;
        EXPECT_TRUE(client->running()) << c.mode;
        EXPECT_TRUE(copy.image.rgba == whole.image.rgba) << c.mode << ": no pixel changes";
        if (c.ok) {
            // The number from the second answer, taken over although no pixel came with it.
            EXPECT_EQ(copy.version, 6u) << c.mode;
            EXPECT_TRUE(changed.empty()) << c.mode;
            EXPECT_FALSE(resized) << c.mode;
        } else {
            // A refusal leaves the copy's number with the pixels it belongs to, so a later request
            // can still go on from that picture.
            EXPECT_EQ(copy.version, whole.version) << c.mode;
            EXPECT_EQ(error, c.error) << c.mode;
        }
    }
}

// Copies kept through a host in another process: after every update each
// placement's copy, brought up to date from the rectangles the host sends, is
// the host's picture, and says exactly what changed; a copy whose number the
// host did not give is sent whole.
TEST(PipeClient, CopiesOfTheHostsPicturesStayTrue) {
    std::string error;
    auto client =
        sim::PipeClient::start(sim::native_pipe_command(AVISTACK_SIM_PATH, avistack_test::module_path(), ""),
                               sim::PipeTimeouts(), error);
    ASSERT_TRUE(client) << error;
    json answer;
    size_t n = 0;
    // Each gauge the host offers is placed once, in this order, so the placements are numbered 0
    // to n - 1 and copies[p] belongs to placement p.
    for (const json& g : client->hello()["gauges"]) {
        ASSERT_TRUE(client->request(json{{"place", g}}, answer, error)) << error;
        ++n;
    }
    ASSERT_TRUE(client->request(json::parse(R"({"vars": {"SW_COM1_ON": 1, "SW_NAV1_ON": 1, "SW_COM2_ON": 1,
        "SW_NAV2_ON": 1, "SW_ADF_ON": 1, "SW_DME_ON": 1, "SW_XPNDR_ON": 1}})"),
                                answer, error))
        << error;
    std::vector<sim::FrameCopy> copies(n);
    size_t partial = 0;
    for (int step = 0; step < 30; ++step) {
        char code[16];
        // The mask clears the top bit of each hexadecimal digit, so the digits stay between 0 and
        // 7: step 1 gives 0x1111, while step 8 gives 0x1888 and after the mask 0x1000 again. The
        // remainder would keep the sum below 0x7000, but 30 steps do not get that far: the last
        // one gives 0x2665.
        std::snprintf(code, sizeof code, "0x%X", unsigned(0x1000 + (step * 0x111) % 0x6000) & 0x7777u);
        ASSERT_TRUE(client->request(json{{"tokens", {{"38", code}, {"31", step * 1.5}}}}, answer, error))
            << error;
        ASSERT_TRUE(client->request(json{{"update", 1}}, answer, error)) << error;
        for (size_t p = 0; p < n; ++p) {
            // Kept before the call, which changes the copy in place, so that the reported
            // rectangle can be checked against the real difference.
            const sim::Image before = copies[p].image;
            sim::PixelRect changed;
            bool resized = false;
            ASSERT_TRUE(client->update_copy(static_cast<int>(p), copies[p], changed, resized, error))
                << error;
            // The same picture asked for whole, with no update in between, as the measure for the
            // copy.
            sim::Image whole;
            ASSERT_TRUE(client->frame(static_cast<int>(p), whole, error)) << error;
            const std::string where = "step " + std::to_string(step) + ", placement " + std::to_string(p);
            ASSERT_TRUE(copies[p].image.rgba == whole.rgba) << where;
            // At step 0 the copy has no picture yet and takes its size from the answer; later the
            // size stays. As there is no earlier picture to compare with at that step, the checks
            // below are passed over.
            EXPECT_EQ(resized, step == 0) << where;
            if (resized) continue;
            // Worked out here from the two whole pictures. The four edges are compared one by one,
            // so a rectangle that covers the change but is larger than needed fails too.
            const sim::PixelRect expected = sim::differing_rect(before, whole);
            EXPECT_TRUE(changed.x0 == expected.x0 && changed.y0 == expected.y0 && changed.x1 == expected.x1 &&
                        changed.y1 == expected.y1)
                << where;
            // Counts changes of less than a quarter of the picture; an empty rectangle counts as
            // well.
            if (changed.width() * changed.height() < whole.width * whole.height / 4) ++partial;
        }
    }
    // Step 0 is left out, so 29 answers can count for each placement, and on average more than 20
    // of them must be small. The comparison of pixels alone would also hold if whole pictures came
    // each time.
    EXPECT_GT(partial, n * 20) << "the host sent the changes, not whole pictures";

    sim::FrameCopy forged = copies[0];
    // One flipped bit gives a version other than the one the host last sent, over pixels that are
    // then zeroed. If the host answered with a small rectangle or none, the zeros would remain and
    // the comparison below would fail.
    forged.version ^= 1;
    std::fill(forged.image.rgba.begin(), forged.image.rgba.end(), uint8_t(0));
    sim::PixelRect changed;
    // Starts as true to show that the call clears it: the picture is replaced but keeps its size.
    bool resized = true;
    ASSERT_TRUE(client->update_copy(0, forged, changed, resized, error)) << error;
    EXPECT_FALSE(resized);
    EXPECT_TRUE(forged.image.rgba == copies[0].image.rgba) << "a copy the host did not send is sent whole";
    EXPECT_EQ(changed.width(), forged.image.width);
}

// Whether the process runs: gone, or ended and not yet reaped, is not.
bool process_runs(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The text reads like "42 (name) S 1". The name can itself hold spaces and brackets, so the
    // last closing bracket is looked for, and the state letter stands two places after it. For a
    // process that is gone the file does not open, the text stays empty and the answer is false.
    size_t end = text.rfind(')');
    return end != std::string::npos && end + 2 < text.size() && text[end + 2] != 'Z' && text[end + 2] != 'X';
}

// What a child's module started in the child's process group ends with the
// child, whether it ends of itself or is stopped.
TEST(PipeClient, WhatTheChildStartedEndsWithIt) {
    for (bool stopped : {false, true}) {
        std::string error;
        auto client = sim::PipeClient::start(fake("forks"), kShort, error);
        ASSERT_TRUE(client) << error;
        // The number of the process the child started, told in the greeting; the test has no other
        // way to find it.
        const int left = client->hello()["left"].get<int>();
        // Without this, a process that never ran would pass the check at the end.
        ASSERT_TRUE(process_runs(left));
        json answer;
        ASSERT_TRUE(client->request(json{{"update", 1}}, answer, error)) << error;
        if (stopped) {
            // A frame header without a size, for which the client stops the child.
            sim::Image image;
            EXPECT_FALSE(client->frame(0, image, error));
            EXPECT_FALSE(client->running());
        }
        // In the first round this is what ends the child; in the second it was stopped above and
        // only the client goes.
        client.reset();
        // A process that was told to end may take a moment to go, so it is looked at every 20 ms
        // for up to 5 s. The steady clock keeps the deadline true if the system time is changed
        // meanwhile.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (process_runs(left) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(process_runs(left)) << (stopped ? "stopped" : "ended") << ": " << left;
    }
}

// A child runs under its memory limit from its start.
TEST(PipeClient, AChildRunsUnderItsMemoryLimit) {
    // 0 stands for no limit. 256 << 20 is 268435456 bytes, which the child reports in KiB as
    // 262144.
    for (std::uint64_t limit : {std::uint64_t(0), std::uint64_t(256) << 20}) {
        sim::ChildCommand command = fake("limits");
        command.memory_limit      = limit;
        std::string error;
        auto client = sim::PipeClient::start(command, kShort, error);
        ASSERT_TRUE(client) << error;
        std::string expected = limit == 0 ? "unlimited" : std::to_string(limit / 1024);
        // The child reads its limit for the greeting, before any request, so a limit set after
        // that would not show here.
        EXPECT_EQ(client->hello()["data_kib"], expected) << limit;
    }
}

TEST(PipeClient, AProgramThatCannotStartIsNamed) {
    std::string error;
    // The failure comes back from start itself, with the program's path in the error, so the
    // caller gets no client that would fail at its first request.
    EXPECT_FALSE(sim::PipeClient::start({{"/nonexistent/avistack-host"}, {}}, kShort, error));
    EXPECT_NE(error.find("/nonexistent/avistack-host"), std::string::npos) << error;
    // An empty command has no program to name, so it gets a message of its own.
    EXPECT_FALSE(sim::PipeClient::start({{}, {}}, kShort, error));
    EXPECT_NE(error.find("no program"), std::string::npos) << error;
}

} // namespace

namespace {

TEST(PipeClient, WithoutWineTheMessageSaysHowToInstallIt) {
    const char* saved = std::getenv("PATH");
    // Copied at once, because the pointer from getenv may no longer hold once setenv has changed
    // the variable.
    std::string path  = saved ? saved : "";
    // PATH now names the temporary folder alone, so a Wine installed on this machine is not found
    // through it.
    setenv("PATH", ::testing::TempDir().c_str(), 1);
    std::string error;
    bool found = sim::find_wine(error);
    // Put back before the expectations and for the tests that run later in this process, which
    // start bash by its bare name.
    setenv("PATH", path.c_str(), 1);
    EXPECT_FALSE(found);
    EXPECT_NE(error.find("dpkg --add-architecture i386"), std::string::npos) << error;
    EXPECT_NE(error.find("apt-get install wine wine32:i386"), std::string::npos) << error;
}

} // namespace
