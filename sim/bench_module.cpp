/*
 * Takes private copies of a shared library that may be rebuilt at any moment, and accepts one only
 * when the file held still while it was read and is as long as its ELF headers need. A
 * ModuleCopies first has to open its folder under the temporary directory. After that, copy gives
 * each accepted file a numbered subfolder there, remove drops one of them, and the destructor
 * drops the whole folder. Messages that name a copy are turned back into the user's own path by
 * as_original. File signatures tie this together, since unequal ones mean that the file was
 * changed or replaced.
 */
#include "sim/bench_module.h"

#include <elf.h>
#include <fcntl.h>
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

FileSignature signature_of(const struct stat& st) {
    FileSignature s;
    s.exists      = true;
    s.device      = static_cast<std::uint64_t>(st.st_dev);
    s.inode       = static_cast<std::uint64_t>(st.st_ino);
    s.size        = static_cast<std::uint64_t>(st.st_size);
    // Seconds and nanoseconds become one number, so 2 s and 5 ns give 2000000005, and two writes
    // within the same second can still differ.
    s.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return s;
}

// Whether every part of the file its ELF headers point at lies inside it. A
// library cut short (a build still writing it) may well load, with its last
// pages mapped past the end of the file, and fault when the module runs.
template <class Ehdr, class Phdr, class Shdr> bool whole_elf(const std::vector<char>& bytes) {
    const std::uint64_t size = bytes.size();
    // The length is compared with what is left after the offset because a sum could wrap round in
    // 64 bits. With size 100, offset 90 and length 20, 20 > 10 fails.
    auto within              = [size](std::uint64_t offset, std::uint64_t length) {
        return offset <= size && length <= size - offset;
    };
    if (size < sizeof(Ehdr)) return false;
    Ehdr h;
    std::memcpy(&h, bytes.data(), sizeof h);
    if (h.e_phnum > 0) {
        // An entry smaller than Phdr would let the memcpy below read past the table, so it is
        // refused before the loop.
        if (h.e_phentsize < sizeof(Phdr) || !within(h.e_phoff, std::uint64_t(h.e_phnum) * h.e_phentsize))
            return false;
        for (std::uint64_t i = 0; i < h.e_phnum; ++i) {
            Phdr p;
            std::memcpy(&p, bytes.data() + h.e_phoff + i * h.e_phentsize, sizeof p);
            // The length in the file counts here, not the one in memory: zero-filled data takes up
            // memory but no bytes of the file.
            if (p.p_type == PT_LOAD && !within(p.p_offset, p.p_filesz)) return false;
        }
    }
    return h.e_shnum == 0 || within(h.e_shoff, std::uint64_t(h.e_shnum) * h.e_shentsize);
}

// Only ELF files are measured; anything else is left to the loader to refuse.
bool whole_library(const std::vector<char>& bytes) {
    // The length test comes first, as it also covers the read of bytes[EI_CLASS] below.
    if (bytes.size() < EI_NIDENT || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0) return true;
    if (bytes[EI_CLASS] == ELFCLASS64) return whole_elf<Elf64_Ehdr, Elf64_Phdr, Elf64_Shdr>(bytes);
    if (bytes[EI_CLASS] == ELFCLASS32) return whole_elf<Elf32_Ehdr, Elf32_Phdr, Elf32_Shdr>(bytes);
    return true;
}

