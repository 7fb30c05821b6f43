// The font door: every font file is checked before the rasterizer reads it,
// and a malformed one is an error naming the file, never a crash.
#include "sim/render/font_check.h"
#include "sim/render/render.h"
#include "support/run_sim.h"
#include "tests/support/sanitizer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

using testing::HasSubstr;

namespace {

using Bytes = std::vector<unsigned char>;

// This face comes from the system, not the build's fonts folder. One test needs it whole, as a
// font with composite glyphs and long locations; another cuts it to a third to get a malformed
// file.
const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Returns empty bytes when the file can't be opened and reports nothing itself, so a test that
// goes on to index into the result has to check the size first.
Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is a local, so it is flushed and closed by the time the caller has the path and may
// open the file. TempDir() ends in a separator, hence the plain append. A second write under the
// same name replaces the first.
std::string write_temp(const std::string& name, const Bytes& data) {
    std::string path = testing::TempDir() + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    return path;
}

// Font files store numbers high byte first: bytes 0x01 0x02 read as 0x0102. There is no bounds
// check, so the caller must know that at + 1 lies inside the data.
unsigned get16(const Bytes& d, size_t at) {
    return unsigned(d[at]) << 8 | d[at + 1];
}
uint32_t get32(const Bytes& d, size_t at) {
    return uint32_t(get16(d, at)) << 16 | get16(d, at + 2);
}
// Keeps the low 16 bits of v and drops the rest. put32 relies on this helper for both halves, so
// the two write the same byte order that get16 and get32 read.
void put16(Bytes& d, size_t at, unsigned v) {
    d[at]     = uint8_t(v >> 8);
    d[at + 1] = uint8_t(v);
}
void put32(Bytes& d, size_t at, uint32_t v) {
    put16(d, at, v >> 16);
    put16(d, at + 2, v & 0xFFFF);
}

// The directory record of a table (its tag at +0, offset at +8, length at +12).
size_t record_of(const Bytes& d, const char* tag) {
    // The table count sits at byte 4 and the 16-byte records start at byte 12, so record 2 is at
    // 12 + 32 = 44.
    for (size_t i = 0, n = get16(d, 4); i < n; ++i)
        if (std::memcmp(&d[12 + 16 * i], tag, 4) == 0) return 12 + 16 * i;
    // ADD_FAILURE marks the test failed but does not leave the function. The caller carries on
    // with offset 0, which points into the font header, so a test that edits the font through this
    // must look at HasFailure() before it trusts the result.
    ADD_FAILURE() << "no table " << tag;
    return 0;
}
size_t table(const Bytes& d, const char* tag) {
    return get32(d, record_of(d, tag) + 8);
}

// DSEG7 has short glyph locations (half the byte offset) and simple glyphs.
size_t glyph_at(const Bytes& d, int g) {
    // A location entry is two bytes and counts in units of two bytes: an entry of 0x0010 puts the
    // glyph 32 bytes into glyf. This would misread a font with long locations, so the helpers
    // built on it are used on the digit face alone.
    return table(d, "glyf") + size_t(get16(d, table(d, "loca") + 2 * size_t(g))) * 2;
}
// Works for the last glyph too, because loca has one entry more than there are glyphs. An empty
// glyph gives 0.
size_t glyph_length(const Bytes& d, int g) {
    return glyph_at(d, g + 1) - glyph_at(d, g);
}
// A glyph with at least `contours` contours and `bytes` bytes (empty glyphs
// share their address with the next).
int simple_glyph(const Bytes& d, int contours, size_t bytes) {
    // The contour count and the four box values take 10 bytes. Asking for at least that much, even
    // when bytes is 0, keeps an empty glyph from being judged by the header of the glyph that
    // follows it.
    constexpr size_t kHeader = 10;
    // Glyph 0 is the font's missing-character glyph and is passed over. The contour count is read
    // as signed, so a composite, marked by -1, fails the comparison for the positive counts the
    // callers ask for.
    for (int g = 1; g < 70; ++g)
        if (glyph_length(d, g) >= std::max(bytes, kHeader) && int16_t(get16(d, glyph_at(d, g))) >= contours)
            return g;
    ADD_FAILURE() << "no glyph with " << contours << " contours";
    return 0;
}

// Rewrites glyph g as a composite of one component; its bytes stay where they are.
void make_composite(Bytes& d, int g, unsigned flags, unsigned part, const std::vector<unsigned>& words) {
    // 14 is the 10-byte glyph header plus the flags and the component's index, so one argument
    // word needs 16 bytes and three need 20. On failure ASSERT_GE leaves just this function, with
    // the glyph untouched; the caller has to notice the failure.
    ASSERT_GE(glyph_length(d, g), 14 + 2 * words.size());
    size_t at = glyph_at(d, g);
    put16(d, at, 0xFFFF); // -1 contours
    put16(d, at + 10, flags);
    put16(d, at + 12, part);
    for (size_t i = 0; i < words.size(); ++i)
        put16(d, at + 14 + 2 * i, words[i]);
}

// Component flags of the TrueType format: the arguments are x and y offsets rather than point
// numbers, they are 16-bit words rather than bytes, and one scale value follows them. Without
// kArgsWords both offsets share a single word, which is why {0} is a complete argument list.
constexpr unsigned kArgsXY = 0x0002, kArgsWords = 0x0001, kScale = 0x0008;

// The box has the size of OneFace's bitmap, and the colour is not black, so that has_ink can tell
// the text from the face. The test for oversized glyphs expects the height of 37 in its error
// message.
sim::DrawItem text_item(const std::string& text) {
    sim::DrawItem d;
    d.kind        = sim::DrawItem::Kind::String;
    d.text        = text;
    d.box_w       = 200;
    d.box_h       = 50;
    d.fg          = 0x0060D0;
    d.font_height = 37;
    d.source      = "test";
    return d;
}

// A black 200 by 50 face under id 0, and null for other ids. Black matters: a pixel with colour in
// the finished image must then come from the text. The bitmap belongs to this object, so the
// object has to outlive the render that uses it.
class OneFace : public sim::BitmapSource {
  public:
    OneFace() {
        face_.width  = 200;
        face_.height = 50;
        face_.rgb.assign(200 * 50 * 3, 0);
    }
    const sim::Bitmap* bitmap(int id) override { return id == 0 ? &face_ : nullptr; }

