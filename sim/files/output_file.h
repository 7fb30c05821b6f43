// Files the tools write: a name check for render steps, and a writer that
// puts the bytes under a temporary name in the same folder and renames it
// into place, so that the final name only ever holds a whole file.
#pragma once

#include <cstddef>
#include <ostream>
#include <streambuf>
#include <string>

namespace sim {

// True when `name` may name a render step's image: a plain file name ending
// in ".png", without NUL or other control bytes, path separators, "..", the
// characters Windows refuses in names, or a Windows device name (NUL, CON,
// COM1, ... in any case and with any extension). False with a message
// otherwise.
bool check_render_name(const std::string& name, std::string& error);

// What may already lie under the final name.
enum class Replace {
    Png,         // a regular file that begins with the PNG signature
    RegularFile, // any regular file
};

// A stream buffer over a file descriptor that keeps the first write error.
class FileBuffer : public std::streambuf {
  public:
    FileBuffer() = default;
    ~FileBuffer() override;
    FileBuffer(const FileBuffer&)            = delete;
    FileBuffer& operator=(const FileBuffer&) = delete;

    void attach(int fd);
    // Writes what is buffered and closes the file: false when any write or the close failed.
    bool close();
    bool is_open() const { return fd_ >= 0; }
    int error() const { return error_; }

  protected:
    int overflow(int c) override;
    int sync() override;

  private:
    static constexpr size_t kSize = 64 * 1024;
    bool drain();
    int fd_    = -1;
    int error_ = 0;
    char buffer_[kSize];
};

// One file being written. open() makes the temporary file; commit() flushes,
// closes and checks it and renames it to the final name. A file never
// committed is removed when the object goes.
class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&)            = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // False with a message naming the path when the final name holds
    // something `replace` does not allow or the temporary file cannot be made.
    bool open(const std::string& path, Replace replace, std::string& error);
    std::ostream& stream() { return out_; }
    bool commit(std::string& error);
    // Removes the temporary file.
    void discard();

  private:
    std::string path_, temporary_;
    Replace replace_ = Replace::Png;
    FileBuffer buffer_;
    std::ostream out_{&buffer_};
};

// Writes `size` bytes from `data` to `path` through an OutputFile.
bool write_file(const std::string& path, const void* data, size_t size, Replace replace, std::string& error);

// Flushes a stream the tools print on and false with a message naming `what`
// when anything written to it so far was lost.
// A file in a folder as this platform writes paths, to show a user:
// "pictures/a.png", and "pictures\\a.png" on Windows.
std::string shown_path(const std::string& folder, const std::string& file);

bool flushed(std::ostream& out, const std::string& what, std::string& error);

} // namespace sim
