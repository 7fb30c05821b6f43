// Runs avistack-sim as a user would, with its input from a file, and keeps
// its exit status and what it printed on each stream.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace avistack_test {

struct SimRun {
    int status = -1; // the exit status, -1 for a run a signal ended
    std::string out, err;
};

inline std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// avistack-sim with the arguments (quoted as the caller needs), its input
// from `input`; its files in dir.
inline SimRun run_sim(const std::filesystem::path& dir, const std::string& args,
                      const std::string& input = "") {
    std::ofstream(dir / "in") << input;
    const std::string command = std::string("'") + AVISTACK_SIM_PATH + "' " + args + " <'" +
                                (dir / "in").string() + "' >'" + (dir / "out").string() + "' 2>'" +
                                (dir / "err").string() + "'";
    SimRun r;
    int raw  = std::system(command.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out    = file_text(dir / "out");
    r.err    = file_text(dir / "err");
    return r;
}

} // namespace avistack_test
