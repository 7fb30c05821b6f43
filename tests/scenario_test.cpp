// Scenario files and the trace: what users and tests write, and what the
// host prints back.
#include "sim/cli/cli.h"
#include "sim/host/module_loader.h"
#include "support/host_fixture.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

using avistack_test::HostTest;
using nlohmann::json;

// The texts are ordinary escaped strings, so a \n in one is a real line break and counts in the
// positions the messages give. The run-time fault table uses the same rows.
struct BadScenario {
    const char* name;
    const char* text;
    const char* message; // a part of the message the user must see
};

TEST(ScenarioFile, BadScenariosAreRejectedWithTheirPosition) {
    // clang-format off
    const BadScenario cases[] = {
        {"not json",         "{\"gauges\": [\"RadioTrans\"],\n \"steps\": [\n  {\"update\": 1,}]}", "test:3:16: not valid JSON"},
        {"not an object",    "[1, 2]",                                                           "an object with \"gauges\""},
        {"unknown field",    "{\"gauges\": [], \"steps\": [], \"extra\": 1}",                       "unknown field \"extra\""},
        {"no gauges",        "{\"steps\": []}",                                                  "\"gauges\" must list"},
        {"gauge not a name", "{\"gauges\": [7], \"steps\": []}",                                  "gauge names, not 7"},
        {"unknown step",     "{\"gauges\": [],\n \"steps\": [{\"update\": 1},\n   {\"updat\": 2}]}", "test:3:4: step 2: unknown step \"updat\""},
        {"two actions",      "{\"gauges\": [], \"steps\": [{\"update\": 1, \"tick\": 3}]}",          "one step, one action"},
        {"empty step",       "{\"gauges\": [], \"steps\": [{}]}",                                   "step 1: the step has no action"},
        {"unknown token",    "{\"gauges\": [], \"steps\": [{\"tokens\": {\"999\": 1}}]}",             "unknown token 999"},
        {"token unknown name", "{\"gauges\": [], \"steps\": [{\"tokens\": {\"x\": 1}}]}",             "unknown token \"x\""},
        {"bad value",        "{\"gauges\": [], \"steps\": [{\"tokens\": {\"38\": \"12\"}}]}",          "token 38: expected a number"},
        {"bad hex",          "{\"gauges\": [], \"steps\": [{\"vars\": {\"A\": \"0xZZ\"}}]}",           "A: expected a number"},
        {"negative update",  "{\"gauges\": [], \"steps\": [{\"update\": -1}]}",                      "update takes a count of 0 or more"},
        {"fraction update",  "{\"gauges\": [], \"steps\": [{\"update\": 1.5}]}",                     "update must be a whole number"},
        {"bad advance",      "{\"gauges\": [], \"steps\": [{\"update\": 1, \"advance\": 2}]}",        "advance is 0 or 1"},
        {"bad light",        "{\"gauges\": [], \"steps\": [{\"light\": \"dusk\"}]}",                  "light is \"day\" or \"night\""},
        {"click no point",   "{\"gauges\": [], \"steps\": [{\"click\": {\"gauge\": \"RadioTrans\"}}]}", "\"x\" and \"y\" are needed"},
        {"click field",      "{\"gauges\": [], \"steps\": [{\"click\": {\"gauge\": \"RadioTrans\", \"x\": 1, \"y\": 1, \"z\": 1}}]}", "unknown field \"z\""},
        {"negative hold",    "{\"gauges\": [], \"steps\": [{\"click\": {\"gauge\": \"G\", \"x\": 1, \"y\": 1, \"hold\": -2}}]}", "hold must not be negative"},
        {"service no id",    "{\"gauges\": [], \"steps\": [{\"service\": {\"gauge\": \"G\"}}]}",       "\"id\" is needed"},
        {"fail not keys",    "{\"gauges\": [], \"steps\": [{\"fail\": [\"20\"]}]}",                   "a failure key must be a whole number"},
        {"unload false",     "{\"gauges\": [], \"steps\": [{\"unload\": false}]}",                   "unload takes true"},
        {"render escapes",   "{\"gauges\": [], \"steps\": [{\"render\": \"../x.png\"}]}",             "must be a plain name inside the output folder"},
        {"render absolute",  "{\"gauges\": [], \"steps\": [{\"render\": \"/tmp/x.png\"}]}",           "must be a plain name"},
        {"fractional code",  "{\"gauges\": [], \"steps\": [{\"tokens\": {\"38\": 1.5}}]}",               "step 1: token 38 (TRANSPONDER_CODE): 1.5 is not a code of 4 octal digits"},
    };
    // clang-format on
    for (const BadScenario& c : cases) {
        sim::Scenario s;
        std::string error;
        EXPECT_FALSE(sim::parse_scenario(c.text, "test", s, error)) << c.name;
        // The message is looked for as a part of the error, so a row stays valid whatever position
        // stands in front of it.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
}

using ScenarioRun = HostTest;

// These scenarios are well formed and can only fail against a real module: a gauge it does not
// have, a gauge that was not placed, and a point off the face. The face is 887 pixels wide, so its
// columns run from 0 to 886 and x = 887 is the first one outside.
TEST_F(ScenarioRun, RunTimeFaultsNameTheStep) {
    // clang-format off
    const BadScenario cases[] = {
        {"unknown gauge",   "{\"gauges\": [\"RadioTransponder\"], \"steps\": []}",                                 "unknown gauge \"RadioTransponder\"; the module has: RadioTrans"},
        {"not placed",      "{\"gauges\": [], \"steps\": [{\"click\": {\"gauge\": \"RadioTrans\", \"x\": 1, \"y\": 1}}]}", "step 1: gauge \"RadioTrans\" (placement 0) is not placed"},
        {"outside face",    "{\"gauges\": [\"RadioTrans\"], \"steps\": [{\"click\": {\"gauge\": \"RadioTrans\", \"x\": 887, \"y\": 1}}]}", "lies outside the RadioTrans face of 887 x 220"},
    };
    // clang-format on
    for (const BadScenario& c : cases) {
        std::string error;
        // The host is released first so that the old one is gone before the new one loads. A fresh
        // host per row also keeps the "not placed" row independent of gauges placed by others.
        host.reset();
        host = sim::Host::create(avistack_test::module_path(), error);
        ASSERT_TRUE(host) << error;
        sim::Scenario s;
        // Reading has to succeed, otherwise the error checked below could come from the parser and
        // the run would go untested.
        ASSERT_TRUE(sim::parse_scenario(c.text, "test", s, error)) << c.name << ": " << error;
        sim::RunOptions options;
        EXPECT_FALSE(sim::run_scenario(*host, s, options, error)) << c.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
}

// The expected lines are compared as parsed JSON, so the order of the keys does not matter, but
// values and their types do.
TEST_F(ScenarioRun, TraceLinesFollowTheContract) {
    auto lines = run(R"({"gauges": ["RadioTrans"], "steps": [
        {"hover": {"gauge": "RadioTrans", "x": 10, "y": 10}},
        {"tokens": {"38": "0x7700"}}, {"vars": {"SW_TRANS_POS": "nan", "OTHER": 0.30000000000000004}},
        {"tick": 7}, {"update": 1, "advance": 0}, {"update": 1}, {"vars": {"SW_TRANS_POS": "-inf"}},
        {"update": 1}, {"hover": {"gauge": "RadioTrans", "x": 886, "y": 219}}]})");
    // One tooltip line comes first, then three updates of eight lines each (a header with the tick
    // and variables, then seven elements), then the last tooltip: 26 lines. The headers are
    // therefore at 1, 9 and 17 and the final tooltip at 25. Stopping here on a wrong count keeps
    // the fixed indexes below within range.
    ASSERT_EQ(lines.size(), 1u + 3 * 8 + 1);
    // The field "u" is the number of updates done so far, so a hover before the first update
    // reports 0 and the one at the end reports 3.
    EXPECT_EQ(lines[0], json::parse(R"({"u":0,"event":"tooltip","id":42762,"text":"Transponder"})"));
    // JSON has no NaN, so it is written as text. The other variable keeps all its digits, since a
    // shortened 0.3 would read back as a different number.
    EXPECT_EQ(lines[1],
              json::parse(R"({"u":1,"tick":7,"vars":{"OTHER":0.30000000000000004,"SW_TRANS_POS":"nan"}})"));
    EXPECT_EQ(lines[2], json::parse(R"({"u":1,"gauge":"RadioTrans","placement":0,"element":"1","value":null,
                                        "hidden":false,"drawn":true})"));
    EXPECT_EQ(lines[5]["element"], "1.1.1.1");
    EXPECT_EQ(lines[5]["value"], 7);
    EXPECT_EQ(lines[9]["tick"], 7) << "advance 0 keeps the tick";
    // The tick moves on after an update, not before it. The first update holds it at 7, the second
    // still shows 7 and then advances, and so the third shows 8.
    EXPECT_EQ(lines[17]["tick"], 8);
    EXPECT_EQ(lines[17]["vars"]["SW_TRANS_POS"], "-inf");
    // The last hover is at 886, 219, the bottom right pixel of the 887 x 220 face, so the far edge
    // still counts as inside.
    EXPECT_EQ(lines[25], json::parse(R"({"u":3,"event":"tooltip","id":42762,"text":"Transponder"})"));
}

