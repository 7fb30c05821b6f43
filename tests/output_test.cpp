// What the tools write and what their command line accepts: render names,
// files that appear whole or not at all, write failures that fail the
// command, and global options that the command does not use.
#include "sim/cli/cli.h"
#include "sim/files/output_file.h"
#include "sim/scenario/scenario.h"
#include "support/host_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// None of the eight signature bytes is zero, so building a std::string from this array keeps them
// all and stops at the terminator.
constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";

// A fresh, empty folder of the test's own.
fs::path fresh_folder(const std::string& name) {
    // The folder is emptied at the start, not at the end, so what a test wrote stays there until
    // its next run.
    fs::path dir = fs::path(::testing::TempDir()) / ("output_test_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// A file that cannot be opened reads as an empty string, with no error; the race test below relies
// on that while no file exists yet.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Directory order is unspecified, so the names are sorted to compare with a literal list. Folders,
// links and temporary files count too, which is how the tests notice leftovers.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A stream that loses everything, as standard output on a full disk does.
class FullBuffer : public std::streambuf {
  protected:
    // No buffer is set up, so each character written ends here; the end-of-file result makes the
    // ostream set its bad bit.
    int overflow(int) override { return traits_type::eof(); }
};

// Files of this process may not grow past `bytes` while it lives; writes
// beyond fail with EFBIG, as on a full disk.
class FileSizeLimit {
  public:
    // The limit holds for the whole process, not for one file or thread, so tests keep the object
    // in a small block and check texts and files after it.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // By default SIGXFSZ ends the process. It has to be ignored before the limit drops, so
        // that a write past it returns an error instead.
        previous_      = signal(SIGXFSZ, SIG_IGN);
        rlimit limit   = saved_;
        // Only the soft limit is lowered. The hard one stays, so the destructor can raise the soft
        // limit again without privileges.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        // The limit goes back first, so there is no moment when it is low and the signal is deadly
        // again.
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previous_);
    }

  private:
    rlimit saved_{};
    void (*previous_)(int) = SIG_DFL;
};

// The device rows show that the part before the first dot decides, in any case and without its
// trailing space: Con.txt.png and "NUL .png" are refused, my.nul.png is not. A port takes one
// digit, so COM1 is refused and COM10 accepted. The long name has 197 + 4 = 201 bytes, one over
// the limit.
TEST(RenderName, PlainPngNamesOnly) {
    struct Case {
        const char* name;
        // A std::string, because a name with a NUL inside needs its length given: "a\0b.png" is 7
        // bytes, and a plain C string would end after the first.
        std::string file;
        const char* refusal; // null: accepted
    };
    // clang-format off
    const Case cases[] = {
        {"plain",                 "frame-01.png",               nullptr},
        {"with spaces",           "a b.png",                    nullptr},
        {"device-like prefix",    "console.png",                nullptr},
        {"COM with two digits",   "COM10.png",                  nullptr},
        {"device name later",     "my.nul.png",                 nullptr},
        {"not a png",             "notes.txt",                  "must be a name ending in .png"},
        {"no name before .png",   ".png",                       "must be a name ending in .png"},
        {"upper-case suffix",     "a.PNG",                      "must be a name ending in .png"},
        {"embedded NUL",          std::string("a\0b.png", 7),   "holds a control character"},
        {"newline",               "a\nb.png",                   "holds a control character"},
        {"NUL shown escaped",     std::string("a\0b.png", 7),   "\"a\\x00b.png\""},
        {"slash",                 "sub/a.png",                  "must be a plain name inside the output folder"},
        {"backslash",             "sub\\a.png",                 "must be a plain name inside the output folder"},
        {"parent",                "..png.png",                  "must be a plain name inside the output folder"},
        {"drive",                 "C:a.png",                    "holds a character Windows does not allow"},
        {"question mark",         "a?.png",                     "holds a character Windows does not allow"},
        {"NUL",                   "NUL.png",                    "is a Windows device name"},
        {"nul in lower case",     "nul.png",                    "is a Windows device name"},
        {"CON with an extension", "Con.txt.png",                "is a Windows device name"},
        {"PRN",                   "prn.png",                    "is a Windows device name"},
        {"AUX",                   "AuX.png",                    "is a Windows device name"},
        {"COM1",                  "COM1.png",                   "is a Windows device name"},
        {"LPT9",                  "lpt9.png",                   "is a Windows device name"},
        {"trailing space",        "NUL .png",                   "is a Windows device name"},
        {"console input",         "CONIN$.png",                 "is a Windows device name"},
        {"superscript digit",     "COM\xC2\xB9.png",            "is a Windows device name"},
        {"too long",              std::string(197, 'a') + ".png", "is longer than 200 bytes"},
    };
    // clang-format on
    for (const Case& c : cases) {
        std::string error;
        bool accepted = sim::check_render_name(c.file, error);
        if (c.refusal == nullptr) {
            EXPECT_TRUE(accepted) << c.name << ": " << error;
        } else {
            EXPECT_FALSE(accepted) << c.name;
            EXPECT_THAT(error, HasSubstr(c.refusal)) << c.name;
        }
    }
}

