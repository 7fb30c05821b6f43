/*
 * Checks the structure of a TrueType font before a rasterizer reads it, and records which glyph
 * each byte value maps to. check_font_file reads the file and passes its bytes to check_font,
 * which runs a Checker over them. The run goes from the outside in: header, table directory, table
 * sizes, each glyph's outline, then the character map, and each stage relies on the bounds that
 * earlier ones proved. Composite glyphs are followed recursively, with results kept per glyph so
 * that shared parts are checked once. The first failure stops the run and leaves its reason in the
 * caller's string.
 */
#include "sim/render/font_check.h"

#include "sim/files/whole_file.h"

#include <math.h>

#include <algorithm>

namespace sim {

namespace {

constexpr uint32_t kTrueTypeVersion = 0x00010000u;
constexpr uint32_t kAppleTrueType   = 0x74727565u; // 'true'
constexpr uint32_t kCollection      = 0x74746366u; // 'ttcf'
constexpr uint32_t kOpenTypeCff     = 0x4F54544Fu; // 'OTTO'
constexpr size_t kOffsetTableSize   = 12;
constexpr size_t kTableRecordSize   = 16;
// A glyph header is a contour count and four box edges, 2 bytes each.
constexpr size_t kGlyphHeaderSize   = 10;
constexpr size_t kHeadSize          = 54;
constexpr size_t kHheaSize          = 36;
constexpr size_t kMaxpSize          = 6;
// Byte offsets of 16-bit fields inside their tables. The minimum sizes above must cover them: the
// metrics count at 34 ends exactly at the 36 bytes required of hhea.
constexpr size_t kHeadLocFormat     = 50;
constexpr size_t kHheaAscent        = 4;
constexpr size_t kHheaDescent       = 6;
constexpr size_t kHheaMetricsCount  = 34;
constexpr size_t kMaxpGlyphs        = 4;

// Simple glyph point flags.
constexpr unsigned kOnCurve     = 0x01;
constexpr unsigned kShortX      = 0x02;
constexpr unsigned kShortY      = 0x04;
constexpr unsigned kRepeat      = 0x08;
// This bit has two meanings. With the short bit set it is the sign of a one-byte delta; without
// it, it says that the coordinate repeats and takes no bytes at all.
constexpr unsigned kSameOrPlusX = 0x10;
constexpr unsigned kSameOrPlusY = 0x20;

// Composite glyph component flags.
constexpr unsigned kArgsAreWords   = 0x0001;
constexpr unsigned kArgsAreXY      = 0x0002;
constexpr unsigned kHaveScale      = 0x0008;
constexpr unsigned kMoreComponents = 0x0020;
constexpr unsigned kHaveXYScale    = 0x0040;
constexpr unsigned kHaveTwoByTwo   = 0x0080;
// Scales are signed fixed-point numbers with 14 fraction bits: 16384 is 1.0 and 24576 is 1.5.
constexpr float kF2Dot14           = 16384.0f;

// Composite glyphs nest no deeper than this, which bounds the rasterizer's
// recursion; and no glyph expands to more outline points than this.
constexpr int kMaxComponentDepth = 16;
constexpr long kMaxGlyphVertices = 1L << 18;
// Transformed component coordinates must stay this far inside the 16-bit
// range that the rasterizer converts them to.
constexpr double kMaxCoordinate = 32000.0;

// Character map platforms and encodings that the rasterizer takes as Unicode.
constexpr unsigned kPlatformUnicode = 0;
constexpr unsigned kPlatformWindows = 3;
constexpr unsigned kMsUnicodeBmp    = 1;
constexpr unsigned kMsUnicodeFull   = 10;

// A view of bytes it does not own, read in big-endian order. The readers do not check bounds, so
// has must have covered an offset before it is read.
struct Span {
    const unsigned char* p = nullptr;
    size_t n               = 0;
    // Written without adding at and len, a sum that could wrap around. With n = 100, at = 96 and
    // len = 8, it finds only 4 bytes left and says no.
    bool has(size_t at, size_t len) const { return at <= n && len <= n - at; }
    unsigned u8(size_t at) const { return p[at]; }
    unsigned u16(size_t at) const { return unsigned(p[at]) << 8 | p[at + 1]; }
    int s16(size_t at) const { return int16_t(uint16_t(u16(at))); }
    uint32_t u32(size_t at) const { return uint32_t(u16(at)) << 16 | u16(at + 2); }
};

struct Box {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Holds references to the font bytes, the facts and the reason, so all three must outlive it. It
// is meant for a single run.
class Checker {
  public:
    Checker(const std::vector<unsigned char>& data, FontFacts& facts, std::string& why)
        : file_{data.data(), data.size()}, facts_(facts), why_(why) {}

