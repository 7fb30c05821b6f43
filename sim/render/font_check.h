// Checks a TrueType font file before the glyph rasterizer reads it. The
// rasterizer trusts every offset, count and length in the file; this check
// walks each structure it will read, so that a font that passes can be drawn
// without a read outside the file, an abort or an unbounded recursion.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace sim {

struct FontFacts {
    int glyphs = 0;
    // The glyph of each byte of a text through the font's Unicode character
    // map (bytes as Latin-1 code points); 0 where the font has none.
    std::vector<int> glyph_for_byte = std::vector<int>(256, 0);
};

// Font files larger than this are refused before they are read.
constexpr size_t kMaxFontFileBytes = size_t(32) << 20;

// True when the rasterizer may use `data`; otherwise false with `why` saying
// what is wrong (without the file's name, which the caller adds).
bool check_font(const std::vector<unsigned char>& data, FontFacts& facts, std::string& why);

// Reads the font file at path and checks it as the renderer will; false with
// a message naming the file. For a command to refuse a bad font before it
// starts rather than at every text it draws.
bool check_font_file(const std::string& path, std::string& error);

} // namespace sim
