#include "sim/scenario/panel_modules.h"

#include "sim/render/panel_config.h"
#include "sim/scenario/json_text.h"

#include <dirent.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

namespace sim {

using nlohmann::json;

namespace {

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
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
    }
    if (name.find("..") != std::string::npos) return "the module name " + quoted + " holds \"..\"";
    return "";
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
        std::string low = lower(entry->d_name);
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
        return true;
    }
    error = "module " + shown(json(name)) + " is not in " + dir + " (looked for " + wanted[0] + ", " +
            wanted[1] + " and " + wanted[2] + " in any case)";
    return false;
}

} // namespace sim