    bool run() {
        if (!file_.has(0, kOffsetTableSize)) return fail("the file is too short for a font header");
        uint32_t version = file_.u32(0);
        if (version == kCollection) return fail("font collections are not supported");
        if (version == kOpenTypeCff) return fail("fonts with PostScript outlines are not supported");
        if (version != kTrueTypeVersion && version != kAppleTrueType)
            return fail("it is not a TrueType font");
        size_t tables = file_.u16(4);
        if (!file_.has(kOffsetTableSize, kTableRecordSize * tables))
            return fail("the table directory runs past the end of the file");
        for (size_t i = 0; i < tables; ++i) {
            size_t record = kOffsetTableSize + kTableRecordSize * i;
            // All records are checked, also those of tables not used here, so that table() can
            // build a span from any record without checking again. Offset and length go to has
            // separately because their 32-bit sum could wrap.
            if (!file_.has(file_.u32(record + 8), file_.u32(record + 12)))
                return fail("table " + tag(record) + " runs past the end of the file");
        }
        Span head, hhea, maxp;
        // The chain stops at the first missing or short table, whose reason is then already set. A
        // minimum of 0 marks tables whose needed length depends on counts read further down, or
        // that are checked glyph by glyph.
        if (!table("head", kHeadSize, head) || !table("hhea", kHheaSize, hhea) ||
            !table("maxp", kMaxpSize, maxp) || !table("cmap", 4, cmap_) || !table("hmtx", 0, hmtx_) ||
            !table("loca", 0, loca_) || !table("glyf", 0, glyf_))
            return false;
        long_loca_ = head.s16(kHeadLocFormat) == 1;
        if (!long_loca_ && head.s16(kHeadLocFormat) != 0)
            return fail("head gives an unknown glyph location format");
        glyphs_ = int(maxp.u16(kMaxpGlyphs));
        if (glyphs_ == 0) return fail("the font has no glyphs");
        // This keeps the font's height, ascent minus descent, above zero: 800 and -200 give 1000.
        if (hhea.s16(kHheaAscent) <= hhea.s16(kHheaDescent))
            return fail("hhea gives an ascent that is not above its descent");
        size_t metrics = hhea.u16(kHheaMetricsCount);
        if (metrics == 0 || metrics > size_t(glyphs_))
            return fail("hhea gives a wrong number of glyph metrics");
        // The first metrics take 4 bytes, an advance and a bearing; the remaining glyphs have only
        // a 2-byte bearing. With 10 glyphs and 3 metrics that is 12 + 14 = 26 bytes.
        if (!hmtx_.has(0, 4 * metrics + 2 * (size_t(glyphs_) - metrics)))
            return fail("hmtx is too short for the glyphs");
        // loca has one entry more than there are glyphs, because a glyph ends where the next one
        // starts. 100 glyphs in the short format need 202 bytes.
        if (!loca_.has(0, (size_t(glyphs_) + 1) * (long_loca_ ? 4 : 2)))
            return fail("loca is too short for the glyphs");
        state_.assign(size_t(glyphs_), State::Unchecked);
        vertices_.assign(size_t(glyphs_), 0);
        nesting_.assign(size_t(glyphs_), 0);
        bounds_.assign(size_t(glyphs_), Box{});
        // Glyphs that no character maps to are checked as well. The vectors above must have their
        // final size by now, since glyph() holds a reference into state_ while it recurses.
        for (int g = 0; g < glyphs_; ++g)
            if (!glyph(g, 0)) return false;
        facts_.glyphs = glyphs_;
        return character_map();
    }