TEST_F(ScenarioRun, StepsBeforeTheFirstUpdateSetTheStateGaugesLoadInto) {
    auto lines = run(R"({"gauges": ["RadioTrans"], "steps": [
        {"vars": {"SW_TRANS_POS": 3}}, {"tokens": {"38": 1234}}, {"update": 1}]})");
    // Without this stop, an empty trace would make the next line read past the end of the list.
    ASSERT_FALSE(lines.empty());
    // There is no hover in this scenario, so the first line is the header of update 1. It must
    // already show the value set before that update.
    EXPECT_EQ(lines[0]["vars"]["SW_TRANS_POS"], 3);
    EXPECT_EQ(value("RadioTrans", "1.3"), 3.0);
    EXPECT_EQ(value("RadioTrans", "1.1.1.1.1"), 1.0) << "the code 1234 is the word 0x1234";
}

TEST_F(ScenarioRun, NumbersReadBackExactly) {
    // The list covers fractions with no exact binary form, a negative zero, a very large number
    // and 5e-324, the smallest positive double, where a format with too few digits would lose the
    // value.
    const double values[] = {0.1, 1.0 / 3.0, -0.0, 1e300, 5e-324, 123456789.125, -2.5};
    for (double v : values) {
        json j = json::parse(sim::trace_number(v));
        EXPECT_EQ(j.get<double>(), v) << sim::trace_number(v);
        // Negative zero compares equal to zero, so the sign needs its own check.
        EXPECT_EQ(std::signbit(j.get<double>()), std::signbit(v));
    }
    // A whole number is written without a decimal point, and values JSON cannot hold become quoted
    // words, which scenario files accept as input too.
    EXPECT_EQ(sim::trace_number(3.0), "3");
    EXPECT_EQ(sim::trace_number(std::nan("")), "\"nan\"");
    EXPECT_EQ(sim::trace_number(-HUGE_VAL), "\"-inf\"");
    EXPECT_EQ(sim::json_string("a\"b\\c\n\x01\xff"), "\"a\\\"b\\\\c\\u000a\\u0001\\u00ff\"");
}

