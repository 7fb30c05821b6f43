// Reading the bitmap lines of the module's resource script.
//
// The generator takes the identifier and file of every line of the form
//     BMP_TRANS_FACE BITMAP "bitmaps/272_trans_face.bmp"
// and ignores everything else (comments, preprocessor lines, the version
// block). An identifier is a number, or a name that a "#define NAME NUMBER"
// line gives a number in a header the script includes as #include "FILE",
// FILE relative to the script's folder, as the resource compiler's
// preprocessor would read it.

#ifndef AVISTACK_TOOLS_ARTGEN_RC_H
#define AVISTACK_TOOLS_ARTGEN_RC_H

#include <map>
#include <string>
#include <vector>

namespace artgen {

struct RcBitmap {
    int id = 0;
    std::string path; // as written in the script, relative to the script's folder
    int line = 0;
};

// Identifier names and their numbers, as the headers write them.
using RcNames = std::map<std::string, std::string>;

// Parses resource script text, with the names its headers define. Fails on a
// BITMAP line that is malformed, on an identifier that is neither a number
// nor a name given, on an identifier listed twice and on a file named twice.
bool parse_rc(const std::string& text, const RcNames& names, std::vector<RcBitmap>& out, std::string& error);
bool parse_rc(const std::string& text, std::vector<RcBitmap>& out, std::string& error);

// Reads a script and the headers it includes from its folder.
bool read_rc_file(const std::string& path, std::vector<RcBitmap>& out, std::string& error);

} // namespace artgen

#endif