TEST(RenderName, TheScenarioReaderRefusesBadNamesWithTheirStep) {
    sim::Scenario s;
    std::string error;
    EXPECT_FALSE(sim::parse_scenario(
        R"({"gauges": [], "steps": [{"update": 1}, {"render": "a\u0000b.png"}]})", "s.json", s, error));
    EXPECT_THAT(error,
                HasSubstr("s.json:1:41: step 2: render file \"a\\x00b.png\" holds a control character"));
    // "NUL" breaks two rules, the suffix and the device name; the suffix is the one reported.
    EXPECT_FALSE(sim::parse_scenario(R"({"gauges": [], "steps": [{"render": "NUL"}]})", "s.json", s, error));
    EXPECT_THAT(error, HasSubstr("must be a name ending in .png"));
}

TEST(OutputFile, ReplacesAnEarlierImageAndLeavesEverythingElse) {
    fs::path dir = fresh_folder("replace");
    const std::string png(kPngSignature);
    // The signature followed by plain text is enough to count as an earlier image; nothing here is
    // a decodable picture.
    write_text(dir / "old.png", png + "old pixels");
    write_text(dir / "notes.png", "my notes");
    fs::create_directory(dir / "folder.png");
    ASSERT_EQ(mkfifo((dir / "pipe.png").c_str(), 0600), 0);
    // The link points to a regular PNG file, so its refusal shows that the link itself is judged
    // and not its target.
    fs::create_symlink(dir / "old.png", dir / "link.png");

    struct Case {
        const char* name;
        // How much may be replaced: Png asks for a regular file that starts with the PNG
        // signature, RegularFile is used here for the pipe and the link, which it refuses as well.
        sim::Replace replace;
        bool written;
        const char* refusal;
    };
    // clang-format off
    const Case cases[] = {
        {"new.png",    sim::Replace::Png,         true,  nullptr},
        {"old.png",    sim::Replace::Png,         true,  nullptr},
        {"notes.png",  sim::Replace::Png,         false, "it exists and is not a PNG image; it is left alone"},
        {"folder.png", sim::Replace::Png,         false, "it exists and is not a regular file"},
        {"pipe.png",   sim::Replace::RegularFile, false, "it exists and is not a regular file"},
        {"link.png",   sim::Replace::RegularFile, false, "it exists and is not a regular file"},
    };
    // clang-format on
    for (const Case& c : cases) {
        const std::string path   = (dir / c.name).string();
        // symlink_status does not follow links, and the test for a regular file keeps read_file
        // away from the FIFO, where opening would wait for a writer. For those, and for a name not
        // there yet, before stays empty and is not compared.
        const std::string before = fs::is_regular_file(fs::symlink_status(path)) ? read_file(path) : "";
        const std::string bytes  = png + "new pixels";
        std::string error;
        EXPECT_EQ(sim::write_file(path, bytes.data(), bytes.size(), c.replace, error), c.written) << c.name;
        if (c.written) {
            EXPECT_EQ(read_file(path), bytes) << c.name;
        } else {
            EXPECT_THAT(error, HasSubstr(path + ": " + c.refusal)) << c.name;
            if (!before.empty()) {
                EXPECT_EQ(read_file(path), before) << c.name;
            }
        }
    }
    EXPECT_EQ(read_file(dir / "old.png"), png + "new pixels");
    EXPECT_EQ(read_file(dir / "notes.png"), "my notes");
    // The list is the five names made above plus new.png: no refused entry was removed, and no
    // temporary file stayed behind.
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"folder.png", "link.png", "new.png", "notes.png",
                                                       "old.png", "pipe.png"}));
}

