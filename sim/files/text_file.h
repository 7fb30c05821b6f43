// Reading a whole file that comes from outside: a regular file only (never a
// FIFO or a device, which could block or never end) of at most a given size.
#pragma once

#include <cstddef>
#include <string>

namespace sim {

// what names the kind of file in messages: "cannot open scenario PATH".
bool read_text_file(const std::string& path, size_t max_bytes, const char* what, std::string& text,
                    std::string& error);

} // namespace sim
