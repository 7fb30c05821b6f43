// avistack-artgen as a program: it reproduces the committed bitmaps and the
// switch gauges' pictures, and it refuses to run when the resource script
// and its own pictures disagree.

#include <filesystem>
#include <functional>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "support.h"

namespace {

using artwork_test::quoted;
using artwork_test::run;
using artwork_test::TempDir;

std::string generator() {
    return AVISTACK_ARTGEN;
}

// Returns bare file names, not paths, so two folders compare as sets whatever order the directory
// is listed in. The extension test is case-sensitive, so a file ending in .BMP is not counted.
std::set<std::string> bmp_files(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".bmp") names.insert(entry.path().filename().string());
    return names;
}

TEST(Generator, ReproducesTheCommittedBitmapsByteForByte) {
    TempDir out;
    const auto r =
        run(quoted(generator()) + " --rc " + quoted(artwork_test::rc_path()) + " " + quoted(out.path()));
    // Stops here on failure, because a folder left by a failed run says nothing about the bitmaps
    // themselves.
    ASSERT_EQ(r.exit_code, 0) << r.output;

    const std::set<std::string> made = bmp_files(out.path());
    // Comparing the two sets catches a committed file that was not made as well as an extra one;
    // the loop below visits only the files that were made.
    EXPECT_EQ(made, bmp_files(artwork_test::bitmap_dir()));
    for (const std::string& name : made) {
        const auto fresh     = artwork_test::read_bytes(out.path() + "/" + name);
        const auto committed = artwork_test::read_bytes(artwork_test::bitmap_dir() + "/" + name);
        // read_bytes() returns an empty vector for a file it cannot read, so two unreadable files
        // would compare equal without this check.
        EXPECT_FALSE(fresh.empty()) << name;
        // Compared inside EXPECT_TRUE so that a mismatch prints the message alone; EXPECT_EQ would
        // also dump bytes of both vectors.
        EXPECT_TRUE(fresh == committed)
            << name << " differs from the committed file; regenerate resources/bitmaps";
        // Every file written is reported on its own line.
        EXPECT_NE(r.output.find(name), std::string::npos) << name;
    }
}

// The switch gauges' pictures cover the painted switch beneath them whole:
// 8-bit like the module's, and no pixel pure black, which the simulator
// would leave transparent.
TEST(Generator, ReproducesTheCommittedSwitchPicturesByteForByte) {
    TempDir out;
    const auto r = run(quoted(generator()) + " --switches " + quoted(out.path()));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const std::string committed_dir  = artwork_test::source_dir() + "/resources/switches/avistack_switches";
    const std::set<std::string> made = bmp_files(out.path());
    EXPECT_EQ(made, bmp_files(committed_dir));
    // The set comparison would still pass if the same picture vanished from both folders, so the
    // count is pinned. Adding or dropping a switch picture means changing this number too.
    EXPECT_EQ(made.size(), 13u);
    for (const std::string& name : made) {
        const auto fresh = artwork_test::read_bytes(out.path() + "/" + name);
        EXPECT_TRUE(fresh == artwork_test::read_bytes(committed_dir + "/" + name))
            << name << " differs from the committed file; regenerate it with avistack-artgen --switches";
        Dib dib;
        std::string error;
        ASSERT_TRUE(dib_decode(fresh.data(), fresh.size(), true, dib, error)) << name << ": " << error;
        EXPECT_EQ(dib.bits, 8) << name;
        size_t black = 0;
        for (int y = 0; y < dib.height; ++y)
            for (int x = 0; x < dib.width; ++x) {
                const uint8_t* p = dib.pixel(x, y);
                // The comparison adds 0 or 1 to the count, and only a pixel with all three
                // components zero adds 1; a pixel of 0, 0, 1 is allowed.
                black += p[0] == 0 && p[1] == 0 && p[2] == 0;
            }
        EXPECT_EQ(black, 0u) << name << ": pure black pixels";
    }
}

