// Reading the BITMAP lines of a resource script (tools/artgen/rc.h).

#include <gtest/gtest.h>

#include "rc.h"

namespace {

TEST(RcParse, TakesBitmapLinesAndSkipsEverythingElse) {
    // The text mixes in what a careless reader would trip over: a BITMAP line inside a comment,
    // CRLF line ends, blanks before and after a line, and a tab between the words.
    const std::string text = "// a comment naming 1 BITMAP \"no.bmp\"\r\n"
                             "#include <winver.h>\r\n"
                             "\r\n"
                             "  272   BITMAP\t\"bitmaps/272_face.bmp\"  \r\n"
                             "273 BITMAP \"bitmaps/273_drum.bmp\"\r\n"
                             "VS_VERSION_INFO VERSIONINFO\r\n"
                             "FILEVERSION 1,0,0,0\r\n"
                             "BEGIN\r\n"
                             "    VALUE \"FileVersion\", \"1.0.0.0\"\r\n"
                             "END\r\n";
    std::vector<artgen::RcBitmap> out;
    std::string error;
    ASSERT_TRUE(artgen::parse_rc(text, out, error)) << error;
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].id, 272);
    EXPECT_EQ(out[0].path, "bitmaps/272_face.bmp");
    EXPECT_EQ(out[0].line, 4);
    EXPECT_EQ(out[1].id, 273);
    EXPECT_EQ(out[1].path, "bitmaps/273_drum.bmp");
}

TEST(RcParse, NamesTakeTheNumbersTheirHeadersDefine) {
    // Numbers arrive as text and are checked only when a bitmap line uses the name: BMP_WIDE is
    // far too large, yet the first parse below succeeds because no line mentions it.
    const artgen::RcNames names = {{"BMP_FACE", "272"}, {"BMP_WIDE", "1234567"}};
    std::vector<artgen::RcBitmap> out;
    std::string error;
    ASSERT_TRUE(
        artgen::parse_rc("BMP_FACE BITMAP \"face.bmp\"\n274 BITMAP \"mask.bmp\"\n", names, out, error))
        << error;
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].id, 272);
    EXPECT_EQ(out[1].id, 274);
    // A name's number meets the same checks as a number written out.
    EXPECT_FALSE(artgen::parse_rc("BMP_FACE BITMAP \"a.bmp\"\n272 BITMAP \"b.bmp\"\n", names, out, error));
    // The duplicate check works on numbers, not spellings: BMP_FACE becomes 272 and collides with
    // the 272 written out on the second line.
    EXPECT_NE(error.find("listed twice"), std::string::npos) << error;
    EXPECT_FALSE(artgen::parse_rc("BMP_WIDE BITMAP \"a.bmp\"\n", names, out, error));
    EXPECT_NE(error.find("out of range"), std::string::npos) << error;
}

TEST(RcParse, RejectsBitmapLinesItCannotUse) {
    struct Case {
        const char* name;
        const char* text;
        const char* message; // part of the error
    };
    // Zero is refused, as is 70000, which does not fit in 16 bits. The twenty nines overflow even
    // a 64-bit integer and must still end as a range error rather than wrap into a valid
    // identifier. The four cases about the file part share one message, and both an identifier and
    // a file may appear only once.
    const Case cases[] = {
        {"name no header defines", "IDB_FACE BITMAP \"a.bmp\"\n", "neither a number nor a name"},
        {"identifier zero", "0 BITMAP \"a.bmp\"\n", "out of range"},
        {"identifier too large", "70000 BITMAP \"a.bmp\"\n", "out of range"},
        {"identifier beyond int", "99999999999999999999 BITMAP \"a.bmp\"\n", "out of range"},
        {"unquoted file", "272 BITMAP a.bmp\n", "quoted"},
        {"memory option", "272 BITMAP DISCARDABLE \"a.bmp\"\n", "quoted"},
        {"no file", "272 BITMAP\n", "quoted"},
        {"text after the file", "272 BITMAP \"a.bmp\" x\n", "quoted"},
        {"identifier twice", "272 BITMAP \"a.bmp\"\n272 BITMAP \"b.bmp\"\n", "twice"},
        {"file twice", "272 BITMAP \"a.bmp\"\n273 BITMAP \"a.bmp\"\n", "twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each case, so a message left by an earlier case cannot satisfy the checks
        // below.
        std::vector<artgen::RcBitmap> out;
        std::string error;
        EXPECT_FALSE(artgen::parse_rc(c.text, out, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // Whatever the reason, a refusal has to say which line it is about.
        EXPECT_NE(error.find("line "), std::string::npos) << error;
    }
}

} // namespace
