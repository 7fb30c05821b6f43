// Reading a whole file that comes from outside: a regular file only (never a
// FIFO or a device, which could block or never end) of at most a given size.
// Every whole-file read of the host and its tools goes through here.
#pragma once

#include <cstddef>
#include <string>

namespace sim {

// The file's bytes into bytes. what names the kind of file in messages
// ("cannot open scenario PATH", "font file PATH is larger than ..."); on
// failure bytes holds nothing of the file.
bool read_whole_file(const std::string& path, size_t max_bytes, const char* what, std::string& bytes,
                     std::string& error);

} // namespace sim
