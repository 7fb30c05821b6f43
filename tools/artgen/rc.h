// Reading the bitmap lines of the module's resource script.
//
// The resource script numbers the bitmaps; the generator takes the identifier
// and file of every line of the form
//     272 BITMAP "bitmaps/272_trans_face.bmp"
// and ignores everything else (comments, preprocessor lines, the version block).

#ifndef AVISTACK_TOOLS_ARTGEN_RC_H
#define AVISTACK_TOOLS_ARTGEN_RC_H

#include <string>
#include <vector>

namespace artgen {

struct RcBitmap {
    int id = 0;
    std::string path; // as written in the script, relative to the script's folder
    int line = 0;
};

// Parses resource script text. Fails on a BITMAP line that is malformed, on an
// identifier listed twice and on a file named twice.
bool parse_rc(const std::string& text, std::vector<RcBitmap>& out, std::string& error);

bool read_rc_file(const std::string& path, std::vector<RcBitmap>& out, std::string& error);

} // namespace artgen

#endif
