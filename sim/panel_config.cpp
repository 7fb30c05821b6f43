/*
 * Reads a panel layout in INI style into a PanelConfig: windows, the gauges placed in them, and a
 * list of numbered complaints about lines it could not use. load_panel_config reads the file and
 * hands the text to parse_panel_config, which walks it line by line while a pointer to the current
 * window says where keys belong. A malformed line is recorded and passed over rather than ending
 * the parse. Titles are gathered on the side and joined to their windows at the end, so their
 * section may stand anywhere. Module names are compared without regard to case or a .dll ending.
 */
#include "sim/panel_config.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <map>
#include <sstream>

namespace sim {

static std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    size_t e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

static std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The whole trimmed text must be one number that fits an int: "12px" fails because from_chars
// stops early, and "+5" because it takes no plus sign.
static bool to_int(const std::string& text, int& out) {
    std::string t = trim(text);
    auto r        = std::from_chars(t.data(), t.data() + t.size(), out);
    return !t.empty() && r.ec == std::errc() && r.ptr == t.data() + t.size();
}

static std::vector<std::string> split(const std::string& s, char by) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, by))
        parts.push_back(trim(part));
    // getline yields nothing after a final separator, so the empty field is added here: "1,2,"
    // gives three parts. An empty string gives none.
    if (!s.empty() && s.back() == by) parts.push_back("");
    return parts;
}

// The name without a .dll, in lower case.
static std::string bare_module_name(const std::string& module_name) {
    std::string m = lower(trim(module_name));
    if (m.size() > 4 && m.compare(m.size() - 4, 4, ".dll") == 0) m.resize(m.size() - 4);
    return m;
}

bool is_this_module(const std::string& module_name) {
    return bare_module_name(module_name) == "avistack";
}

std::string module_name_of_file(const std::string& path) {
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is
    // taken as the name.
    std::string name = path.substr(path.find_last_of("/\\") + 1);
    std::string low  = lower(name);
    for (const char* extension : {".dll", ".so"}) {
        size_t n = std::char_traits<char>::length(extension);
        if (low.size() > n && low.compare(low.size() - n, n, extension) == 0) {
            name.resize(name.size() - n);
            // Only the .so ending (n is 3) also loses a lib prefix: libfoo.so becomes foo, while
            // lib.so stays lib because nothing would be left of it.
            if (n == 3 && low.compare(0, 3, "lib") == 0 && name.size() > 3) name.erase(0, 3);
            break;
        }
    }
    return name;
}

bool names_module(const std::string& module_name, const std::string& file_module) {
    return is_this_module(module_name) ||
           (!file_module.empty() && bare_module_name(module_name) == bare_module_name(file_module));
}

PanelConfig parse_panel_config(const std::string& text) {
    PanelConfig config;
    std::map<std::string, std::string> titles; // lower-case section -> title
    std::istringstream in(text);
    std::string raw, section;
    PanelWindow* window = nullptr;
    int line_number     = 0;
    auto problem = [&](const std::string& message) { config.problems.push_back({line_number, message}); };
    while (std::getline(in, raw)) {
        ++line_number;
        std::string line = raw;
        size_t comment   = line.find("//");
        if (comment != std::string::npos) line.resize(comment);
        // A // cuts the line wherever it stands, even inside a value, but a semicolon counts only
        // in the first column, which is why this test comes before the trim.
        if (!line.empty() && line[0] == ';') line.clear();
        line = trim(line);
        if (line.empty()) continue;
        if (line.front() == '[') {
            if (line.back() != ']') {
                problem("a section header must end with ]: " + line);
                continue;
            }
            section = trim(line.substr(1, line.size() - 2));
            window  = nullptr;
            if (lower(section).rfind("window", 0) == 0 && lower(section) != "window titles") {
                config.windows.push_back({section, section, 0, 0, {}});
                // The pointer is taken anew after each push_back, because growth of the vector can
                // move the windows and leave an older pointer dangling.
                window = &config.windows.back();
            }
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            problem("expected key=value: " + line);
            continue;
        }
        std::string key = lower(trim(line.substr(0, eq))), value = trim(line.substr(eq + 1));
        if (lower(section) == "window titles") {
            titles[key] = value;
            continue;
        }
        if (window == nullptr) continue; // other sections are not about placement
        if (key == "size_mm") {
            std::vector<std::string> v = split(value, ',');
            if (v.size() != 2 || !to_int(v[0], window->width) || !to_int(v[1], window->height) ||
                window->width <= 0 || window->height <= 0)
                problem("size_mm takes a width and a height: " + value);
        } else if (key.rfind("gauge", 0) == 0) {
            std::vector<std::string> v = split(value, ',');
            PanelGauge g;
            g.line      = line_number;
            // An empty value splits into no parts at all, so v[0] may be read only after the empty
            // test.
            size_t bang = v.empty() ? std::string::npos : v[0].find('!');
            if (bang == std::string::npos || bang == 0 || bang + 1 == v[0].size()) {
                problem("a gauge is module!name, x, y, width: " + value);
                continue;
            }
            g.module = trim(v[0].substr(0, bang));
            g.gauge  = trim(v[0].substr(bang + 1));
            // Three to five fields are accepted. A width or height left out keeps the value
            // PanelGauge starts with, but one left blank after a comma, as in "m!g, 1, 2,", is an
            // error.
            if (v.size() < 3 || v.size() > 5 || !to_int(v[1], g.x) || !to_int(v[2], g.y) ||
                (v.size() >= 4 && !to_int(v[3], g.width)) || (v.size() == 5 && !to_int(v[4], g.height)) ||
                g.width < 0 || g.height < 0) {
                problem("a gauge is module!name, x, y, width: " + value);
                continue;
            }
            window->gauges.push_back(g);
        }
    }
    for (PanelWindow& w : config.windows) {
        auto t = titles.find(lower(w.section));
        if (t != titles.end()) w.title = t->second;
    }
    return config;
}

bool load_panel_config(const std::string& path, PanelConfig& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open panel configuration " + path;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    // Lines with mistakes do not make the load fail; they are in out.problems for the caller to
    // look at. When the file cannot be opened, out is left as it was.
    out = parse_panel_config(text.str());
    return true;
}

} // namespace sim
