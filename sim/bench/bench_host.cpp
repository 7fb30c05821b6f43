/*
 * Sets several values through a host's one-value calls, and picks the host for a module file. A
 * refused token batch is undone from values read beforehand; variables have no such undoing. The
 * file's name decides the host first, its opening bytes only after that.
 */
#include "sim/bench/bench_host.h"

#include "sim/bench/bench_native.h"
#include "sim/bench/bench_wine.h"
#include "sim/host/tokens.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace sim {

bool BenchHost::set_tokens(const std::vector<std::pair<int, double>>& values, std::string& error) {
    // Bcd tokens are saved as raw words, the others as doubles, so each returns through the
    // matching setter. Reading all before setting any lets an id named twice regain its value from
    // before the batch.
    std::vector<std::pair<int, uint32_t>> words;
    std::vector<std::pair<int, double>> floats;
    for (const auto& v : values) {
        const TokenInfo* t = find_token(v.first);
        if (t != nullptr && t->kind == TokenKind::Bcd)
            words.emplace_back(v.first, token_word(v.first));
        else
            floats.emplace_back(v.first, token(v.first));
    }
    for (const auto& v : values) {
        if (set_token(v.first, v.second, error)) continue;
        // Keeps the restoring calls from overwriting the refusal's message in error.
        std::string ignored;
        for (const auto& w : words)
            set_token_word(w.first, w.second, ignored);
        for (const auto& f : floats)
            set_token(f.first, f.second, ignored);
        return false;
    }
    return true;
}

void BenchHost::set_vars(const std::vector<std::pair<std::string, double>>& values) {
    for (const auto& v : values)
        set_var(v.first, v.second);
}

void BenchHost::set_sim_vars(const std::vector<std::pair<std::string, double>>& values) {
    for (const auto& v : values)
        set_sim_var(v.first, v.second);
}

bool is_windows_module(const std::string& path) {
    const std::string dll = ".dll";
    // The size test comes first so that a path under four characters is never stepped back past
    // its start.
    bool named            = path.size() >= dll.size() &&
                 std::equal(dll.begin(), dll.end(), path.end() - dll.size(),
                            [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
    if (named) return true;
    std::ifstream in(path, std::ios::binary);
    char magic[2] = {0, 0};
    in.read(magic, sizeof magic);
    // An unopenable or one-byte file reads fewer than two bytes, so it goes to the native host.
    return in.gcount() == 2 && magic[0] == 'M' && magic[1] == 'Z';
}

std::unique_ptr<BenchHost> open_bench_host(const std::string& path, const std::string& original,
                                           const std::string& font, std::string& error) {
    if (is_windows_module(path)) return open_wine_host(path, original, font, error);
    return open_native_host(path, font, error);
}

} // namespace sim
