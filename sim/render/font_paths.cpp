#include "sim/files/program_folder.h"
#include "sim/render/render.h"

#include <filesystem>

namespace sim {

namespace fs = std::filesystem;

namespace {

// Folders searched upwards from the program for a build's fonts folder: the
// tests run from folders below the build's root, the host from sim/ in it.
constexpr int kFolderLevels = 3;

// The font in the fonts folder beside the program (as packaged, and as the
// build copies it), or in a build's sim/fonts above it; otherwise the packaged
// place, which the error then names.
std::string shipped_font(const char* file) {
    fs::path folder = program_folder();
    fs::path beside = folder / "fonts" / file;
    std::error_code ec;
    if (fs::is_regular_file(beside, ec)) return beside.string();
    fs::path up = folder;
    for (int level = 0; level < kFolderLevels; ++level, up = up.parent_path()) {
        fs::path candidate = up / "sim" / "fonts" / file;
        if (fs::is_regular_file(candidate, ec)) return candidate.string();
    }
    return beside.string();
}

} // namespace

std::string default_font_path() {
    return shipped_font("DSEG7Classic-Bold.ttf");
}

std::string default_letter_font_path() {
    return shipped_font("DSEG14Classic-Bold.ttf");
}

} // namespace sim
