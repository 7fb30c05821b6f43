/*
 * Reads a panel configuration from bytes into windows of gauges, carrying on past mistakes and
 * listing them as problems. load_panel_config fetches the bytes; parse_panel_config turns them
 * into UTF-8, cuts them into lines and walks these once, with the current section and window as
 * its state. Titles and bounds are settled after that walk, because a title may stand before or
 * after its window, and size_mm after the gauges it bounds. Windows and titles meet through
 * window_key, so [Window4] and Window04 are the same one. The module name helpers tell
 * place_window whether a gauge line belongs to this module.
 */
#include "sim/render/panel_config.h"

#include "sim/files/whole_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <sstream>

namespace sim {

static std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    size_t e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

static std::string lower(std::string s) {
    // The cast keeps bytes from 0x80 up, as UTF-8 text has, from reaching tolower as negative
    // values, which it does not accept.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A whole number from low to kMaxPanelUnits.
static bool to_int(const std::string& text, int& out, int low) {
    std::string t = trim(text);
    int v         = 0;
    auto r        = std::from_chars(t.data(), t.data() + t.size(), v);
    // from_chars stops at the first character it cannot use, so the end pointer is what refuses
    // "12px"; a number too large for int comes back as an error. On a refusal out is left as it
    // was.
    if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size() || v < low || v > kMaxPanelUnits)
        return false;
    out = v;
    return true;
}

static std::string units_range(int low) {
    return " (whole numbers from " + std::to_string(low) + " to " + std::to_string(kMaxPanelUnits) + ")";
}

static std::vector<std::string> split(const std::string& s, char by) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, by))
        parts.push_back(trim(part));
    // getline yields nothing after a final separator, so "10,20," needs its empty third part
    // added; without it a stray comma would pass unnoticed. An empty text gives no parts at all.
    if (!s.empty() && s.back() == by) parts.push_back("");
    return parts;
}

std::string bare_module_name(const std::string& module_name) {
    std::string m = lower(trim(module_name));
    if (m.size() > 4 && m.compare(m.size() - 4, 4, ".dll") == 0) m.resize(m.size() - 4);
    return m;
}

bool is_this_module(const std::string& module_name) {
    return bare_module_name(module_name) == "avistack";
}

std::string module_name_of_file(const std::string& path) {
    std::string name = path.substr(path.find_last_of("/\\") + 1);
    std::string low  = lower(name);
    for (const char* extension : {".dll", ".so"}) {
        size_t n = std::char_traits<char>::length(extension);
        if (low.size() > n && low.compare(low.size() - n, n, extension) == 0) {
            name.resize(name.size() - n);
            // The lib prefix is dropped after .so alone, the extension of length 3: libgauges.so
            // gives gauges, libgauges.dll keeps libgauges, and lib.so keeps lib.
            if (n == 3 && low.compare(0, 3, "lib") == 0 && name.size() > 3) name.erase(0, 3);
            break;
        }
    }
    return name;
}

bool names_module(const std::string& module_name, const std::string& file_module) {
    // An empty file_module is skipped, or a blank module name would match it.
    return is_this_module(module_name) ||
           (!file_module.empty() && bare_module_name(module_name) == bare_module_name(file_module));
}

namespace {

// Four digits at most, so that from_chars in window_number cannot overflow an int.
constexpr size_t kMaxWindowDigits        = 4;
constexpr uint32_t kReplacementCharacter = 0xFFFD;

void append_utf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// UTF-16 after its byte-order mark, as UTF-8; what does not pair up becomes
// U+FFFD and one problem for the file.
std::string utf16_as_utf8(const std::string& bytes, bool big_endian, std::vector<PanelProblem>& problems) {
    std::string out;
    bool broken = bytes.size() % 2 != 0;
    auto unit   = [&](size_t i) {
        auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return big_endian ? uint32_t(a << 8 | b) : uint32_t(b << 8 | a);
    };
    // Starts behind the two-byte mark. An odd last byte is not read as a unit and counts as broken
    // instead.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        uint32_t c = unit(i);
        // The length is tested before unit reads the next two bytes. A high half joins the low
        // half behind it: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600, and the extra step
        // then passes over the low half.
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 &&
            unit(i + 2) < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            i += 2;
        } else if (c >= 0xD800 && c < 0xE000) {
            c      = kReplacementCharacter;
            broken = true;
        }
        append_utf8(out, c);
    }
    if (broken) problems.push_back({0, "the file's UTF-16 text is cut short or holds unpaired surrogates"});
    return out;
}

// The file's text as UTF-8, without a byte-order mark.
std::string panel_text(const std::string& bytes, std::vector<PanelProblem>& problems) {
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return bytes.substr(3);
    if (bytes.compare(0, 2, "\xFF\xFE") == 0) return utf16_as_utf8(bytes, false, problems);
    if (bytes.compare(0, 2, "\xFE\xFF") == 0) return utf16_as_utf8(bytes, true, problems);
    return bytes;
}