TEST(OutputFile, AFailedWriteLeavesNothingUnderTheName) {
    fs::path dir              = fresh_folder("full");
    const std::string earlier = std::string(kPngSignature) + "an earlier image";
    write_text(dir / "kept.png", earlier);
    // 256 KiB against a limit of 64 KiB, so the write fails part of the way through, whatever the
    // block size.
    const std::string big(256 * 1024, 'x');
    // Declared outside the block, so that the messages can be checked once the limit is lifted.
    std::string whole_error, streamed_error;
    {
        FileSizeLimit limit(64 * 1024);
        EXPECT_FALSE(sim::write_file((dir / "kept.png").string(), big.data(), big.size(), sim::Replace::Png,
                                     whole_error));
        // Declared after the limit, so it is destroyed before it: the abandoned file is cleaned up
        // while the limit still holds.
        sim::OutputFile file;
        ASSERT_TRUE(file.open((dir / "streamed.json").string(), sim::Replace::RegularFile, streamed_error))
            << streamed_error;
        // Each pass adds 8 KiB and a newline, 8193 bytes, so the eighth brings the total to 65544,
        // past the limit of 65536. Buffering may show the failure later; 64 passes bound the loop
        // if it never shows.
        for (int i = 0; i < 64 && file.stream().good(); ++i)
            file.stream() << big.substr(0, 8 * 1024) << "\n";
        EXPECT_FALSE(file.stream().good());
        // The stream itself carries no reason for its failure; commit has to report it, and must
        // not put the partial file under the name.
        EXPECT_FALSE(file.commit(streamed_error));
    }
    EXPECT_THAT(whole_error, HasSubstr("cannot write " + (dir / "kept.png").string() + ": File too large"));
    EXPECT_THAT(streamed_error,
                HasSubstr("cannot write " + (dir / "streamed.json").string() + ": File too large"));
    EXPECT_EQ(read_file(dir / "kept.png"), earlier);
    // Neither streamed.json nor a temporary file remains beside the image that was kept.
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"kept.png"});
}

TEST(OutputFile, TwoWritersOfOneNameNeverLeaveATornFile) {
    fs::path dir           = fresh_folder("race");
    const std::string path = (dir / "shared.png").string();
    const std::string png(kPngSignature);
    // The two contents have the same length and differ in each byte after the signature, so a cut
    // or mixed file equals neither. Half a mebibyte makes it likely that a read falls into a
    // write.
    const std::string a = png + std::string(512 * 1024, 'a'), b = png + std::string(512 * 1024, 'b');
    constexpr int kWrites = 20;
    // Both writers may set it, hence the atomic; it is read after the joins.
    std::atomic<bool> failed{false};
    auto writer = [&](const std::string& bytes) {
        for (int i = 0; i < kWrites; ++i) {
            std::string error;
            // From the second write on the name is taken, so each of these also has to find a
            // whole signature in the file the other thread may have just put there.
            if (!sim::write_file(path, bytes.data(), bytes.size(), sim::Replace::Png, error)) failed = true;
        }
    };
    std::thread first(writer, a), second(writer, b);
    constexpr size_t kReads = 200, kMaxAttempts = 1000000;
    size_t torn = 0, seen = 0;
    // The loop wants 200 reads with content. The cap on attempts ends it if no file ever appears,
    // and the check of seen below then fails.
    for (size_t attempt = 0; seen < kReads && attempt < kMaxAttempts; ++attempt) {
        std::string now = read_file(path);
        // Until the first write lands there is no file and the read is empty; such a read counts
        // neither as seen nor as torn.
        if (now.empty()) continue;
        ++seen;
        if (now != a && now != b) ++torn;
    }
    first.join();
    second.join();
    EXPECT_FALSE(failed);
    EXPECT_EQ(seen, kReads);
    EXPECT_EQ(torn, 0u);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"shared.png"});
}

