#include "sim/bench/bench_host.h"

#include "sim/bench/bench_native.h"
#include "sim/bench/bench_wine.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace sim {

bool is_windows_module(const std::string& path) {
    const std::string dll = ".dll";
    bool named            = path.size() >= dll.size() &&
                 std::equal(dll.begin(), dll.end(), path.end() - dll.size(),
                            [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
    if (named) return true;
    std::ifstream in(path, std::ios::binary);
    char magic[2] = {0, 0};
    in.read(magic, sizeof magic);
    return in.gcount() == 2 && magic[0] == 'M' && magic[1] == 'Z';
}

std::unique_ptr<BenchHost> open_bench_host(const std::string& path, const std::string& original,
                                           const std::string& font, std::string& error) {
    if (is_windows_module(path)) return open_wine_host(path, original, font, error);
    return open_native_host(path, font, error);
}

} // namespace sim
