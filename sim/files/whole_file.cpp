/*
 * Reads a regular file into memory under a size cap. The path is checked by type, then by reported
 * size, and only then opened and read in blocks, with the running total checked against the cap
 * again. Failures return false with a message built from what and path.
 */
#include "sim/files/whole_file.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace sim {

// Returns false so that a caller can set the message and fail in one return statement.
static bool too_large(const std::string& path, size_t max_bytes, const char* what, std::string& error) {
    error = std::string(what) + " " + path + " is larger than the " + std::to_string(max_bytes) +
            " bytes allowed";
    return false;
}

bool read_whole_file(const std::string& path, size_t max_bytes, const char* what, std::string& bytes,
                     std::string& error) {
    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    // Tested before ec, because a missing file may set ec too and would then get the general
    // message below.
    if (status.type() == std::filesystem::file_type::not_found) {
        error = std::string("cannot open ") + what + " " + path + ": no such file";
        return false;
    }
    if (ec || !std::filesystem::is_regular_file(status)) {
        error = std::string("cannot open ") + what + " " + path +
                (ec ? ": " + ec.message() : std::string(": not a regular file"));
        return false;
    }
    // Refused unread when it is too large already; the read below still
    // stops at the cap should the file grow meanwhile.
    uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec && size > max_bytes) return too_large(path, max_bytes, what, error);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::string("cannot open ") + what + " " + path;
        return false;
    }
    // Cleared only once the file is open, so the refusals above leave bytes as the caller had it.
    bytes.clear();
    char buffer[65536];
    // The last, short block makes read fail although it delivered bytes; gcount keeps that tail. A
    // file of 70000 bytes arrives as 65536 and then 4464.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.append(buffer, static_cast<size_t>(in.gcount()));
        if (bytes.size() > max_bytes) {
            bytes.clear();
            return too_large(path, max_bytes, what, error);
        }
    }
    if (in.bad()) {
        bytes.clear();
        error = std::string("cannot read ") + what + " " + path;
        return false;
    }
    return true;
}

} // namespace sim
