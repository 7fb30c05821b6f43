/*
 * Carries bytes from a caller to a finished file. OutputFile::open() vets the final name, creates
 * a temporary file beside it and hands its descriptor to the FileBuffer, which passes on what is
 * written to the stream in blocks. A write error stays in the buffer until commit() closes it,
 * vets the name again and renames. A temporary name that is not empty marks a file in progress,
 * which discard() removes. System calls that differ on Windows sit in small helpers above these
 * classes.
 */
#include "sim/files/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace sim {

namespace fs = std::filesystem;

namespace {

// A file name may have 255 bytes; the rest is left for the temporary suffix.
constexpr size_t kMaxRenderName    = 200;
constexpr char kRenderSuffix[]     = ".png";
constexpr char kPngSignature[]     = "\x89PNG\r\n\x1a\n";
// The literal's closing NUL is no part of the signature: 9 bytes less 1 leaves 8.
constexpr size_t kPngSignatureSize = sizeof kPngSignature - 1;
// Bytes below this are control characters, which Windows refuses in names.
constexpr unsigned char kFirstPrintable = 0x20;

std::string upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Windows opens a device for these names whatever follows the first dot.
bool is_device_name(const std::string& name) {
    // Without a dot, find gives npos and the whole name is the stem. "nul.tar.png" gives "nul",
    // and "Con .png" gives "Con ", which the loop below trims before the comparison in capitals.
    std::string stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    stem = upper(stem);
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (stem == device) return true;
    // One digit exactly: "com1.png" is caught, while "com10.png" has a stem of five characters and
    // passes.
    if (stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
        std::isdigit(static_cast<unsigned char>(stem[3])))
        return true;
    // COM and LPT with a superscript 1, 2 or 3 (U+00B9, U+00B2, U+00B3 in UTF-8).
    if (stem.size() == 5 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
        stem[3] == '\xC2' && (stem[4] == '\xB9' || stem[4] == '\xB2' || stem[4] == '\xB3'))
        return true;
    return false;
}

// Makes a refused name fit for a message: a line feed becomes the four characters \x0a. The loop
// reads unsigned bytes, since as negative chars the UTF-8 bytes from 0x80 up would count as
// control characters.
std::string printable(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        if (c < kFirstPrintable) {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Code 0 means that no reason is known and adds nothing, so the message ends after the path.
std::string system_message(int code) {
    return code != 0 ? std::string(": ") + strerror(code) : std::string();
}

// A file shorter than the signature, or one that cannot be read, fails the count and is not taken
// for a PNG.
bool starts_with_png_signature(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char head[kPngSignatureSize] = {};
    in.read(head, sizeof head);
    return in.gcount() == static_cast<std::streamsize>(sizeof head) &&
           std::equal(head, head + sizeof head, kPngSignature);
}

// What lies under the final name, if `replace` allows it to go: empty for yes.
std::string refusal(const std::string& path, Replace replace) {
    std::error_code ec;
    // The link itself is examined, not its target, so a symbolic link is refused even when it
    // leads to a regular file.
    fs::file_status status = fs::symlink_status(path, ec);
    if (ec || status.type() == fs::file_type::not_found) return "";
    // The type comes before the signature: opening a FIFO to read its first bytes could block.
    if (status.type() != fs::file_type::regular)
        return path + ": it exists and is not a regular file; it is left alone";
    if (replace == Replace::Png && !starts_with_png_signature(path))
        return path + ": it exists and is not a PNG image; it is left alone";
    return "";
}

int process_id() {
#if defined(_WIN32)
    return static_cast<int>(GetCurrentProcessId());
#else
    return static_cast<int>(getpid());
#endif
}

// Creates `path` for writing if nothing has that name yet: -1 with errno set otherwise.
int create_exclusively(const std::string& path) {
#if defined(_WIN32)
    return _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    constexpr mode_t kNewFileMode = 0666; // less the umask
    // O_CLOEXEC keeps the descriptor from programs this process starts.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
#endif
}

// May take fewer bytes than asked; drain() calls again for the rest.
long write_some(int fd, const char* data, size_t size) {
#if defined(_WIN32)
    // _write takes an unsigned count and returns an int, so one call is held to a size that fits
    // both.
    constexpr size_t kMaxWrite = 1u << 30;
    return _write(fd, data, static_cast<unsigned>(std::min(size, kMaxWrite)));
#else
    return static_cast<long>(::write(fd, data, size));
#endif
}

int close_file(int fd) {
#if defined(_WIN32)
    return _close(fd);
#else
    return ::close(fd);
#endif
}

bool replace_file(const std::string& from, const std::string& to, int& code) {
#if defined(_WIN32)
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    // MoveFileExA does not report through errno, so one fixed code stands for every failure here.
    code = EACCES;
    return false;
#else
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    code = errno;
    return false;
#endif
}

} // namespace

bool check_render_name(const std::string& name, std::string& error) {
    auto refuse = [&](const std::string& why) {
        error = "render file \"" + printable(name) + "\" " + why;
        return false;
    };
    const size_t suffix = sizeof kRenderSuffix - 1;
    // The <= also refuses ".png" itself, which has nothing before the suffix.
    if (name.size() <= suffix || name.compare(name.size() - suffix, suffix, kRenderSuffix) != 0)
        return refuse("must be a name ending in .png");
    if (name.size() > kMaxRenderName)
        return refuse("is longer than " + std::to_string(kMaxRenderName) + " bytes");
    for (unsigned char c : name)
        if (c < kFirstPrintable) return refuse("holds a control character");
    // Two dots are refused anywhere, so "a..b.png" fails as well as "../b.png".
    if (name.find_first_of("/\\") != std::string::npos || name.find("..") != std::string::npos)
        return refuse("must be a plain name inside the output folder");
    if (name.find_first_of("<>:\"|?*") != std::string::npos)
        return refuse("holds a character Windows does not allow in file names (< > : \" | ? *)");
    if (is_device_name(name)) return refuse("is a Windows device name");
    return true;
}

FileBuffer::~FileBuffer() {
    close();
}

// Takes over the descriptor, which close() or the destructor will close. The error is reset only
// after the previous file is closed, so the old result does not pass to the new file.
void FileBuffer::attach(int fd) {
    close();
    fd_    = fd;
    error_ = 0;
    setp(buffer_, buffer_ + kSize);
}

// Writes out everything between pbase and pptr, going on after partial writes. Once error_ is set
// the loop is skipped, so later calls fail without touching the file.
bool FileBuffer::drain() {
    const char* at = pbase();
    size_t left    = static_cast<size_t>(pptr() - pbase());
    while (left > 0 && error_ == 0) {
        long n = write_some(fd_, at, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno; EIO stands in, and the loop ends instead of
            // spinning.
            error_ = n < 0 ? errno : EIO;
            break;
        }
        at += n;
        left -= static_cast<size_t>(n);
    }
    // After an error the bytes go nowhere, so that a long run does not pile them up.
    setp(buffer_, buffer_ + kSize);
    return error_ == 0;
}

// The stream calls this when the put area is full. After a successful drain the area is empty, so
// there is room for c; an eof as c asks for the drain alone, and not_eof turns it into a value
// that means success.
int FileBuffer::overflow(int c) {
    if (fd_ < 0 || !drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int FileBuffer::sync() {
    return fd_ >= 0 && drain() ? 0 : -1;
}

// May be called again: with no descriptor left it repeats the result of the last close.
bool FileBuffer::close() {
    if (fd_ < 0) return error_ == 0;
    drain();
    // The descriptor is given up even when the drain failed, and an earlier write error outranks
    // the one from closing.
    if (close_file(fd_) != 0 && error_ == 0) error_ = errno;
    fd_ = -1;
    // With no put area the next character goes to overflow(), which refuses it because fd_ is -1.
    setp(nullptr, nullptr);
    return error_ == 0;
}

OutputFile::~OutputFile() {
    discard();
}

void OutputFile::discard() {
    if (temporary_.empty()) return;
    // Closed before the removal, since Windows does not normally delete a file that is open.
    buffer_.close();
    std::remove(temporary_.c_str());
    temporary_.clear();
}

bool OutputFile::open(const std::string& path, Replace replace, std::string& error) {
    discard();
    if (std::string why = refusal(path, replace); !why.empty()) {
        error = "cannot write " + why;
        return false;
    }
    static std::atomic<unsigned> counter{0};
    // The process id separates programs and the counter separates files within one:
    // "a.png.4242-1.tmp". Staying in the same folder lets the rename work within one file system.
    std::string name = path + "." + std::to_string(process_id()) + "-" + std::to_string(++counter) + ".tmp";
    int fd           = create_exclusively(name);
    if (fd < 0) {
        error = "cannot write " + path + system_message(errno);
        return false;
    }
    temporary_ = name;
    path_      = path;
    replace_   = replace;
    buffer_.attach(fd);
    // Error bits left from an earlier file would make the stream drop all new output.
    out_.clear();
    return true;
}

bool OutputFile::commit(std::string& error) {
    if (temporary_.empty()) {
        error = "cannot write " + path_ + ": it was not opened";
        return false;
    }
    if (!buffer_.close()) {
        int code = buffer_.error();
        discard();
        error = "cannot write " + path_ + system_message(code);
        return false;
    }
    // Checked again: something may have taken the name while the file was written.
    if (std::string why = refusal(path_, replace_); !why.empty()) {
        discard();
        error = "cannot write " + why;
        return false;
    }
    int code = 0;
    if (!replace_file(temporary_, path_, code)) {
        discard();
        error = "cannot write " + path_ + system_message(code);
        return false;
    }
    // The temporary name is gone after the rename; clearing it leaves the destructor nothing to
    // remove.
    temporary_.clear();
    return true;
}

bool write_file(const std::string& path, const void* data, size_t size, Replace replace, std::string& error) {
    OutputFile file;
    if (!file.open(path, replace, error)) return false;
    // The stream is not tested here: a failed write stays in the buffer and makes commit() fail.
    file.stream().write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return file.commit(error);
}

std::string shown_path(const std::string& folder, const std::string& file) {
    return (std::filesystem::path(folder) / file).make_preferred().string();
}

bool flushed(std::ostream& out, const std::string& what, std::string& error) {
    // Cleared so that an old errno is not given as the reason. If the output was lost earlier, the
    // flush does nothing and the message carries no reason.
    errno = 0;
    out.flush();
    if (out.good()) return true;
    error = "cannot write " + what + system_message(errno);
    return false;
}

} // namespace sim