  private:
    // Checking marks a glyph whose components are still being followed; meeting it again means
    // that the glyph contains itself.
    enum class State { Unchecked, Checking, Checked };

    bool fail(const std::string& what) {
        why_ = what;
        return false;
    }

    // The four bytes come straight from the file, so anything outside printable ASCII is shown as
    // a question mark.
    std::string tag(size_t record) const {
        std::string t;
        for (size_t k = 0; k < 4; ++k) {
            unsigned char c = file_.p[record + k];
            t += (c >= 0x20 && c < 0x7F) ? char(c) : '?';
        }
        return "'" + t + "'";
    }

    // The first table with this tag, as the rasterizer finds it.
    bool table(const char* name, size_t min_size, Span& out) {
        size_t tables = file_.u16(4);
        for (size_t i = 0; i < tables; ++i) {
            size_t record = kOffsetTableSize + kTableRecordSize * i;
            if (std::equal(name, name + 4, file_.p + record)) {
                out = {file_.p + file_.u32(record + 8), file_.u32(record + 12)};
                if (out.n < min_size) return fail(std::string("table '") + name + "' is too short");
                return true;
            }
        }
        return fail(std::string("the font has no '") + name + "' table");
    }

    // Short entries hold half the offset, so a stored 150 means byte 300. Asking for g + 1 is fine
    // even for the last glyph, thanks to the extra entry.
    size_t location(int g) const {
        return long_loca_ ? loca_.u32(size_t(g) * 4) : size_t(loca_.u16(size_t(g) * 2)) * 2;
    }

    std::string glyph_name(int g) const { return "glyph " + std::to_string(g); }

    bool glyph(int g, int depth) {
        State& state = state_[size_t(g)];
        if (state == State::Checked) return true;
        if (state == State::Checking) return fail(glyph_name(g) + " contains itself");
        if (depth > kMaxComponentDepth) return fail(glyph_name(g) + " nests components too deeply");
        // Equal start and end mean a glyph without an outline, such as a space. It passes with the
        // zero vertices and zero box it was given at the start, and so does one whose contour
        // count is 0.
        size_t start = location(g), end = location(g + 1);
        if (end < start) return fail("loca places " + glyph_name(g) + " before the one ahead of it");
        if (end > glyf_.n) return fail(glyph_name(g) + " lies past the end of glyf");
        state   = State::Checking;
        bool ok = true;
        if (end > start) {
            Span data{glyf_.p + start, end - start};
            if (!data.has(0, kGlyphHeaderSize)) return fail(glyph_name(g) + " is too short for its header");
            int contours = data.s16(0);
            if (contours > 0)
                ok = simple_glyph(g, data, size_t(contours));
            else if (contours < 0)
                ok = composite_glyph(g, data, depth);
        }
        state_[size_t(g)] = State::Checked;
        return ok;
    }

