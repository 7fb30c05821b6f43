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
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A whole number from low to kMaxPanelUnits.
static bool to_int(const std::string& text, int& out, int low) {
    std::string t = trim(text);
    int v         = 0;
    auto r        = std::from_chars(t.data(), t.data() + t.size(), v);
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
    size_t left_out     = 0;
    auto problem        = [&](const std::string& message) {
        if (config.problems.size() < kMaxPanelProblems)
            config.problems.push_back({line_number, message});
        else
            ++left_out;
    };
    while (std::getline(in, raw)) {
        ++line_number;
        std::string line = raw;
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
            window  = nullptr;
            if (lower(section).rfind("window", 0) == 0 && lower(section) != "window titles") {
                if (config.windows.size() == kMaxPanelWindows) {
                    problem("more than " + std::to_string(kMaxPanelWindows) + " windows: " + section +
                            " is left out");
                    continue;
                }
                config.windows.push_back({section, section, 0, 0, {}});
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
            if (v.size() < 3 || v.size() > 5 || !to_int(v[1], g.x, -kMaxPanelUnits) ||
                !to_int(v[2], g.y, -kMaxPanelUnits) || (v.size() >= 4 && !to_int(v[3], g.width, 0)) ||
                (v.size() == 5 && !to_int(v[4], g.height, 0))) {
                problem("a gauge is module!name, x, y, width: " + value + "; x and y" +
                        units_range(-kMaxPanelUnits) + ", width and height" + units_range(0));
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
    if (left_out > 0)
        config.problems.push_back(
            {line_number, std::to_string(left_out) + " more problems are left out of this list"});
    for (PanelWindow& w : config.windows) {
        auto t = titles.find(lower(w.section));
        if (t != titles.end()) w.title = t->second;
    }
    return config;
}

bool load_panel_config(const std::string& path, PanelConfig& out, std::string& error) {
    std::string text;
    if (!read_whole_file(path, kMaxPanelBytes, "panel configuration", text, error)) return false;
    out = parse_panel_config(text);
    return true;
}

} // namespace sim
