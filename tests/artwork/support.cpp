/*
 * Finds the checkout's artwork, decodes committed bitmaps on demand and runs commands for the
 * tests. bitmap() goes from an identifier through the resource script to a file and keeps the
 * decoded result for the rest of the process. The file helpers report no errors, so callers must
 * check for empty contents themselves. Command lines are put together from quoted() pieces and
 * handed to run().
 */
#include "support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "rc.h"

namespace artwork_test {

std::string source_dir() {
    return AVISTACK_SOURCE_DIR;
}
std::string rc_path() {
    return source_dir() + "/resources/avistack.rc";
}
std::string bitmap_dir() {
    return source_dir() + "/resources/bitmaps";
}

const Dib* bitmap(int id) {
    static std::map<int, Dib> cache;
    static std::map<int, std::string> files;
    // Stays empty after a failed read, so the next call tries the script again.
    if (files.empty()) {
        std::vector<artgen::RcBitmap> rc;
        std::string error;
        if (!artgen::read_rc_file(rc_path(), rc, error)) {
            ADD_FAILURE() << error;
            return nullptr;
        }
        for (const auto& b : rc)
            files[b.id] = source_dir() + "/resources/" + b.path;
    }
    auto hit = cache.find(id);
    if (hit != cache.end()) return &hit->second;
    auto file = files.find(id);
    if (file == files.end()) {
        ADD_FAILURE() << "bitmap " << id << " is not in the resource script";
        return nullptr;
    }
    Dib dib;
    std::string error;
    if (!dib_read_file(file->second, dib, error)) {
        ADD_FAILURE() << error;
        return nullptr;
    }
    // Map nodes do not move, so pointers returned earlier stay valid as the cache grows.
    return &cache.emplace(id, std::move(dib)).first->second;
}

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string read_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "artwork_test.XXXXXX").string();
    // mkdtemp writes the real name over the X's in place, so pattern is the folder's path
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot create a temporary folder";
    path_ = pattern;
}

TempDir::~TempDir() {
    // The overload taking an error code keeps the destructor from throwing.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

RunResult run(const std::string& command) {
    RunResult r;
    std::FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
        r.output.append(buffer, n);
    const int status = pclose(p);
    // Ending by a signal leaves no exit status and gives -1, the same as a failed popen.
    r.exit_code      = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string quoted(const std::string& s) {
    std::string q = "'";
    // A quote inside closes the string, adds an escaped quote and reopens it: it's becomes
    // 'it'\''s'.
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

} // namespace artwork_test
