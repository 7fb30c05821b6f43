#include "sim/files/program_folder.h"
#include "sim/render/render.h"

#include <filesystem>
#include <vector>

namespace sim {

namespace fs = std::filesystem;

namespace {

// Folders searched upwards from the program for a build's fonts folder: the
// tests run from folders below the build's root, the host from sim/ in it.
constexpr int kFolderLevels = 3;

constexpr const char* kDigitFace  = "DSEG7Classic-Bold.ttf";
constexpr const char* kLetterFace = "DSEG14Classic-Bold.ttf";

// Where the stand-in faces are looked for, in order: the fonts folder beside
// the program (as packaged, and as the build copies it), the release's
// preview/fonts for a program put beside the release's DLL, then a build's
// sim/fonts above the program.
std::vector<fs::path> font_folders() {
    fs::path folder               = program_folder();
    std::vector<fs::path> folders = {folder / "fonts", folder / "preview" / "fonts"};
    fs::path up                   = folder;
    for (int level = 0; level < kFolderLevels; ++level, up = up.parent_path())
        folders.push_back(up / "sim" / "fonts");
    return folders;
}

// The face in the first folder that has it; otherwise the packaged place,
// which the error then names.
std::string shipped_font(const char* file) {
    std::vector<fs::path> folders = font_folders();
    std::error_code ec;
    for (const fs::path& folder : folders)
        if (fs::is_regular_file(folder / file, ec)) return (folder / file).string();
    return (folders.front() / file).string();
}

} // namespace

// Looked for once: the program's folder does not move while it runs, and a
// bench makes a renderer for every picture it draws.
std::string default_font_path() {
    static const std::string path = shipped_font(kDigitFace);
    return path;
}

std::string default_letter_font_path() {
    static const std::string path = shipped_font(kLetterFace);
    return path;
}

std::string missing_default_fonts() {
    std::error_code ec;
    std::vector<fs::path> folders = font_folders();
    for (const fs::path& folder : folders)
        if (fs::is_regular_file(folder / kDigitFace, ec) && fs::is_regular_file(folder / kLetterFace, ec))
            return "";
    std::string looked;
    for (const fs::path& folder : folders)
        looked += (looked.empty() ? "" : ", ") + folder.lexically_normal().make_preferred().string();
    return std::string("no fonts to draw with: ") + kDigitFace + " and " + kLetterFace + " are in none of " +
           looked + " (--font PATH names a face)";
}

} // namespace sim