TEST(OutputFile, AFileNeverCommittedIsRemoved) {
    fs::path dir = fresh_folder("abandoned");
    std::string error;
    {
        sim::OutputFile file;
        ASSERT_TRUE(file.open((dir / "half.json").string(), sim::Replace::RegularFile, error)) << error;
        file.stream() << "{\"gauges\":";
        // While the file is open the folder holds one entry. The test does not say under which
        // name, only that the entry goes when the object is destroyed without a commit.
        EXPECT_EQ(names_in(dir).size(), 1u);
    }
    EXPECT_TRUE(names_in(dir).empty());
    sim::OutputFile missing;
    // A missing folder is not created, and it is reported by open, before the caller has produced
    // any output.
    EXPECT_FALSE(
        missing.open((dir / "no_such_folder" / "a.json").string(), sim::Replace::RegularFile, error));
    EXPECT_THAT(error, HasSubstr("no_such_folder/a.json: No such file or directory"));
}

// Runs commands inside the test process through run_command_line, whose return value is the exit
// status. The current folder is the test's own, so relative names such as "frames" or "run.json"
// land there.
class CommandLine : public ::testing::Test {
  protected:
    void SetUp() override {
        dir      = fresh_folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        scenario = (dir / "scenario.json").string();
        write_text(scenario,
                   R"({"gauges": ["RadioTrans"], "steps": [{"update": 1}, {"render": "frame.png"}]})");
        // The folder is saved before the change and restored in TearDown; left changed, it would
        // carry over to whatever test runs next in this process.
        saved = fs::current_path();
        fs::current_path(dir);
    }
    void TearDown() override { fs::current_path(saved); }

    int run(std::vector<std::string> args, std::ostream& to) {
        // The module goes in front of the command, so each test passes just the arguments it is
        // about.
        args.insert(args.begin(), {"--module", avistack_test::module_path()});
        // err holds the messages of the latest run alone. out is not cleared and grows over the
        // runs of a test, so an exact comparison needs out.str("") before a second run.
        err.str("");
        return sim::run_command_line(args, to, err);
    }
    int run(const std::vector<std::string>& args) { return run(args, out); }

    fs::path dir, saved;
    std::string scenario;
    std::ostringstream out, err;
};

TEST_F(CommandLine, TraceWritesFilesOnlyIntoAnOutputFolderGiven) {
    EXPECT_EQ(run({"trace", scenario}), 0) << err.str();
    EXPECT_THAT(err.str(), HasSubstr("1 render step drawn and not written; trace --output DIR writes them"));
    // The render step was carried out, yet the folder holds just the scenario.
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"scenario.json"});
    EXPECT_THAT(out.str(), HasSubstr("{\"u\":1,"));

    EXPECT_EQ(run({"trace", "--output", "frames", scenario}), 0) << err.str();
    EXPECT_EQ(read_file(dir / "frames" / "frame.png").substr(0, 8), kPngSignature);
    // With a folder given, the note about undelivered render steps is gone, and the folder frames
    // has been created.
    EXPECT_EQ(err.str(), "");
}

TEST_F(CommandLine, ARenderNamedLikeAnotherFileIsRefused) {
    write_text(dir / "notes.txt", "my notes");
    write_text(dir / "frame.png", "not an image");
    // The first scenario fails on the name alone. The second has a good name but meets a file
    // whose content is no PNG, so it is refused when writing. Both leave the user's files as they
    // were and give status 1.
    write_text(scenario, R"({"gauges": ["RadioTrans"], "steps": [{"update": 1}, {"render": "notes.txt"}]})");
    EXPECT_EQ(run({"render", scenario}), 1);
    EXPECT_THAT(err.str(), HasSubstr("render file \"notes.txt\" must be a name ending in .png"));
    write_text(scenario, R"({"gauges": ["RadioTrans"], "steps": [{"update": 1}, {"render": "frame.png"}]})");
    EXPECT_EQ(run({"render", scenario}), 1);
    EXPECT_THAT(err.str(), HasSubstr("frame.png: it exists and is not a PNG image; it is left alone"));
    EXPECT_EQ(read_file(dir / "notes.txt"), "my notes");
    EXPECT_EQ(read_file(dir / "frame.png"), "not an image");
}