// A module whose resource script lacks a bitmap: the host names it and stops.
TEST(ModuleResources, MissingBitmapIsNamed) {
    namespace fs = std::filesystem;
    fs::path dir = fs::path(::testing::TempDir()) / "avistack-missing-bitmap";
    // Leftovers of an earlier run are removed first. A bitmap left in the folder would hide the
    // fault, and copying the module over an existing file would fail.
    fs::remove_all(dir);
    fs::create_directories(dir / "resources");
    // The host finds the resources folder beside the module it loads, so the module is copied here
    // to be paired with a script of the test's own.
    fs::copy_file(avistack_test::module_path(), dir / "libavistack.so");
    // The script lists bitmap 272, but no such file is created in the folder.
    std::ofstream(dir / "resources" / "avistack.rc") << "272 BITMAP \"bitmaps/272.bmp\"\n";
    std::string error;
    auto host = sim::Host::create((dir / "libavistack.so").string(), error);
    ASSERT_TRUE(host) << error;
    ASSERT_TRUE(host->place("RadioTrans", error)) << error;
    // Creating the host and placing the gauge both succeed. The fault appears only at the first
    // update, so the error can name the gauge and the element that needs the picture.
    EXPECT_FALSE(host->update(error));
    EXPECT_NE(error.find("RadioTrans element 1: bitmap 272"), std::string::npos) << error;
}

// The resource script and the bitmap files are read as regular files only: a
// pipe in their place is named, not waited on.
TEST(ModuleResources, APipeForAResourceFileIsRefused) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        const char* pipe; // under resources/
        const char* expected;
    };
    const Case cases[] = {
        {"resource script", "avistack.rc", "cannot open resource script"},
        {"bitmap file", "272.bmp", "bitmap 272: cannot open bitmap file"},
    };
    for (const Case& c : cases) {
        fs::path dir = fs::path(::testing::TempDir()) / "avistack-pipe-resource";
        // Both rows use the same folder, so the pipe and script of the previous row must go first.
        // Creating a pipe fails when the name already exists.
        fs::remove_all(dir);
        fs::create_directories(dir / "resources");
        fs::copy_file(avistack_test::module_path(), dir / "libavistack.so");
        // In the first row the script itself is the pipe, so no ordinary script is written. The
        // other row needs a readable script that leads to the piped bitmap.
        if (std::string(c.pipe) != "avistack.rc")
            std::ofstream(dir / "resources" / "avistack.rc") << "272 BITMAP \"" << c.pipe << "\"\n";
        // Nothing ever writes to this pipe, so a plain blocking open for reading would wait
        // forever. If the check for regular files were lost, this test would hang rather than
        // report a failure.
        ASSERT_EQ(::mkfifo((dir / "resources" / c.pipe).c_str(), 0600), 0) << c.name;
        std::string error;
        auto host = sim::Host::create((dir / "libavistack.so").string(), error);
        ASSERT_TRUE(host) << c.name << ": " << error;
        ASSERT_TRUE(host->place("RadioTrans", error)) << error;
        EXPECT_FALSE(host->update(error)) << c.name;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.name << ": " << error;
        // Two parts are checked: the first shows which file was being opened, and this one that it
        // was refused for its kind and not because it was missing.
        EXPECT_NE(error.find("not a regular file"), std::string::npos) << c.name << ": " << error;
    }
}