std::string folder_of(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    // An empty search text matches at every position, so the loop would not end. The search
    // resumes behind the inserted text, so a replacement that contains the search text is not
    // replaced again.
    if (from.empty()) return;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

// A symbolic link is followed, and a path that cannot be examined gives a default signature rather
// than an error.
FileSignature file_signature(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return FileSignature();
    return signature_of(st);
}

// The folders of benches that are gone: a bench stopped in order removes its
// own, one killed outright leaves it. Their names carry the bench's process.
static void remove_stale_folders(const std::string& parent) {
    const std::string prefix = "avistack-bench-";
    std::error_code ec;
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        // From avistack-bench-4321-AbCdEf this takes 4321; a name without digits closed by a dash
        // is left alone.
        size_t dash = name.find('-', prefix.size());
        if (dash == std::string::npos || dash == prefix.size()) continue;
        std::string digits = name.substr(prefix.size(), dash - prefix.size());
        // Nine digits at most keep the number within a 32-bit pid_t.
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) continue;
        struct stat st;
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
            continue;
        pid_t pid = static_cast<pid_t>(std::stol(digits));
        // Signal 0 delivers nothing and just asks whether the process exists. Only ESRCH proves it
        // gone; EPERM means that it runs under another user, so its folder stays.
        if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) {
            // A separate error code, because ec is part of the loop condition and a failed removal
            // would end the sweep.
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
    // mkdtemp writes the final name over the X characters, so it needs a writable buffer with a
    // terminating zero.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) {
        error = "cannot make a folder for the module's copies (" + pattern + "): " + std::strerror(errno);
        return false;
    }
    // Set only on success, so after a failed open the destructor and remove have nothing to
    // delete.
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
    int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot load module " + source + ": " + std::strerror(errno);
        return false;
    }
    struct stat before = {}, after = {};
    std::vector<char> bytes;
    bool read_ok = ::fstat(fd, &before) == 0 && S_ISREG(before.st_mode);
    if (read_ok) {
        char chunk[1 << 16];
        for (;;) {
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                read_ok = n == 0;
                break;
            }
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
    }
    // The second fstat, on the same descriptor, shows whether the file was written to during the
    // read.
    read_ok = read_ok && ::fstat(fd, &after) == 0;
    ::close(fd);
    if (!read_ok) {
        error = "cannot load module " + source +
                (S_ISREG(before.st_mode) ? ": it cannot be read" : ": it is not a file");
        return false;
    }
    // From here on the caller has the signature even if a later step fails; on the failures above,
    // copied is untouched.
    copied = signature_of(before);
    // The descriptor still sees the old file when a build renames a new one into place, so the
    // path is examined again as well; the inode then differs.
    if (signature_of(after) != copied || file_signature(source) != copied ||
        bytes.size() != static_cast<size_t>(before.st_size)) {
        error = source + " changed while it was read: it is still being written";
        return false;
    }
    if (!whole_library(bytes)) {
        error = source + " is shorter than its headers say (" + std::to_string(bytes.size()) +
                " bytes): it is still being written, or it is damaged";
        return false;
    }
    // The number goes up with every attempt, even a failed one, so a path is not used twice by
    // this object.
    fs::path folder = fs::path(folder_) / std::to_string(++next_);
    fs::path file   = folder / fs::path(source).filename();
    std::error_code ec;
    // The link needs an absolute target, since a relative one would be resolved from the copy's
    // folder. It leads to the folder beside original, which may be elsewhere than source, and need
    // not exist.
    fs::path resources = fs::absolute(fs::path(original), ec).parent_path() / "resources";
    if (!ec) fs::create_directory(folder, ec);
    if (!ec) fs::create_symlink(resources, folder / "resources", ec);
    if (ec) {
        error = "cannot make a copy of " + source + " in " + folder.string() + ": " + ec.message();
        fs::remove_all(folder, ec);
        return false;
    }
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a full disk may show up only here; the stream is tested
    // afterwards for that reason.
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
    // Only a direct subfolder of folder_ is deleted, so a path from elsewhere is ignored. The
    // resources link goes with it, but remove_all does not follow links, so its target stays.
    if (folder_.empty() || folder.parent_path() != fs::path(folder_)) return;
    std::error_code ec;
    fs::remove_all(folder, ec);
}

std::string ModuleCopies::as_original(const std::string& message, const std::string& copy_path,
                                      const std::string& source) const {
    std::string out = message;
    // The full path goes first: were the folder replaced before it, a source given as mod.so would
    // come out as ./mod.so.
    replace_all(out, copy_path, source);
    replace_all(out, folder_of(copy_path), folder_of(source));
    return out;
}

} // namespace sim