  private:
    sim::Bitmap face_;
};

// Draws a line of text with the font at `path`.
bool draw_with(const std::string& path, const std::string& text, sim::Image& out, std::string& error) {
    sim::DrawItem face;
    face.bitmap_id = 0;
    sim::RenderOptions options;
    options.font_path = path;
    OneFace bitmaps;
    return sim::render_items({face, text_item(text)}, bitmaps, options, out, error);
}

// Looks at red, green and blue and skips the fourth byte, so an opaque black pixel does not count
// as ink.
bool has_ink(const sim::Image& image) {
    for (size_t i = 0; i < image.rgba.size(); i += 4)
        if (image.rgba[i] || image.rgba[i + 1] || image.rgba[i + 2]) return true;
    return false;
}

// One way to damage a sound font: spoil edits a copy in place, and why is a fragment that the
// resulting error must contain. The fragment shows that the font was refused for the intended
// reason and not for some side effect of the edit.
struct BadFont {
    const char* name;
    std::function<void(Bytes&)> spoil;
    const char* why;
};

TEST(FontDoor, MalformedFontsAreErrorsNamingTheFile) {
    const Bytes good = read_file(sim::default_font_path());
    // The edits below index into the font without bounds checks, so a missing or tiny file has to
    // stop the test here.
    ASSERT_GT(good.size(), 4000u) << "the stand-in font is not in the build's fonts folder";
    // clang-format off
    const BadFont cases[] = {
        {"empty",                    [](Bytes& d) { d.clear(); },                               "too short for a font header"},
        {"collection",               [](Bytes& d) { std::memcpy(&d[0], "ttcf", 4); },           "collections are not supported"},
        {"postscript outlines",      [](Bytes& d) { std::memcpy(&d[0], "OTTO", 4); },           "PostScript outlines"},
        {"not a font",               [](Bytes& d) { std::memcpy(&d[0], "GIF8", 4); },           "not a TrueType font"},
        {"directory past the end",   [](Bytes& d) { put16(d, 4, 0xFFFF); },                     "table directory runs past"},
        {"table past the end",       [](Bytes& d) { put32(d, record_of(d, "glyf") + 12, 0x7FFFFFFF); }, "'glyf' runs past the end"},
        {"table offset past the end",[](Bytes& d) { put32(d, record_of(d, "hmtx") + 8, 0xFFFFFFF0); },  "'hmtx' runs past the end"},
        {"no character map",         [](Bytes& d) { std::memcpy(&d[record_of(d, "cmap")], "cmaq", 4); }, "no 'cmap' table"},
        {"short head",               [](Bytes& d) { put32(d, record_of(d, "head") + 12, 20); }, "'head' is too short"},
        {"unknown location format",  [](Bytes& d) { put16(d, table(d, "head") + 50, 2); },      "glyph location format"},
        {"no glyphs",                [](Bytes& d) { put16(d, table(d, "maxp") + 4, 0); },       "no glyphs"},
        {"more glyphs than hmtx",    [](Bytes& d) { put16(d, table(d, "maxp") + 4, 0xFFFF); },  "hmtx is too short"},
        {"ascent below descent",     [](Bytes& d) { put16(d, table(d, "hhea") + 4, 0); },       "ascent"},
        {"no metrics",               [](Bytes& d) { put16(d, table(d, "hhea") + 34, 0); },      "wrong number of glyph metrics"},
        {"short hmtx",               [](Bytes& d) { put32(d, record_of(d, "hmtx") + 12, 8); },  "hmtx is too short"},
        {"loca backwards",           [](Bytes& d) { put16(d, table(d, "loca") + 12, 0); },      "before the one ahead"},
        {"glyph past glyf",          [](Bytes& d) { size_t n = get16(d, table(d, "maxp") + 4);
                                                    // Entry n, counted from 0, is the closing entry of
                                                    // loca, the end of the last glyph. 0xFFFF stands for
                                                    // byte 131070, beyond the glyph data.
                                                    put16(d, table(d, "loca") + 2 * n, 0xFFFF); }, "past the end of glyf"},
        {"contours out of order",    [](Bytes& d) { size_t g = glyph_at(d, simple_glyph(d, 2, 0));
                                                    // Contour end points follow the 10-byte header, two
                                                    // bytes apiece. Copying the first over the second
                                                    // turns ends such as 3, 7 into 3, 3, which no longer
                                                    // rise. This is why the glyph needs at least two
                                                    // contours.
                                                    put16(d, g + 12, get16(d, g + 10)); },        "contours out of order"},
        {"instructions past glyph",  [](Bytes& d) { size_t g = glyph_at(d, simple_glyph(d, 1, 0));
                                                    unsigned c = get16(d, g);
                                                    // The instruction length comes right after the end
                                                    // points: at byte 12 for one contour, at byte 14 for
                                                    // two.
                                                    put16(d, g + 10 + 2 * c, 0xFFFF); },          "instructions"},
        {"points past glyph",        [](Bytes& d) { int g = simple_glyph(d, 1, 0); size_t at = glyph_at(d, g);
                                                    // The first contour now ends at point 0x7FFF, so the
                                                    // outline claims at least 32768 points, far more
                                                    // than the glyph's bytes can hold.
                                                    put16(d, at + 10, 0x7FFF); },                 "too short for its"},
        {"component is itself",      [](Bytes& d) { int g = simple_glyph(d, 1, 16);
                                                    make_composite(d, g, kArgsXY, unsigned(g), {0}); }, "contains itself"},
        {"component by point",       [](Bytes& d) { int g = simple_glyph(d, 1, 16);
                                                    make_composite(d, g, 0, 1, {0}); },           "point numbers"},
        {"component missing",        [](Bytes& d) { int g = simple_glyph(d, 1, 16);
                                                    make_composite(d, g, kArgsXY, 0xFFFF, {0}); }, "which the font lacks"},
        {"component thrown far",     [](Bytes& d) { int part = simple_glyph(d, 1, 0), g = simple_glyph(d, 1, 20);
                                                    // A glyph that used itself as component would be
                                                    // refused for containing itself instead. Asking for
                                                    // more bytes than part has rules part out, and the
                                                    // new glyph still has the 20 bytes needed, since
                                                    // part had just met that minimum.
                                                    if (g == part) g = simple_glyph(d, 1, glyph_length(d, part) + 1);
                                                    // The words are the x offset, the y offset and the
                                                    // scale. Scales have 14 fraction bits, so 0x7FFF is
                                                    // just under 2; doubled points moved by 32767 units
                                                    // leave the 16-bit coordinate range.
                                                    make_composite(d, g, kArgsXY | kArgsWords | kScale, unsigned(part),
                                                                   {0x7FFF, 0x7FFF, 0x7FFF}); }, "outside the coordinate range"},
        {"components nest deeply",   [](Bytes& d) { for (int g = 20; g < 40; ++g) make_composite(d, g, kArgsXY, unsigned(g + 1), {0}); },
                                                                                                  "nests components too deeply"},
        {"character map outside",    [](Bytes& d) { size_t c = table(d, "cmap");
                                                    // Character map records are 8 bytes from byte 4 on,
                                                    // with the subtable's offset in their last four. The
                                                    // loop changes them all, so the case does not depend
                                                    // on which record the checker picks.
                                                    for (size_t i = 0, n = get16(d, c + 2); i < n; ++i)
                                                        put32(d, c + 4 + 8 * i + 4, 0x00FFFFFF); }, "lies outside it"},
        {"character map format",     [](Bytes& d) { size_t c = table(d, "cmap");
                                                    // Follows the record's offset to the subtable, whose
                                                    // first word is its format number.
                                                    for (size_t i = 0, n = get16(d, c + 2); i < n; ++i)
                                                        put16(d, c + get32(d, c + 4 + 8 * i + 4), 2); }, "format 2"},
        {"no Unicode map",           [](Bytes& d) { size_t c = table(d, "cmap");
                                                    // The first word of a record is its platform, and 1
                                                    // is Macintosh. With that in all the records, no
                                                    // Unicode map is left to choose.
                                                    for (size_t i = 0, n = get16(d, c + 2); i < n; ++i)
                                                        put16(d, c + 4 + 8 * i, 1); },             "no Unicode character map"},
    };
    // clang-format on
    for (const BadFont& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes font = good;
        c.spoil(font);
        // Stops when a helper failed, since the font may then lack the damage its case names. A
        // failed expectation in an earlier case counts as well, so the loop ends at the case after
        // the first one that fails.
        if (testing::Test::HasFailure()) return;
        sim::FontFacts facts;
        std::string why;
        // The checker is asked directly first, then through a draw. The second half shows that
        // rendering goes through the same check and puts the file's path in the error, which
        // check_font can't know from bytes alone.
        EXPECT_FALSE(sim::check_font(font, facts, why));
        EXPECT_THAT(why, HasSubstr(c.why));
        std::string path = write_temp(std::string("font-") + c.name + ".ttf", font);
        sim::Image out;
        std::string error;
        EXPECT_FALSE(draw_with(path, "-12.5 NM", out, error));
        EXPECT_THAT(error, HasSubstr(path));
        EXPECT_THAT(error, HasSubstr(c.why));
    }
}

TEST(FontDoor, WellFormedFontsPassAndDraw) {
    Bytes dseg7 = read_file(sim::default_font_path());
    // A composite of a digit, shifted: accepted, and drawn.
    Bytes composite = dseg7;
    int g           = simple_glyph(composite, 1, 16);
    // Glyph g becomes glyph g + 1 moved 10 font units along x and 0 along y. The component has
    // another index than g, so the glyph does not contain itself.
    make_composite(composite, g, kArgsXY | kArgsWords, unsigned(g + 1), {10, 0});
    struct Case {
        const char* name;
        std::string path;
    };
    const Case cases[] = {
        {"digit face", sim::default_font_path()},
        {"letter face", sim::default_letter_font_path()},
        {"composite glyphs and long locations", kDejaVu},
        {"one composite", write_temp("font-composite.ttf", composite)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::FontFacts facts;
        std::string why;
        EXPECT_TRUE(sim::check_font(read_file(c.path), facts, why)) << why;
        // Glyph 0 means "missing", so another number here shows that the character map was really
        // read.
        EXPECT_NE(facts.glyph_for_byte['8'], 0);
        sim::Image out;
        std::string error;
        // The last byte, 0xE9, lies outside ASCII and is not valid UTF-8 on its own. Drawing has
        // to succeed with it in the text.
        EXPECT_TRUE(draw_with(c.path, "18.5 NM \xe9", out, error)) << error;
        EXPECT_TRUE(has_ink(out));
    }
}

TEST(FontDoor, FilesThatAreNoFontFilesAreRefusedUnread) {
    namespace fs       = std::filesystem;
    // The folder carries a font file's extension, so its name gives no hint that it is not a file.
    // It may remain from an earlier run, which create_directories accepts.
    std::string folder = testing::TempDir() + "font-folder.ttf";
    fs::create_directories(folder);
    std::string huge = write_temp("font-huge.ttf", {});
    // One byte over the limit, the smallest size that must be refused.
    fs::resize_file(huge, sim::kMaxFontFileBytes + 1); // sparse: nothing is written
    const std::pair<std::string, const char*> cases[] = {
        {folder, "not a regular file"},
        {huge, "larger than"},
        {testing::TempDir() + "font-missing.ttf", "no such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        sim::Image out;
        std::string error;
        EXPECT_FALSE(draw_with(c.first, "88", out, error));
        EXPECT_THAT(error, HasSubstr(c.first));
        EXPECT_THAT(error, HasSubstr(c.second));
    }
    fs::remove(huge);
}

// A font whose ascent lies just above its descent scales its glyphs up
// enormously: refused at drawing, before any coverage is allocated.
TEST(FontDoor, GlyphsFarLargerThanTheTextAreRefused) {
    Bytes font = read_file(sim::default_font_path());
    // With ascent 1 and descent 0 the face is one unit high. Fitting that to 37 pixels makes a
    // 700-unit digit 25900 pixels tall.
    put16(font, table(font, "hhea") + 4, 1);
    put16(font, table(font, "hhea") + 6, 0);
    sim::FontFacts facts;
    std::string why;
    // The file itself is well formed, with its ascent above its descent, so the check lets it
    // pass. The refusal has to come from the drawing step, which knows the text height.
    EXPECT_TRUE(sim::check_font(font, facts, why)) << why;
    std::string path = write_temp("font-tall.ttf", font);
    sim::Image out;
    std::string error;
    EXPECT_FALSE(draw_with(path, "8", out, error));
    EXPECT_THAT(error, HasSubstr(path));
    EXPECT_THAT(error, HasSubstr("pixels at a height of 37"));
}

// Random single-byte changes and cuts of both stand-in faces: each either
// draws or is an error naming the file. The sanitizers see every read.
TEST(FontDoor, MutatedFontsNeverCrash) {
    // A stray read seldom crashes by itself, so without the sanitizer a pass would say little.
    AVISTACK_NEEDS_ADDRESS_SANITIZER();
    constexpr int kMutations  = 600;
    constexpr size_t kCutStep = 97;
    // The fixed seed gives the same changes on each run, so a failure can be repeated. Both faces
    // draw from the one generator: changing kMutations also changes which bytes are altered in the
    // second face.
    std::mt19937 random(20261223);
    for (const std::string& original : {sim::default_font_path(), sim::default_letter_font_path()}) {
        const Bytes good = read_file(original);
        ASSERT_FALSE(good.empty()) << original;
        std::string path = testing::TempDir() + "font-mutated.ttf";
        int refused      = 0;
        // Rewrites the shared file and draws with it. The unnamed stream closes at the end of its
        // statement, before the draw opens the file. A damaged font that still draws is fine; one
        // that doesn't must name the file.
        auto attempt     = [&](const Bytes& font, const std::string& what) {
            std::ofstream(path, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(font.data()), std::streamsize(font.size()));
            sim::Image out;
            std::string error;
            if (!draw_with(path, "-12.5 NM 118.95", out, error)) {
                ++refused;
                EXPECT_THAT(error, HasSubstr(path)) << what;
            }
        };
        for (int i = 0; i < kMutations; ++i) {
            Bytes font = good;
            size_t at  = random() % font.size();
            // The new value may equal the old one, so an unchanged font can turn up here, and it
            // simply draws.
            font[at]   = uint8_t(random());
            attempt(font, "byte " + std::to_string(at) + " changed");
        }
        // Lengths run 0, 97, 194 and so on, stopping short of the full size. The first cut is an
        // empty file.
        for (size_t n = 0; n < good.size(); n += kCutStep)
            attempt(Bytes(good.begin(), good.begin() + std::ptrdiff_t(n)), "cut to " + std::to_string(n));
        // The empty cut alone should be refused, so a count of 0 would mean that the damaged files
        // are not the ones being read.
        EXPECT_GT(refused, 0) << original;
    }
}

// Fonts that once crashed the rasterizer (kept for the fuzzer as well): some
// are malformed, others only declare glyph boxes that their outlines leave.
TEST(FontDoor, FontsThatOnceCrashedAreDrawnOrRefused) {
    const std::filesystem::path folder = std::filesystem::path(AVISTACK_SOURCE_DIR) / "fuzz/regressions/font";
    int seen                           = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string path = entry.path().string();
        SCOPED_TRACE(path);
        sim::Image out;
        std::string error;
        // Both outcomes pass, because what is tested is that the process survives the draw.
        if (!draw_with(path, "-12.5 NM 118.95", out, error)) {
            EXPECT_THAT(error, HasSubstr(path));
        }
        ++seen;
    }
    // Without this count an empty folder would pass with nothing tested.
    EXPECT_GT(seen, 0) << "no inputs in " << folder;
}

// A command that draws refuses a malformed --font at its start, in one line
// and with exit status 1, before it loads the module or serves a page; the
// pipe says so in its first answer too.
TEST(FontDoor, CommandsThatDrawRefuseAMalformedFontAtTheStart) {
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "font_door_commands";
    // Clears what an earlier run left, since the check at the end takes a demo folder as proof
    // that the command went ahead.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    Bytes font = read_file(kDejaVu);
    // The first third still has the header and table directory, but tables now reach past the end
    // of the file, so the font is malformed rather than unrecognisable.
    font.resize(font.size() / 3);
    const std::string bad = write_temp("cut.ttf", font);
    std::ofstream(dir / "s.json") << R"({"gauges": ["RadioDME"], "steps": [{"update": 1}]})";
    const std::string scenario              = (dir / "s.json").string();
    const std::vector<std::string> commands = {
        "trace '" + scenario + "'", "render '" + scenario + "' '" + (dir / "out").string() + "'", "pipe",
        "serve --port 0", "demo '" + (dir / "demo").string() + "'"};
    for (const std::string& command : commands) {
        avistack_test::SimRun r = avistack_test::run_sim(dir, "--font '" + bad + "' " + command);
        EXPECT_EQ(r.status, 1) << command << ": " << r.err;
        std::vector<std::string> lines = avistack_test::lines_of(r.err);
        // An assertion that stops the test, because the next check reads lines[0].
        ASSERT_EQ(lines.size(), 1u) << command << ": " << r.err;
        EXPECT_THAT(lines[0], HasSubstr("font file " + bad + " is malformed")) << command;
        if (command == "pipe") {
            EXPECT_THAT(r.out, HasSubstr("\"ok\":false")) << command;
        }
    }
    // The demo command must have given up before creating its output folder.
    EXPECT_FALSE(std::filesystem::exists(dir / "demo"));
    std::filesystem::remove_all(dir);
}

} // namespace
