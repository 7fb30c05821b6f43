/*
 * Reads a file in blocks into a string, after checking its type and while counting its size.
 */
#include "sim/files/text_file.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace sim {

bool read_text_file(const std::string& path, size_t max_bytes, const char* what, std::string& text,
                    std::string& error) {
    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::is_regular_file(status)) {
        error = std::string("cannot open ") + what + " " + path +
                (ec ? ": " + ec.message() : std::string(": not a regular file"));
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::string("cannot open ") + what + " " + path;
        return false;
    }
    text.clear();
    char buffer[65536];
    // The last, partly filled block fails the read but still has a count, so it is appended before
    // the loop ends.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<size_t>(in.gcount()));
        // Counting the bytes read also catches a file that grows meanwhile; text exceeds the limit
        // by one block at most.
        if (text.size() > max_bytes) {
            error = std::string(what) + " " + path + " is larger than the " + std::to_string(max_bytes) +
                    " bytes allowed";
            return false;
        }
    }
    // Reaching the end sets only the eof and fail bits; bad means a real read error.
    if (in.bad()) {
        error = std::string("cannot read ") + what + " " + path;
        return false;
    }
    return true;
}

} // namespace sim
