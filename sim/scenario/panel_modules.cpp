#include "sim/scenario/panel_modules.h"

#include "sim/render/panel_config.h"
#include "sim/scenario/json_text.h"

#include <dirent.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace sim {

using nlohmann::json;

namespace {

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A file name as it compares with an ASCII module name without regard to
// case, over Unicode too: the two letters beyond ASCII that fold into it (the
// Kelvin sign to k, the long s to s) fold, every other one stays itself and
// can match no ASCII name.
std::string folded(const std::string& name) {
    static const std::pair<const char*, char> into_ascii[] = {{"\xE2\x84\xAA", 'k'}, {"\xC5\xBF", 's'}};
    std::string out;
    for (size_t i = 0; i < name.size();) {
        bool replaced = false;
        for (const auto& [letter, ascii] : into_ascii) {
            const size_t n = std::strlen(letter);
            if (name.compare(i, n, letter) == 0) {
                out += ascii;
                i += n;
                replaced = true;
                break;
            }
        }
        if (!replaced) out += name[i++];
    }
    return lower(out);
}

// Why a module name from a panel line cannot name a file of the folder, or empty.
std::string name_refusal(const std::string& name) {
    std::string quoted = shown(json(name));
    if (name.empty()) return "the module name is empty";
    if (name.size() > kMaxModuleNameBytes)
        return "the module name " + quoted + " is longer than " + std::to_string(kMaxModuleNameBytes) +
               " bytes";
    for (char c : name) {
        auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\') return "the module name " + quoted + " holds a path separator";
        if (u == 0) return "the module name " + quoted + " holds a NUL byte";
        if (u < 0x20 || u == 0x7f) return "the module name " + quoted + " holds a control byte";
        if (u >= 0x80)
            return "the module name " + quoted +
                   " holds letters beyond ASCII, which the bench does not match without regard to case; "
                   "name the module in ASCII";
    }
    if (name.find("..") != std::string::npos) return "the module name " + quoted + " holds \"..\"";
    return "";
}

// Whether the file, followed through its links, lies in the folder: a link
// there that points elsewhere would run a module from outside it. False with
// the reason.
bool inside_folder(const std::string& dir, const std::string& path, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path folder = fs::canonical(dir, ec);
    const fs::path target = ec ? fs::path() : fs::canonical(path, ec);
    if (ec) {
        error = "cannot follow " + path + ": " + ec.message();
        return false;
    }
    if (target.parent_path() != folder) {
        error = "module " + path + " is a link to " + target.string() + ", outside the gauges folder " + dir;
        return false;
    }
    return true;
}

} // namespace

bool find_panel_module(const std::string& dir, const std::string& name, std::string& path,
                       std::string& error) {
    std::string refusal = name_refusal(name);
    if (!refusal.empty()) {
        error = refusal;
        return false;
    }
    std::string bare = bare_module_name(name);
    if (bare.empty() || bare == ".dll") {
        error = "the module name " + shown(json(name)) + " is only an extension";
        return false;
    }
    // In the order they are taken when a folder holds more than one.
    const std::string wanted[] = {bare + ".dll", "lib" + bare + ".so", bare + ".so"};
    DIR* folder                = opendir(dir.c_str());
    if (folder == nullptr) {
        error = "cannot read the gauges folder " + dir + ": " + std::strerror(errno);
        return false;
    }
    std::vector<std::string> found[3];
    while (dirent* entry = readdir(folder)) {
        std::string low = folded(entry->d_name);
        for (size_t k = 0; k < 3; ++k)
            if (low == wanted[k]) found[k].push_back(entry->d_name);
    }
    closedir(folder);
    for (const std::vector<std::string>& files : found) {
        if (files.empty()) continue;
        if (files.size() > 1) {
            error = "module " + shown(json(name)) + " matches both " + files[0] + " and " + files[1] +
                    " in " + dir + ", which differ only in case";
            return false;
        }
        path = dir + "/" + files.front();
        return inside_folder(dir, path, error);
    }
    error = "module " + shown(json(name)) + " is not in " + dir + " (looked for " + wanted[0] + ", " +
            wanted[1] + " and " + wanted[2] + " in any case)";
    return false;
}

} // namespace sim