    // Follows the rasterizer's reading of a simple glyph: contour ends,
    // instructions, flags with repeats, then x and y deltas.
    bool simple_glyph(int g, const Span& data, size_t contours) {
        size_t at = kGlyphHeaderSize;
        if (!data.has(at, 2 * contours + 2)) return fail(glyph_name(g) + " is too short for its contours");
        std::vector<size_t> ends(contours);
        for (size_t c = 0; c < contours; ++c) {
            ends[c] = data.u16(at + 2 * c);
            // Strictly rising ends give each contour at least one point and make the last end the
            // highest point index, which the point count below depends on.
            if (c > 0 && ends[c] <= ends[c - 1]) return fail(glyph_name(g) + " has contours out of order");
        }
        at += 2 * contours;
        size_t instructions = data.u16(at);
        at += 2;
        if (!data.has(at, instructions)) return fail(glyph_name(g) + " is too short for its instructions");
        at += instructions;
        // Ends of 3 and 7 mean 8 points, in two contours of four.
        size_t points = ends.back() + 1;
        std::vector<unsigned> flags(points);
        unsigned flag = 0, repeat = 0;
        for (size_t i = 0; i < points; ++i) {
            if (repeat == 0) {
                if (!data.has(at, 1)) return fail(glyph_name(g) + " is too short for its point flags");
                flag = data.u8(at++);
                if (flag & kRepeat) {
                    if (!data.has(at, 1)) return fail(glyph_name(g) + " is too short for its point flags");
                    // The count says how many further points share the flag: byte 0x09 followed by
                    // 3 describes four points on the curve. Repeats left over after the last point
                    // are dropped.
                    repeat = data.u8(at++);
                }
            } else {
                --repeat;
            }
            flags[i] = flag;
        }
        std::vector<int> xs(points), ys(points);
        // All x deltas come before the y deltas. The offset is passed by reference, so the second
        // call starts where the first one stopped, and the two must stay in this order.
        if (!coordinates(g, data, at, flags, kShortX, kSameOrPlusX, xs) ||
            !coordinates(g, data, at, flags, kShortY, kSameOrPlusY, ys))
            return false;
        // A contour that starts off the curve takes its second point as well.
        size_t first = 0;
        for (size_t c = 0; c < contours; ++c) {
            if (!(flags[first] & kOnCurve) && ends[c] == first)
                return fail(glyph_name(g) + " has a one-point contour off the curve");
            first = ends[c] + 1;
        }
        Box box{double(xs[0]), double(ys[0]), double(xs[0]), double(ys[0])};
        // Control points off the curve are included, so the box may be larger than the drawn shape
        // but never smaller.
        for (size_t i = 0; i < points; ++i) {
            box.x0 = std::min(box.x0, double(xs[i]));
            box.x1 = std::max(box.x1, double(xs[i]));
            box.y0 = std::min(box.y0, double(ys[i]));
            box.y1 = std::max(box.y1, double(ys[i]));
        }
        bounds_[size_t(g)]   = box;
        // Two vertices are added for each contour on top of its points: 8 points in 2 contours
        // count as 12.
        vertices_[size_t(g)] = long(points + 2 * contours);
        return true;
    }

    // Turns the deltas of one axis into absolute values. From 0, a short delta of 5 with the same
    // bit gives 5, a short 3 without it gives 2, and a point with only the same bit stays at 2.
    bool coordinates(int g, const Span& data, size_t& at, const std::vector<unsigned>& flags,
                     unsigned short_bit, unsigned same_bit, std::vector<int>& out) {
        int value = 0;
        for (size_t i = 0; i < flags.size(); ++i) {
            if (flags[i] & short_bit) {
                if (!data.has(at, 1)) return fail(glyph_name(g) + " is too short for its points");
                int delta = int(data.u8(at++));
                value += (flags[i] & same_bit) ? delta : -delta;
            } else if (!(flags[i] & same_bit)) {
                if (!data.has(at, 2)) return fail(glyph_name(g) + " is too short for its points");
                value += data.s16(at);
                at += 2;
            }
            // Coordinates wrap to 16 bits, so 32767 + 2 becomes -32767. The running sum itself
            // fits an int: there are at most 65,536 points, and no delta goes below -32,768.
            out[i] = int16_t(uint16_t(value & 0xFFFF));
        }
        return true;
    }