TEST(Cli, ErrorsGiveAMessageAndANonZeroExit) {
    sim::CliOptions options;
    // The module path is valid here, so the missing scenario file is the only thing that can make
    // the first command fail.
    options.module_path = avistack_test::module_path();
    std::ostringstream out, err;
    EXPECT_EQ(sim::command_trace(options, "/nonexistent/scenario.json", "", out, err), 1);
    EXPECT_NE(err.str().find("cannot open scenario /nonexistent/scenario.json"), std::string::npos)
        << err.str();
    options.module_path = "/nonexistent/module.so";
    // The first message is cleared so that the next check sees only what the second command
    // writes.
    err.str("");
    EXPECT_EQ(sim::command_gauges(options, out, err), 1);
    EXPECT_NE(err.str().find("cannot load module /nonexistent/module.so"), std::string::npos) << err.str();
}

} // namespace

namespace {

// A bitmap named by its identifier's name takes the number the script's
// header defines; a name no header defines, or a header that cannot be read,
// stops the script with the line or the file named.
TEST(ModuleResources, NamedIdentifiersComeFromTheScriptsHeaders) {
    namespace fs = std::filesystem;
    fs::path dir = fs::path(::testing::TempDir()) / "avistack-named-ids";
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The header mixes forms the reader has to cope with: a directive with spaces around the hash
    // sign, a trailing comment, a Windows line ending and a value that is an expression. BMP_FACE
    // is defined twice, and the expected 272 shows that the first definition is the one kept.
    std::ofstream(dir / "ids.h") << "#pragma once\n"
                                    "  #  define BMP_FACE 272 /* the face */\r\n"
                                    "#define BMP_SIZE (4 * 2)\n"
                                    "#define BMP_FACE 999\n";
    struct Case {
        const char* name;
        const char* script;
        const char* expected; // part of the error, or null when the script reads
    };
    const Case cases[] = {
        {"defined name", "#include \"ids.h\"\nBMP_FACE BITMAP \"face.bmp\"\n", nullptr},
        {"name no header defines", "#include \"ids.h\"\nBMP_DRUM BITMAP \"drum.bmp\"\n",
         ":2: bitmap identifier BMP_DRUM is neither a number nor a name its headers define"},
        {"missing header", "#include \"none.h\"\n272 BITMAP \"face.bmp\"\n", "cannot open resource header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / "avistack.rc").string();
        // Opening the stream truncates the file, so each row replaces the script of the one before
        // it under the same path.
        std::ofstream(path) << c.script;
        std::map<int, std::string> files;
        std::string error;
        if (c.expected == nullptr) {
            ASSERT_TRUE(sim::read_resource_script(path, files, error)) << error;
            // The bitmap's file name is resolved against the folder of the script, so face.bmp
            // becomes a path inside the test folder and not one relative to the working directory.
            EXPECT_EQ(files, (std::map<int, std::string>{{272, dir.string() + "/face.bmp"}}));
        } else {
            EXPECT_FALSE(sim::read_resource_script(path, files, error));
            EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        }
    }
}

// The identifier 99999999999 does not fit in an int, whose largest value is 2147483647. A
// conversion that throws must not escape from the reader, which has to return false with a
// message.
TEST(ModuleResources, AnIdentifierBeyondIntIsNamedNotThrown) {
    std::string path = ::testing::TempDir() + "/avistack-wide-id.rc";
    std::ofstream(path) << "272 BITMAP \"bitmaps/272.bmp\"\n99999999999 BITMAP \"bitmaps/x.bmp\"\n";
    std::map<int, std::string> files;
    std::string error;
    EXPECT_FALSE(sim::read_resource_script(path, files, error));
    EXPECT_NE(error.find(path + ":2: bitmap identifier 99999999999 is out of range (1 to 65535)"),
              std::string::npos)
        << error;
}

} // namespace