TEST_F(CommandLine, OutputThatCannotBeWrittenFailsTheCommand) {
    // The commands get a standard output that refuses each character. For render the picture can
    // still be written to its folder; losing the line that reports it is enough for status 1.
    FullBuffer full;
    std::ostream lost(&full);
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"trace", scenario}, "cannot write the trace"},
        {{"gauges"}, "cannot write standard output"},
        {{"render", scenario, "frames"}, "cannot write standard output"},
        {{"soak", "--updates", "300", "--every", "100"}, "cannot write the digest lines"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.args, lost), 1) << c.args.front();
        EXPECT_THAT(err.str(), HasSubstr(c.message)) << c.args.front();
        // A stream's bad bit stays set, so without this the next command would begin with an
        // output that had already failed.
        lost.clear();
    }
}

TEST_F(CommandLine, ARenderCutShortLeavesTheEarlierImage) {
    ASSERT_EQ(run({"render", scenario, "frames"}), 0) << err.str();
    const std::string earlier = read_file(dir / "frames" / "frame.png");
    // Three gauges in place of one, so that the new picture takes more bytes than the earlier one
    // and runs into the limit set from its size.
    write_text(
        scenario,
        R"({"gauges": ["RadioTrans", "RadioDME", "FuelFlow"], "steps": [{"update": 1}, {"render": "frame.png"}]})");
    {
        // One byte above the earlier size: a file as large as the first would still fit, and the
        // larger one is cut short.
        FileSizeLimit limit(earlier.size() + 1);
        EXPECT_EQ(run({"render", scenario, "frames"}), 1);
    }
    EXPECT_THAT(err.str(), HasSubstr("step 2: cannot write frames/frame.png: File too large"));
    EXPECT_EQ(read_file(dir / "frames" / "frame.png"), earlier);
    EXPECT_EQ(names_in(dir / "frames"), std::vector<std::string>{"frame.png"});
}

TEST_F(CommandLine, ASoakReproductionIsWholeOrAbsent) {
    EXPECT_EQ(run({"soak", "--updates", "300", "--every", "300", "--scenario", "run.json"}), 0) << err.str();
    sim::Scenario replay;
    std::string error;
    // The file is read back by the scenario reader itself, so the check covers its form as well as
    // its presence.
    EXPECT_TRUE(sim::load_scenario_file("run.json", replay, error)) << error;

    // Removed so that the last check means something: a run.json found there could come only from
    // the failing run.
    fs::remove("run.json");
    {
        FileSizeLimit limit(16 * 1024);
        // A recording of 20000 updates outgrows 16 KiB. The soak then returns 1 although its
        // updates ran, because the file asked for is missing.
        EXPECT_EQ(run({"soak", "--updates", "20000", "--every", "20000", "--scenario", "run.json"}), 1);
    }
    EXPECT_THAT(err.str(), HasSubstr("cannot write the run's scenario"));
    EXPECT_THAT(err.str(), HasSubstr("cannot write run.json: File too large"));
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"scenario.json"});
}

TEST_F(CommandLine, GlobalOptionsACommandDoesNotUseAreRefused) {
    // The panel file exists, so a refusal cannot come from failing to find it.
    write_text(dir / "panel.cfg", "[Window00]\n");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // clang-format off
    const Case cases[] = {
        {{"--panel", "panel.cfg", "demo", "out"},                "demo does not use --panel"},
        {{"--panel", "panel.cfg", "gauges"},                     "gauges does not use --panel"},
        {{"--font", "face.ttf", "gauges"},                       "gauges does not use --font"},
        {{"--font", "face.ttf", "soak", "--updates", "1"},       "soak does not use --font"},
        {{"--panel", "panel.cfg", "soak", "--updates", "1"},     "soak does not use --panel"},
        {{"gauges", "--window", "1"},                            "gauges does not use --window"},
        {{"--window", "1", "serve"},                             "--window picks a window of the --panel file"},
        {{"--window", "x", "serve"},                             "--window takes a window number from 0 to 999, not x"},
        {{"--gauges", "gauges", "serve"},                        "--gauges finds the modules a --panel window names"},
        {{"--gauges", "gauges", "--panel", "panel.cfg", "--module", "m.so", "serve"}, "leave out --module"},
        {{"--gauges", "gauges", "--panel", "panel.cfg", "trace", scenario}, "trace does not use --gauges"},
        {{"--panel", "panel.cfg", "check-panel", "panel.cfg"},   "check-panel does not use --panel"},
        {{"check-panel"},                                        "wrong arguments for check-panel"},
        {{"trace", scenario, "--font"},                          "--font needs a value"},
        {{"trace", "--bogus", "1", scenario},                    "trace has no option --bogus"},
        {{"trace", "--output", "", scenario},                    "--output names the folder to write the render steps into"},
        {{"soak", "--seed", "-1"},                               "--seed takes a whole number of 0 or more, not -1"},
        {{"serve", "--port", "70000"},                           "--port takes a port number from 0 to 65535, not 70000"},
        {{"launch"},                                             "unknown command launch"},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Status 2 marks a mistake in the arguments; failures while doing the work give 1 in the
        // tests around this one.
        EXPECT_EQ(run(c.args), 2) << c.message;
        EXPECT_THAT(err.str(), HasSubstr(c.message));
    }
    // The refusals come before any work: the folder "out" named for demo, for one, was not
    // created.
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"panel.cfg", "scenario.json"}));
}