    bool composite_glyph(int g, const Span& data, int depth) {
        size_t at     = kGlyphHeaderSize;
        long vertices = 0;
        int nesting   = 0;
        Box box{};
        bool any = false;
        for (bool more = true; more;) {
            if (!data.has(at, 4)) return fail(glyph_name(g) + " is too short for its components");
            unsigned flags = data.u16(at);
            int part       = int(data.u16(at + 2));
            at += 4;
            if (!(flags & kArgsAreXY))
                return fail(glyph_name(g) + " places a component by point numbers, which is not supported");
            // Starts as the identity matrix with no offset: the first four values are the 2x2 part
            // and the last two move the component.
            float m[6]  = {1, 0, 0, 1, 0, 0};
            size_t args = (flags & kArgsAreWords) ? 4 : 2;
            if (!data.has(at, args)) return fail(glyph_name(g) + " is too short for its components");
            // Byte arguments are signed as well, so 0xFE moves by -2 and not by 254.
            m[4] = float((flags & kArgsAreWords) ? data.s16(at) : int(int8_t(uint8_t(data.u8(at)))));
            m[5] = float((flags & kArgsAreWords) ? data.s16(at + 2) : int(int8_t(uint8_t(data.u8(at + 1)))));
            at += args;
            // If several scale flags are set, the first in this order wins. The chain that reads
            // the values must test them in the same order, or it would read a different number of
            // bytes than was checked.
            size_t transform = (flags & kHaveScale)      ? 2
                               : (flags & kHaveXYScale)  ? 4
                               : (flags & kHaveTwoByTwo) ? 8
                                                         : 0;
            if (!data.has(at, transform)) return fail(glyph_name(g) + " is too short for its components");
            if (flags & kHaveScale) {
                m[0] = m[3] = float(data.s16(at)) / kF2Dot14;
            } else if (flags & kHaveXYScale) {
                m[0] = float(data.s16(at)) / kF2Dot14;
                m[3] = float(data.s16(at + 2)) / kF2Dot14;
            } else if (flags & kHaveTwoByTwo) {
                for (int k = 0; k < 4; ++k)
                    m[k] = float(data.s16(at + 2 * size_t(k))) / kF2Dot14;
            }
            at += transform;
            more = (flags & kMoreComponents) != 0;
            if (part >= glyphs_)
                return fail(glyph_name(g) + " uses glyph " + std::to_string(part) + ", which the font lacks");
            // The part must be finished first, because its nesting, vertex count and box are used
            // right below.
            if (!glyph(part, depth + 1)) return false;
            // A part already checked returns from glyph() before the depth test, so depth is also
            // counted from the bottom up. A part that nests 16 deep gives 17 here and is refused.
            nesting = std::max(nesting, nesting_[size_t(part)] + 1);
            if (nesting > kMaxComponentDepth) return fail(glyph_name(g) + " nests components too deeply");
            vertices += vertices_[size_t(part)];
            // Reuse of parts can make a small file expand enormously: if each level uses the one
            // below twice, 16 levels multiply the points by 65,536. Testing after each part also
            // keeps the sum small enough for a 32-bit long.
            if (vertices > kMaxGlyphVertices) return fail(glyph_name(g) + " has too many points");
            // An empty part draws nothing, and its zero box must not stretch this glyph's box to
            // the origin.
            if (vertices_[size_t(part)] == 0) continue;
            Box placed;
            if (!transformed(bounds_[size_t(part)], m, placed))
                return fail(glyph_name(g) + " moves a component outside the coordinate range");
            box = any ? Box{std::min(box.x0, placed.x0), std::min(box.y0, placed.y0),
                            std::max(box.x1, placed.x1), std::max(box.y1, placed.y1)}
                      : placed;
            any = true;
        }
        bounds_[size_t(g)]   = box;
        vertices_[size_t(g)] = vertices;
        nesting_[size_t(g)]  = nesting;
        return true;
    }