// The lines of a text whose lines end in CR LF, LF or CR.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find_first_of("\r\n", from);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(from, end - from));
        // CR LF counts as one ending, which keeps the line numbers of the problems right. At the
        // end of the text from moves past its size and the loop stops, so a final line ending adds
        // no empty line.
        from = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

// The number of a "WindowNN" name (a section or a title key), or kNoWindowNumber.
int window_number(const std::string& name) {
    std::string low          = lower(trim(name));
    const std::string prefix = "window";
    std::string digits       = low.rfind(prefix, 0) == 0 ? low.substr(prefix.size()) : "";
    int n                    = kNoWindowNumber;
    // Turns away [Window Titles] and names such as Window4b, which window_key then matches by
    // their text.
    if (digits.empty() || digits.size() > kMaxWindowDigits ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return kNoWindowNumber;
    std::from_chars(digits.data(), digits.data() + digits.size(), n);
    return n;
}

// What a window section and a title key are matched by: the number where
// there is one ([Window4] is [Window04]), else the name in lower case.
std::string window_key(const std::string& name) {
    int n = window_number(name);
    return n == kNoWindowNumber ? lower(trim(name)) : "#" + std::to_string(n);
}

std::string line_ref(int line) {
    return "line " + std::to_string(line);
}

struct Title {
    std::string name; // as the file writes its key
    std::string text;
    int line = 0;
};

} // namespace