// --window N is [WindowNN], whatever place it has in the file; render lays
// that window out, and a window that is not there is named with those that are.
TEST_F(CommandLine, RenderLaysOutTheWindowOfItsNumber) {
    // The numbers have a gap on purpose. [Window04] is the third window, at index 2, so choosing
    // by place instead of by number would draw another window or none.
    write_text(dir / "panel.cfg", "[Window Titles]\nWindow00=Left\nWindow01=Middle\nWindow04=Radios\n"
                                  "[Window00]\nsize_mm=10,10\n[Window01]\nsize_mm=10,10\n"
                                  "[Window04]\nsize_mm=600,200\ngauge00=avistack!RadioDME, 0, 0, 300\n");
    EXPECT_EQ(run({"--panel", "panel.cfg", "--window", "4", "render", scenario, "frames"}), 0) << err.str();
    std::string png = read_file(dir / "frames" / "frame.png");
    // A PNG opens with 8 signature bytes, then the IHDR chunk: 4 of length, 4 of type, the width
    // at 16 and the height at 20. The last byte read below is 23.
    ASSERT_GE(png.size(), 24u);
    auto be32 = [&](size_t at) {
        // PNG numbers are big-endian. The cast to uint8_t comes first because char may be signed,
        // and a byte from 0x80 up would otherwise spread ones over the higher bits. The width 600
        // is stored as 0, 0, 2, 88: 2 * 256 + 88.
        return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
               uint32_t(uint8_t(png[at + 2])) << 8 | uint32_t(uint8_t(png[at + 3]));
    };
    EXPECT_EQ(be32(16), 600u) << "the picture is [Window04] at one pixel a unit";
    EXPECT_EQ(be32(20), 200u);
    // make_preferred turns the separator into the platform's own, as the command prints it.
    EXPECT_THAT(out.str(),
                HasSubstr("wrote " + (fs::path("frames") / "frame.png").make_preferred().string()));

    // Three windows exist, but none is numbered 2. The option is well formed and the fault appears
    // only once the file is read, hence status 1 and not 2.
    EXPECT_EQ(run({"--panel", "panel.cfg", "--window", "2", "render", scenario, "frames"}), 1);
    EXPECT_THAT(err.str(), HasSubstr("panel.cfg: there is no window 2 ([Window02]); its windows are "
                                     "[Window00] Left, [Window01] Middle, [Window04] Radios"));
}

