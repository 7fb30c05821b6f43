// avistack-artgen: paints every bitmap of the gauge module, or with
// --switches the pictures of the XML switch gauges.
//
//     avistack-artgen [--rc FILE] [--fonts DIR] [--switches] OUTDIR
//
// The identifiers and file names come from the BITMAP lines of the resource
// script (FILE, by default the project's resources/avistack.rc); each picture
// is written as OUTDIR/<file name>. The output depends on nothing but the
// program and its font files, so running it again reproduces the committed
// bitmaps byte for byte. The switch pictures are 8-bit like the module's and
// go into the switch gauges' folder (resources/switches/avistack_switches).

#include <cstdio>
#include <functional>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "bmp.h"
#include "canvas.h"
#include "kit.h"
#include "palette.h"
#include "pictures.h"
#include "rc.h"
#include "switches.h"

#ifndef AVISTACK_DEFAULT_RC
#define AVISTACK_DEFAULT_RC "resources/avistack.rc"
#endif

namespace {

const char* const kUsage = "usage: avistack-artgen [--rc FILE] [--fonts DIR] [--switches] OUTDIR\n";

std::string base_name(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The resource script and the catalogue must name the same identifiers.
bool check_sets(const std::vector<artgen::RcBitmap>& rc, const std::string& rc_path) {
    std::set<int> listed;
    for (const auto& b : rc)
        listed.insert(b.id);
    std::set<int> known;
    for (const auto& p : artgen::catalogue())
        known.insert(p.id);
    bool ok = true;
    for (int id : known)
        if (!listed.count(id)) {
            std::fprintf(stderr, "avistack-artgen: bitmap %d is not listed in %s\n", id, rc_path.c_str());
            ok = false;
        }
    for (const auto& b : rc)
        if (!known.count(b.id)) {
            std::fprintf(stderr, "avistack-artgen: %s line %d: no picture is known for bitmap %d\n",
                         rc_path.c_str(), b.line, b.id);
            ok = false;
        }
    return ok;
}

// Paints one picture and writes it as an 8-bit (palette) or 24-bit DIB.
bool write_picture(const std::string& path, int width, int height, int bits,
                   const std::function<void(artgen::Canvas&, const artgen::Fonts&)>& paint,
                   const artgen::Fonts& fonts, std::string& error) {
    artgen::Canvas canvas(width, height);
    paint(canvas, fonts);
    const std::vector<uint8_t> bytes =
        bits == 24 ? dib_encode_rgb24(width, height, artgen::true_colour(canvas))
                   : dib_encode_indexed(width, height, artgen::palette(), artgen::quantise(canvas));
    return dib_write_file(path, bytes, error);
}

} // namespace

int main(int argc, char** argv) {
    std::string rc_path  = AVISTACK_DEFAULT_RC;
    std::string font_dir = "/usr/share/fonts/truetype/dejavu";
    std::string out_dir;
    bool switches = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--switches") {
            switches = true;
        } else if ((arg == "--rc" || arg == "--fonts") && i + 1 < argc) {
            (arg == "--rc" ? rc_path : font_dir) = argv[++i];
        } else if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (!arg.empty() && arg[0] != '-' && out_dir.empty()) {
            out_dir = arg;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (out_dir.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    std::string error;
    std::vector<artgen::RcBitmap> rc;
    if (!switches) {
        if (!artgen::read_rc_file(rc_path, rc, error)) {
            std::fprintf(stderr, "avistack-artgen: %s\n", error.c_str());
            return 1;
        }
        if (!check_sets(rc, rc_path)) return 1;
    }

    artgen::Fonts fonts;
    if (!fonts.bold.load(font_dir + "/DejaVuSans-Bold.ttf", error) ||
        !fonts.regular.load(font_dir + "/DejaVuSans.ttf", error)) {
        std::fprintf(stderr, "avistack-artgen: %s\n", error.c_str());
        return 1;
    }

    std::error_code made;
    std::filesystem::create_directories(out_dir, made);
    if (made) {
        std::fprintf(stderr, "avistack-artgen: cannot create %s: %s\n", out_dir.c_str(),
                     made.message().c_str());
        return 1;
    }

    if (switches) {
        for (const artgen::SwitchPicture& p : artgen::switch_catalogue()) {
            const std::string path = out_dir + "/" + p.file;
            if (!write_picture(path, p.width, p.height, 8, p.paint, fonts, error)) {
                std::fprintf(stderr, "avistack-artgen: %s\n", error.c_str());
                return 1;
            }
            std::printf("%s (%d x %d, 8 bits)\n", path.c_str(), p.width, p.height);
        }
        return 0;
    }
    std::map<int, std::string> files;
    for (const auto& b : rc)
        files[b.id] = base_name(b.path);
    for (const artgen::Picture& p : artgen::catalogue()) {
        const std::string path = out_dir + "/" + files[p.id];
        if (!write_picture(path, p.width, p.height, p.bits, p.paint, fonts, error)) {
            std::fprintf(stderr, "avistack-artgen: %s\n", error.c_str());
            return 1;
        }
        std::printf("%d %s (%d x %d, %d bits)\n", p.id, path.c_str(), p.width, p.height, p.bits);
    }
    return 0;
}