TEST(Generator, RefusesAResourceScriptThatDisagreesWithItsPictures) {
    const std::string script = artwork_test::read_text(artwork_test::rc_path());
    const std::string header =
        artwork_test::read_text(artwork_test::source_dir() + "/resources/bitmap_ids.h");
    // read_text() gives an empty string for a file it cannot read. The cases that append a line
    // would still count as edited then, so the inputs are checked first.
    ASSERT_FALSE(script.empty());
    ASSERT_FALSE(header.empty());
    using Edit      = std::function<std::string(const std::string&)>;
    // Leaves its input as it is, so each case below disturbs only one of the two files and the
    // error can be traced to that edit.
    const Edit same = [](const std::string& s) { return s; };
    struct Case {
        const char* name;
        Edit edit_script;
        Edit edit_header;
        const char* message; // part of the error
    };
    // Appended lines start with a newline so that they stand on a line of their own even if the
    // script does not end with one.
    const Case cases[] = {
        {"a drawn bitmap is not listed",
         [](const std::string& s) {
             // The match takes the newline before the line and stops short of the one after it, so
             // the line goes without leaving a blank one. The script lists this bitmap by name,
             // while the expected error gives the number the header defines for it, 330.
             return std::regex_replace(s, std::regex("\nBMP_ADF_FACE +BITMAP [^\n]*"), "");
         },
         same, "bitmap 330 is not listed"},
        {"a listed bitmap is unknown",
         [](const std::string& s) { return s + "\n999 BITMAP \"bitmaps/999_extra.bmp\"\n"; }, same,
         "bitmap 999"},
        {"an identifier is listed twice",
         [](const std::string& s) { return s + "\n272 BITMAP \"bitmaps/272_again.bmp\"\n"; }, same, "twice"},
        {"a renumbered bitmap", same,
         [](const std::string& s) {
             // Only the header changes: the script's name now stands for 313, so 312 is the number
             // the generator draws but no longer finds.
             return std::regex_replace(s, std::regex("#define BMP_DME_FACE 312"), "#define BMP_DME_FACE 313");
         },
         "312"},
        {"a name its header lacks", same,
         [](const std::string& s) {
             return std::regex_replace(s, std::regex("#define BMP_ADF_FACE 330\n"), "");
         },
         "BMP_ADF_FACE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string edited_script = c.edit_script(script);
        const std::string edited_header = c.edit_header(header);
        // regex_replace returns its input unchanged when nothing matches. If the spelling or
        // spacing of the resource files changes, this stops the case instead of running the
        // generator on an undamaged pair.
        ASSERT_TRUE(edited_script != script || edited_header != header);
        artwork_test::write_text(dir.path() + "/avistack.rc", edited_script);
        // The header lies beside the edited script under its usual name; the two cases that edit
        // only the header depend on the generator reading this copy.
        artwork_test::write_text(dir.path() + "/bitmap_ids.h", edited_header);
        // The output folder is named but not created here, so its existence afterwards shows
        // whether the generator got as far as writing.
        const auto r = run(quoted(generator()) + " --rc " + quoted(dir.path() + "/avistack.rc") + " " +
                           quoted(dir.path() + "/out"));
        EXPECT_NE(r.exit_code, 0);
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        // Nothing is written when the numbering is wrong.
        EXPECT_FALSE(std::filesystem::exists(dir.path() + "/out")) << r.output;
    }
}

TEST(Generator, ReportsUsageErrors) {
    // No arguments, an option without its value, one argument too many and an unknown option. They
    // are passed unquoted so that the shell splits "a b" into two arguments.
    const std::string cases[] = {"", "--rc", "a b", "--unknown out"};
    for (const std::string& args : cases) {
        const auto r = run(quoted(generator()) + " " + args);
        EXPECT_EQ(r.exit_code, 2) << "arguments '" << args << "': " << r.output;
        EXPECT_NE(r.output.find("usage:"), std::string::npos) << args;
    }
}

} // namespace