TEST_F(CommandLine, CheckPanelPrintsEachProblemOrASummary) {
    // Nothing to report: the title has its window, and the second gauge ends at 400 + 200 = 600,
    // inside the width of 800.
    write_text(dir / "good.cfg",
               "[Window Titles]\nWindow00=Radios\n[Window00]\nsize_mm=800,400\n"
               "gauge00=avistack!RadioTrans, 0, 0, 400\ngauge01=avistack!FuelFlow, 400, 0, 200\n");
    EXPECT_EQ(run({"check-panel", "good.cfg"}), 0) << err.str();
    EXPECT_EQ(out.str(), "good.cfg: no problems in 1 window and 2 gauges\n");

    write_text(dir / "bad.cfg",
               "[Window Titles]\nWindow04=Radios\n[Window05]\nsize_mm=800,400\n"
               "gauge00=avistack!RadioTrnas, 0, 0, 400\ngauge01=clocks!Clock, 700, 0, 200\n");
    fs::create_directory(dir / "gauges");
    out.str("");
    EXPECT_EQ(run({"check-panel", "bad.cfg", "--gauges", "gauges"}), 1) << err.str();
    // The whole text is compared, so the order by line number is part of what is tested. Problems
    // found in a panel go to standard output.
    EXPECT_EQ(
        out.str(),
        "bad.cfg:2: the title Window04 names no window: there is no [Window04]\n"
        "bad.cfg:3: [Window05] has no title in [Window Titles]\n"
        "bad.cfg:5: module \"avistack\" is not in gauges (looked for avistack.dll, libavistack.so and "
        "avistack.so in any case)\n"
        "bad.cfg:5: the module avistack has no gauge RadioTrnas; the nearest it has is RadioTrans\n"
        "bad.cfg:6: Clock at 700,0, 200 wide, reaches past [Window05], whose size_mm is 800,400\n"
        "bad.cfg:6: module \"clocks\" is not in gauges (looked for clocks.dll, libclocks.so and clocks.so "
        "in any case)\n");

    // A panel that cannot be read gives status 1 too, but the message goes to the error stream, as
    // it is no finding about a panel.
    EXPECT_EQ(run({"check-panel", "missing.cfg"}), 1);
    EXPECT_THAT(err.str(), HasSubstr("missing.cfg"));
}

// A panel's XML switch gauges, in their folder beside the panel file, are
// drawn over the module's gauges and show the variable they set.
TEST_F(CommandLine, RenderAndTraceLayTheGaugesOutByAPanelWithItsSwitchGauges) {
    // The copy has to lie beside panel.cfg, where the gauge folder is looked for; copying it also
    // keeps the test out of the source tree.
    fs::copy(fs::path(AVISTACK_SOURCE_DIR) / "resources/switches/avistack_switches",
             dir / "avistack_switches");
    write_text(dir / "panel.cfg", "[Window00]\nsize_mm=887,220\n"
                                  "gauge00=avistack!RadioTrans, 0, 0, 887\n"
                                  "gauge01=avistack_switches!SwTransPos, 30, 40, 80, 85\n");
    // Each change of the variable is followed by an update before the render, so that the picture
    // shows the new value: position 0 in off.png, 3 in alt.png. The scenario's own gauge list is
    // empty, as the panel supplies the gauges.
    write_text(scenario, R"({"gauges": [], "steps": [{"vars": {"SW_TRANS_POS": 0}}, {"update": 1},
        {"render": "off.png"}, {"vars": {"SW_TRANS_POS": 3}}, {"update": 1}, {"render": "alt.png"}]})");
    ASSERT_EQ(run({"--panel", "panel.cfg", "render", scenario, "frames"}), 0) << err.str();
    const std::string off = read_file(dir / "frames" / "off.png"),
                      alt = read_file(dir / "frames" / "alt.png");
    EXPECT_EQ(off.substr(0, 8), kPngSignature);
    EXPECT_NE(off, alt) << "the knob shows its position";
    // The same panel and scenario through trace: the variable behind the switch has to turn up in
    // the text output as well.
    EXPECT_EQ(run({"--panel", "panel.cfg", "--window", "0", "trace", scenario}), 0) << err.str();
    EXPECT_THAT(out.str(), HasSubstr("SW_TRANS_POS"));
    EXPECT_EQ(run({"--panel", "panel.cfg", "--window", "1", "render", scenario, "frames"}), 1);
    EXPECT_THAT(err.str(),
                HasSubstr("panel.cfg: there is no window 1 ([Window01]); its windows are [Window00]"));
}

TEST_F(CommandLine, GlobalOptionsStandAnywhere) {
    // run() has already put --module in front, so the option appears both before and after the
    // command, with the same path.
    EXPECT_EQ(run({"gauges", "--module", avistack_test::module_path()}), 0) << err.str();
    EXPECT_THAT(out.str(), HasSubstr("RadioTrans\n"));
}

} // namespace
