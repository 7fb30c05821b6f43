/*
 * Gives a process a private temporary folder and puts each module copy in a numbered subfolder of
 * it, beside a link to the original's resources. A successful open() must come before copy(),
 * which builds its paths on the folder made there. Messages that mention a copy can be turned back
 * to name its source, and the destructor deletes whatever copies remain.
 */
#include "sim/host/module_copies.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace sim {

namespace fs = std::filesystem;

namespace {

std::string folder_of(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    // The search resumes after the inserted text, so a replacement that contains the searched text
    // cannot loop for ever.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

// The folders of benches that are gone: a bench stopped in order removes its
// own, one killed outright leaves it. Their names carry the bench's process.
static void remove_stale_folders(const std::string& parent) {
    const std::string prefix = "avistack-bench-";
    std::error_code ec;
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        size_t dash = name.find('-', prefix.size());
        if (dash == std::string::npos || dash == prefix.size()) continue;
        std::string digits = name.substr(prefix.size(), dash - prefix.size());
        // At most nine digits keeps std::stol from throwing and the number within a 32-bit pid_t.
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) continue;
        struct stat st;
        // lstat does not follow links, so a symbolic link with a matching name is passed over, as
        // is another user's folder.
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
            continue;
        pid_t pid = static_cast<pid_t>(std::stol(digits));
        // Signal 0 only tests whether the process exists. Any error but ESRCH, such as EPERM for
        // another user's process, keeps the folder.
        if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) {
            std::error_code ignored;
            fs::remove_all(it->path(), ignored);
        }
    }
}

bool ModuleCopies::open(std::string& error) {
    const char* tmp    = std::getenv("TMPDIR");
    std::string parent = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    remove_stale_folders(parent);
    std::string pattern = parent + "/avistack-bench-" + std::to_string(::getpid()) + "-XXXXXX";
    // mkdtemp overwrites the six X characters in place, so it needs a writable, NUL-terminated
    // buffer.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) {
        error = "cannot make a folder for the module's copies (" + pattern + "): " + std::strerror(errno);
        return false;
    }
    folder_ = buf.data();
    return true;
}

ModuleCopies::~ModuleCopies() {
    if (folder_.empty()) return;
    std::error_code ec;
    fs::remove_all(folder_, ec);
}

bool ModuleCopies::copy(const std::string& source, const std::string& original, std::string& copy_path,
                        FileSignature& copied, std::string& error) {
    std::vector<char> bytes;
    if (!read_module_file(source, bytes, copied, error)) return false;
    fs::path folder = fs::path(folder_) / std::to_string(++next_);
    fs::path file   = folder / fs::path(source).filename();
    std::error_code ec;
    // Made absolute because a relative link target would be resolved from the copy's folder.
    fs::path resources = fs::absolute(fs::path(original), ec).parent_path() / "resources";
    if (!ec) fs::create_directory(folder, ec);
    if (!ec) fs::create_symlink(resources, folder / "resources", ec);
    if (ec) {
        // The message is built first, since remove_all reuses ec.
        error = "cannot make a copy of " + source + " in " + folder.string() + ": " + ec.message();
        fs::remove_all(folder, ec);
        return false;
    }
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the stream, so a late write failure shows in the check below.
    out.close();
    if (!out) {
        error = "cannot write a copy of " + source + " to " + file.string();
        fs::remove_all(folder, ec);
        return false;
    }
    copy_path = file.string();
    return true;
}

void ModuleCopies::remove(const std::string& copy_path) {
    fs::path folder = fs::path(copy_path).parent_path();
    // Only a direct subfolder of this object's folder is deleted; other paths are ignored.
    if (folder_.empty() || folder.parent_path() != fs::path(folder_)) return;
    std::error_code ec;
    fs::remove_all(folder, ec);
}

std::string ModuleCopies::as_original(const std::string& message, const std::string& copy_path,
                                      const std::string& source) const {
    // Without a copy there is nothing to rename (and no folder: "." would
    // otherwise stand for every dot of the message).
    if (copy_path.empty()) return message;
    std::string out = message;
    // The full path is replaced while still intact; the second pass catches other mentions of the
    // folder.
    replace_all(out, copy_path, source);
    replace_all(out, folder_of(copy_path), folder_of(source));
    return out;
}

} // namespace sim
