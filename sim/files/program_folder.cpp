/*
 * Asks the system for the path of the running executable and returns its parent folder,
 * independent of the working directory.
 */
#include "sim/files/program_folder.h"

#include <filesystem>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace sim {

namespace fs = std::filesystem;

std::string program_folder() {
#if defined(_WIN32)
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return fs::path(std::string(path, n)).parent_path().string();
#else
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    // Without a readable /proc link, the current folder stands in.
    return ec ? std::string(".") : self.parent_path().string();
#endif
}

} // namespace sim
