// Helpers shared by the artwork tests: paths of the checkout and the
// generator, the committed bitmaps by identifier, temporary folders and
// running commands.

#ifndef AVISTACK_TESTS_ARTWORK_SUPPORT_H
#define AVISTACK_TESTS_ARTWORK_SUPPORT_H

#include <string>
#include <vector>

#include "bmp.h"

namespace artwork_test {

std::string source_dir();
std::string rc_path();
std::string bitmap_dir();

// The committed bitmap with this identifier, found through the resource
// script; fails the calling test (and returns nullptr) when it cannot be read.
const Dib* bitmap(int id);

// Reads a whole file; empty when it cannot be read.
std::vector<uint8_t> read_bytes(const std::string& path);
std::string read_text(const std::string& path);
void write_text(const std::string& path, const std::string& text);

// A fresh, empty folder that is removed when the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&)            = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

struct RunResult {
    int exit_code = -1;
    std::string output; // stdout and stderr together
};

// Runs a shell command and collects its exit status and output.
RunResult run(const std::string& command);

// Quotes a path for the shell.
std::string quoted(const std::string& s);

} // namespace artwork_test

#endif