    // The component's box through the rasterizer's transform (scaled by the
    // lengths of the matrix columns, as it does), within the 16-bit range.
    static bool transformed(const Box& b, const float m[6], Box& out) {
        // The column length is applied on top of the matrix. With a plain scale of 0.5, an x of
        // 200 and an offset of 100, the result is 0.5 * (0.5 * 200 + 100) = 100.
        double sx  = sqrt(double(m[0]) * m[0] + double(m[1]) * m[1]);
        double sy  = sqrt(double(m[2]) * m[2] + double(m[3]) * m[3]);
        bool first = true;
        // The transform is affine, so the extremes of the box lie at its corners and four points
        // are enough.
        for (double x : {b.x0, b.x1})
            for (double y : {b.y0, b.y1}) {
                double tx = sx * (m[0] * x + m[2] * y + m[4]);
                double ty = sy * (m[1] * x + m[3] * y + m[5]);
                if (fabs(tx) > kMaxCoordinate || fabs(ty) > kMaxCoordinate) return false;
                out   = first ? Box{tx, ty, tx, ty}
                              : Box{std::min(out.x0, tx), std::min(out.y0, ty), std::max(out.x1, tx),
                                  std::max(out.y1, ty)};
                first = false;
            }
        return true;
    }

    // The subtable the rasterizer would pick (the last Unicode one), mapped
    // for the 256 byte values a text can hold.
    bool character_map() {
        size_t count = cmap_.u16(2);
        if (!cmap_.has(4, 8 * count)) return fail("cmap is too short for its encodings");
        size_t chosen = 0;
        bool found    = false;
        for (size_t i = 0; i < count; ++i) {
            size_t record     = 4 + 8 * i;
            unsigned platform = cmap_.u16(record), encoding = cmap_.u16(record + 2);
            if (platform == kPlatformUnicode ||
                (platform == kPlatformWindows && (encoding == kMsUnicodeBmp || encoding == kMsUnicodeFull))) {
                // There is no break, so a later match replaces an earlier one.
                chosen = cmap_.u32(record + 4);
                found  = true;
            }
        }
        if (!found) return fail("cmap has no Unicode character map");
        if (chosen == 0 || !cmap_.has(chosen, 2)) return fail("cmap's Unicode character map lies outside it");
        // The span runs to the end of cmap; the length that the subtable states for itself is not
        // used.
        Span sub{cmap_.p + chosen, cmap_.n - chosen};
        unsigned format = sub.u16(0);
        for (unsigned c = 0; c < 256; ++c) {
            long g = 0;
            if (!lookup(sub, format, c, g)) return false;
            // Glyph 0 stands for a missing character, and numbers the font does not have are
            // turned into it.
            facts_.glyph_for_byte[c] = (g > 0 && g < glyphs_) ? int(g) : 0;
        }
        return true;
    }