PanelConfig parse_panel_config(const std::string& bytes) {
    PanelConfig config;
    std::vector<PanelProblem> whole_file;
    std::string text = panel_text(bytes, whole_file);
    std::map<std::string, Title> titles; // by window_key
    bool has_titles = false;
    std::map<std::string, int> windows_seen;
    std::map<std::string, int> gauge_keys; // of the current window: lower-case key -> line
    std::string section;
    // Points into config.windows, whose growth may move the windows, so it is set again after each
    // push_back. It is null where lines belong to no accepted window.
    PanelWindow* window = nullptr;
    int line_number     = 0;
    size_t left_out     = 0;
    auto problem_at     = [&](int line, const std::string& message) {
        if (config.problems.size() < kMaxPanelProblems)
            config.problems.push_back({line, message});
        else
            ++left_out;
    };
    auto problem = [&](const std::string& message) { problem_at(line_number, message); };
    for (const PanelProblem& p : whole_file)
        problem_at(p.line, p.message);
    for (const std::string& raw : lines_of(text)) {
        ++line_number;
        std::string line = raw;
        // A // cuts the line wherever it stands, even inside a value, while a ; marks a comment
        // only in the first column, before trimming.
        size_t comment   = line.find("//");
        if (comment != std::string::npos) line.resize(comment);
        if (!line.empty() && line[0] == ';') line.clear();
        line = trim(line);
        if (line.empty()) continue;
        if (line.front() == '[') {
            if (line.back() != ']') {
                problem("a section header must end with ]: " + line);
                continue;
            }
            section = trim(line.substr(1, line.size() - 2));
            // Cleared before the checks below, so the lines of a repeated or surplus window are
            // skipped and do not land in the one before it. Gauge keys start afresh too, as they
            // may recur in another window.
            window  = nullptr;
            gauge_keys.clear();
            if (lower(section) == "window titles") has_titles = true;
            if (lower(section).rfind("window", 0) == 0 && lower(section) != "window titles") {
                auto seen = windows_seen.find(window_key(section));
                if (seen != windows_seen.end()) {
                    problem("[" + section + "] repeats the window of " + line_ref(seen->second) +
                            "; its lines are left out");
                    continue;
                }
                if (config.windows.size() == kMaxPanelWindows) {
                    problem("more than " + std::to_string(kMaxPanelWindows) + " windows: " + section +
                            " is left out");
                    continue;
                }
                windows_seen[window_key(section)] = line_number;
                // The section name serves as the title until one is found, and a size of 0 by 0
                // means not given.
                config.windows.push_back({section, section, window_number(section), line_number, 0, 0, {}});
                window = &config.windows.back();
            }
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            problem("expected key=value: " + line);
            continue;
        }
        std::string name = trim(line.substr(0, eq));
        std::string key = lower(name), value = trim(line.substr(eq + 1));
        if (lower(section) == "window titles") {
            // insert keeps the first title of a window, so a repeat is reported without replacing
            // it.
            auto [title, added] = titles.insert({window_key(name), {name, value, line_number}});
            if (!added) problem("the title " + name + " repeats " + line_ref(title->second.line));
            continue;
        }
        if (window == nullptr) continue; // other sections are not about placement
        if (key == "size_mm") {
            std::vector<std::string> v = split(value, ',');
            if (v.size() != 2 || !to_int(v[0], window->width, 1) || !to_int(v[1], window->height, 1))
                problem("size_mm takes a width and a height" + units_range(1) + ": " + value);
        } else if (key.rfind("gauge", 0) == 0) {
            std::vector<std::string> v = split(value, ',');
            PanelGauge g;
            g.line      = line_number;
            size_t bang = v.empty() ? std::string::npos : v[0].find('!');
            if (bang == std::string::npos || bang == 0 || bang + 1 == v[0].size()) {
                problem("a gauge is module!name, x, y, width: " + value);
                continue;
            }
            g.module = trim(v[0].substr(0, bang));
            g.gauge  = trim(v[0].substr(bang + 1));
            // The count is tested first, since it guards the indexing behind it. Width and height
            // may be left out; a 0 is accepted too, and lay_out_window then fills in a size.
            if (v.size() < 3 || v.size() > 5 || !to_int(v[1], g.x, -kMaxPanelUnits) ||
                !to_int(v[2], g.y, -kMaxPanelUnits) || (v.size() >= 4 && !to_int(v[3], g.width, 0)) ||
                (v.size() == 5 && !to_int(v[4], g.height, 0))) {
                problem("a gauge is module!name, x, y, width: " + value + "; x and y" +
                        units_range(-kMaxPanelUnits) + ", width and height" + units_range(0));
                continue;
            }
            // The key is taken once the line has parsed, so a malformed line does not block a
            // later one with the same key.
            auto [used, added] = gauge_keys.insert({key, line_number});
            if (!added) {
                problem(name + " repeats the key of " + line_ref(used->second) + " in [" + window->section +
                        "]; this line is left out");
                continue;
            }
            if (window->gauges.size() == kMaxWindowGauges) {
                problem("more than " + std::to_string(kMaxWindowGauges) + " gauges in " + window->section +
                        ": " + value + " is left out");
                continue;
            }
            window->gauges.push_back(g);
        }
    }
    for (PanelWindow& w : config.windows) {
        auto t = titles.find(window_key(w.section));
        if (t != titles.end())
            w.title = t->second.text;
        else if (has_titles)
            problem_at(w.line, "[" + w.section + "] has no title in [Window Titles]");
        if (w.width == 0 || w.height == 0) continue;
        for (const PanelGauge& g : w.gauges) {
            // Reported, yet the gauge stays in the window. In a window 400 wide, x 350 with width
            // 60 ends at 410 and is past. A height of 0 leaves the bottom edge unknown, so the top
            // edge is tested against the window's height instead.
            bool past = g.x < 0 || g.y < 0 || g.x + g.width > w.width ||
                        (g.height > 0 ? g.y + g.height > w.height : g.y >= w.height);
            if (past)
                problem_at(g.line, g.gauge + " at " + std::to_string(g.x) + "," + std::to_string(g.y) + ", " +
                                       std::to_string(g.width) + " wide, reaches past [" + w.section +
                                       "], whose size_mm is " + std::to_string(w.width) + "," +
                                       std::to_string(w.height));
        }
    }
    for (const auto& [key, title] : titles)
        if (windows_seen.count(key) == 0)
            problem_at(title.line,
                       "the title " + title.name + " names no window: there is no [" + title.name + "]");
    // The checks after the walk add problems for earlier lines, so the list is put in line order,
    // with those of one line in the order found. The closing count is added afterwards to stay
    // last, and may take the list one over kMaxPanelProblems.
    std::stable_sort(config.problems.begin(), config.problems.end(),
                     [](const PanelProblem& a, const PanelProblem& b) { return a.line < b.line; });
    if (left_out > 0)
        config.problems.push_back(
            {line_number, std::to_string(left_out) + " more problems are left out of this list"});
    return config;
}

// Returns a pointer into config, valid as long as its windows are left alone. On a miss error
// lists the windows there are, with a title where it differs from the section name.
const PanelWindow* find_panel_window(const PanelConfig& config, int number, std::string& error) {
    for (const PanelWindow& w : config.windows)
        if (w.number == number) return &w;
    std::string listed;
    for (const PanelWindow& w : config.windows)
        listed +=
            (listed.empty() ? "[" : ", [") + w.section + "]" + (w.title != w.section ? " " + w.title : "");
    error = "there is no window " + std::to_string(number) + " ([Window" + (number < 10 ? "0" : "") +
            std::to_string(number) + "]); " +
            (listed.empty() ? std::string("the file has no windows") : "its windows are " + listed);
    return nullptr;
}

std::string panel_problem_line(const std::string& file, const PanelProblem& problem) {
    return file + (problem.line > 0 ? ":" + std::to_string(problem.line) : std::string()) + ": " +
           problem.message;
}

// False is for a file that could not be read, and leaves out untouched; mistakes in the text come
// back in out.problems with true.
bool load_panel_config(const std::string& path, PanelConfig& out, std::string& error) {
    std::string text;
    if (!read_whole_file(path, kMaxPanelBytes, "panel configuration", text, error)) return false;
    out = parse_panel_config(text);
    return true;
}

} // namespace sim
