// The one reader of whole files: regular files only, at most the size asked
// for, and nothing of the file kept when it is refused.
#include "sim/files/whole_file.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

// Each row reads one path under one cap and expects either the whole contents or a message naming
// the path and reason. The cap is inclusive: ten bytes pass at 10 and are refused at 9, and an
// empty file passes at 0.
TEST(WholeFile, ReadsUpToItsCapAndNamesWhatItRefuses) {
    const fs::path dir = fs::path(::testing::TempDir()) / "avistack-whole-file";
    // Leftovers of an earlier run must go first, since mkfifo fails on a path that already exists.
    fs::remove_all(dir);
    fs::create_directories(dir / "folder");
    std::ofstream(dir / "ten", std::ios::binary) << "0123456789";
    std::ofstream(dir / "nul", std::ios::binary) << std::string("a\0b", 3);
    std::ofstream(dir / "empty", std::ios::binary);
    // Opening a FIFO that has no writer normally blocks a reader, so a reader that did so would
    // hang here instead of failing.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    struct Case {
        const char* name;
        const char* file;
        size_t cap;
        const char* bytes; // null: refused with the message
        const char* message;
    };
    const Case cases[] = {
        {"under the cap", "ten", 11, "0123456789", ""},
        {"at the cap", "ten", 10, "0123456789", ""},
        {"one byte over", "ten", 9, nullptr, "sample DIR/ten is larger than the 9 bytes allowed"},
        {"an empty file", "empty", 0, "", ""},
        {"a missing file", "missing", 100, nullptr, "cannot open sample DIR/missing: no such file"},
        {"a folder", "folder", 100, nullptr, "cannot open sample DIR/folder: not a regular file"},
        {"a pipe is not waited on", "pipe", 100, nullptr, "cannot open sample DIR/pipe: not a regular file"},
    };
    for (const Case& c : cases) {
        // The old text shows that a successful read replaces the contents and does not append to
        // them.
        std::string bytes = "left over", error;
        bool ok           = sim::read_whole_file((dir / c.file).string(), c.cap, "sample", bytes, error);
        if (c.bytes != nullptr) {
            EXPECT_TRUE(ok) << c.name << ": " << error;
            EXPECT_EQ(bytes, c.bytes) << c.name;
        } else {
            // The temporary folder is known only at run time, so it takes the place of DIR here.
            // Every refused row needs that marker, or replace would throw.
            std::string message = c.message;
            message.replace(message.find("DIR"), 3, dir.string());
            EXPECT_FALSE(ok) << c.name;
            EXPECT_THAT(error, HasSubstr(message)) << c.name;
            // A refusal may clear the string or leave it alone, but "012345678" from the row with
            // cap 9 would fail.
            EXPECT_TRUE(bytes.empty() || bytes == "left over") << c.name << ": " << bytes;
        }
    }
    std::string bytes, error;
    ASSERT_TRUE(sim::read_whole_file((dir / "nul").string(), 3, "sample", bytes, error)) << error;
    EXPECT_EQ(bytes, std::string("a\0b", 3)) << "bytes, not text up to a NUL";
}

} // namespace