    // False means a malformed map. A character that is merely not mapped returns true with g left
    // at the 0 the caller put there.
    bool lookup(const Span& sub, unsigned format, unsigned c, long& g) {
        const std::string short_map =
            "cmap's character map (format " + std::to_string(format) + ") is too short";
        switch (format) {
        case 0:
            if (!sub.has(6, 256)) return fail(short_map);
            g = long(sub.u8(6 + c));
            return true;
        case 4: {
            if (!sub.has(6, 2)) return fail(short_map);
            size_t segments = sub.u16(6) / 2;
            // The segment count is stored doubled. Four arrays of 2 bytes per segment follow, with
            // 2 bytes of padding after the first: 3 segments put them at 14, 22, 28 and 34, ending
            // at 40.
            if (!sub.has(14, 8 * segments + 2)) return fail(short_map);
            for (size_t s = 0; s < segments; ++s) {
                unsigned end = sub.u16(14 + 2 * s);
                // Segments are sorted by their end, so the first that ends at or after c is the
                // only candidate; if it starts beyond c, the character falls in a gap.
                if (end < c) continue;
                size_t starts = 16 + 2 * segments, deltas = starts + 2 * segments,
                       ranges  = deltas + 2 * segments;
                unsigned start = sub.u16(starts + 2 * s);
                if (start > c) return true;
                unsigned delta = sub.u16(deltas + 2 * s), range = sub.u16(ranges + 2 * s);
                if (range == 0) {
                    // The sum wraps at 65536, which lets a delta act as a negative number: 65 +
                    // 65500 gives glyph 29.
                    g = long((c + delta) & 0xFFFFu);
                    return true;
                }
                // The range offset counts from the position of its own entry. With ranges at 34,
                // segment 0, an offset of 6 and c two past the start, the glyph is read at 34 + 6
                // + 4 = 44.
                size_t at = ranges + 2 * s + range + 2 * size_t(c - start);
                if (!sub.has(at, 2)) return fail("cmap's character map points outside itself");
                unsigned raw = sub.u16(at);
                // A stored 0 means no glyph and must stay 0, so the delta is not added to it.
                g            = raw == 0 ? 0 : long((raw + delta) & 0xFFFFu);
                return true;
            }
            return true;
        }
        case 6: {
            if (!sub.has(6, 4)) return fail(short_map);
            unsigned first = sub.u16(6), entries = sub.u16(8);
            if (!sub.has(10, 2 * size_t(entries))) return fail(short_map);
            // The array covers one run of characters: with first at 32, character 65 is entry 33,
            // at byte 76.
            if (c >= first && c - first < entries) g = long(sub.u16(10 + 2 * size_t(c - first)));
            return true;
        }
        case 12:
        case 13: {
            if (!sub.has(12, 4)) return fail(short_map);
            size_t groups = sub.u32(12);
            // Dividing avoids a product of 12 and the group count that could overflow, and the
            // check above guarantees the 16 bytes subtracted here.
            if (groups > (sub.n - 16) / 12) return fail(short_map);
            for (size_t k = 0; k < groups; ++k) {
                size_t at      = 16 + 12 * k;
                uint32_t first = sub.u32(at), last = sub.u32(at + 4), glyph = sub.u32(at + 8);
                if (c < first || c > last) continue;
                // Format 12 counts up through a group, while format 13 gives one glyph to all of
                // it. For a group from 65 with glyph 10, character 67 gets 12 or 10. The 64-bit
                // sum cannot wrap back to a valid number.
                uint64_t id = format == 12 ? uint64_t(glyph) + (c - first) : uint64_t(glyph);
                g           = id < uint64_t(glyphs_) ? long(id) : 0;
                return true;
            }
            return true;
        }
        default:
            return fail("cmap's character map has format " + std::to_string(format) +
                        ", which is not supported");
        }
    }

    Span file_;
    FontFacts& facts_;
    std::string& why_;
    Span cmap_, hmtx_, loca_, glyf_;
    bool long_loca_ = false;
    int glyphs_     = 0;
    std::vector<State> state_;
    // Indexed by glyph, like the vectors around it. Zero means there is nothing to draw, and the
    // box of such a glyph is not used.
    std::vector<long> vertices_;
    std::vector<int> nesting_; // how deep each glyph's components nest
    std::vector<Box> bounds_;
};

} // namespace

bool check_font(const std::vector<unsigned char>& data, FontFacts& facts, std::string& why) {
    // Results are gathered in a local first, so a font that fails leaves the caller's facts
    // untouched.
    FontFacts found;
    if (!Checker(data, found, why).run()) return false;
    facts = std::move(found);
    return true;
}

bool check_font_file(const std::string& path, std::string& error) {
    std::string bytes;
    // If reading fails, error is left as read_whole_file set it; the malformed message below is
    // only for files that were read.
    if (!read_whole_file(path, kMaxFontFileBytes, "font file", bytes, error)) return false;
    std::vector<unsigned char> data(bytes.begin(), bytes.end());
    FontFacts facts;
    std::string why;
    if (check_font(data, facts, why)) return true;
    error = "font file " + path + " is malformed: " + why;
    return false;
}

} // namespace sim
