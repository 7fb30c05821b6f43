/*
 * Turns resource script text into numbered bitmap records, and loads that text along with the
 * headers it includes. The file reader gathers the names from those headers into one map and
 * passes script and map to the parser, which walks the text line by line and stops at the first
 * bad BITMAP line. A failure comes back as false with a message in the caller's error string, to
 * which the file reader adds the script's path. After a failure the output list may still hold
 * records accepted earlier, so it is meaningful only on true.
 */
#include "rc.h"

#include "sim/files/resource_names.h"

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

namespace artgen {

namespace {

constexpr size_t kMaxIdDigits = 5; // 65535

std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a])))
        ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])))
        --b;
    return s.substr(a, b - a);
}

// Splits "ID BITMAP rest" into its three parts; false when the second word is not BITMAP.
bool split_bitmap_line(const std::string& line, std::string& id, std::string& rest) {
    std::istringstream in(line);
    std::string kind;
    if (!(in >> id >> kind) || kind != "BITMAP") return false;
    std::getline(in, rest);
    // Drops the blanks between BITMAP and the file name, so that the caller can expect the opening
    // quote at the front.
    rest = trim(rest);
    return true;
}

bool read_text(const std::string& path, std::string& text, std::string& error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = "cannot open " + path;
        return false;
    }
    std::ostringstream in;
    in << f.rdbuf();
    text = in.str();
    return true;
}

bool all_digits(const std::string& s) {
    bool digits = !s.empty();
    for (char ch : s)
        digits = digits && std::isdigit(static_cast<unsigned char>(ch));
    return digits;
}

} // namespace

// With an empty name map only identifiers written as digits are accepted.
bool parse_rc(const std::string& text, std::vector<RcBitmap>& out, std::string& error) {
    return parse_rc(text, RcNames{}, out, error);
}

bool parse_rc(const std::string& text, const RcNames& names, std::vector<RcBitmap>& out, std::string& error) {
    out.clear();
    std::istringstream in(text);
    std::string raw;
    std::set<int> ids;
    std::set<std::string> paths;
    // The count goes up in the loop header, so skipped lines count too and messages give the
    // script's real line number.
    for (int number = 1; std::getline(in, raw); ++number) {
        const std::string line = trim(raw);
        std::string id, rest;
        if (line.empty() || line.compare(0, 2, "//") == 0 || !split_bitmap_line(line, id, rest)) continue;
        const std::string where = "line " + std::to_string(number) + ": ";
        const auto name         = names.find(id);
        if (name != names.end()) {
            id = name->second;
        } else if (!all_digits(id)) {
            error =
                where + "bitmap identifier '" + id + "' is neither a number nor a name its headers define";
            return false;
        }
        // More digits than any identifier has: out of range, before they reach an int.
        if (id.size() > kMaxIdDigits) {
            error = where + "bitmap identifier " + id + " is out of range";
            return false;
        }
        // Three characters is the least: two quotes around one letter. The next quote after the
        // first must also be the last character, so "a.bmp" followed by another word fails.
        if (rest.size() < 3 || rest.front() != '"' || rest.find('"', 1) != rest.size() - 1) {
            error = where + "expected a quoted file name after BITMAP";
            return false;
        }
        RcBitmap b;
        b.id   = std::stoi(id);
        b.path = rest.substr(1, rest.size() - 2);
        b.line = number;
        // Five digits still let through 0 and 65536 to 99999, so the value is checked as well.
        if (b.id < 1 || b.id > 65535) {
            error = where + "bitmap identifier " + id + " is out of range";
            return false;
        }
        // Compared as numbers, so a name and the number it stands for clash, as do 272 and 0272.
        if (!ids.insert(b.id).second) {
            error = where + "bitmap identifier " + id + " is listed twice";
            return false;
        }
        if (!paths.insert(b.path).second) {
            error = where + "file " + b.path + " is named twice";
            return false;
        }
        out.push_back(b);
    }
    return true;
}

bool read_rc_file(const std::string& path, std::vector<RcBitmap>& out, std::string& error) {
    std::string text;
    if (!read_text(path, text, error)) return false;
    const size_t slash       = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    RcNames names;
    // All headers are read before any line is parsed, so a missing header fails the whole script.
    for (const std::string& file : sim::resource_script_headers(text)) {
        std::string header;
        if (!read_text(folder + "/" + file, header, error)) {
            error = path + ": " + error;
            return false;
        }
        sim::resource_header_names(header, names);
    }
    if (!parse_rc(text, names, out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

} // namespace artgen
