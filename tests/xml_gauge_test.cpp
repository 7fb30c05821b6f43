// XML gauges on the host: the reader refuses what it does not run with the
// file, line and reason; a placed XML gauge shows the picture its variable
// selects, answers clicks, hover and the other mouse events through the host's
// calculator, and is laid out and drawn on a panel like the module's gauges.
#include "sim/render/host_render.h"
#include "sim/render/panel_compose.h"
#include "support/host_fixture.h"
#include "support/sample_panel.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using avistack_test::HostTest;

const char* const kToggle = R"(<Gauge Name="T" Version="1.0">
  <Element>
    <Select>
      <Value>(L:SW_TEST, number)</Value>
      <Case Value="0"><Image Name="radio_off.bmp"/></Case>
      <Case Value="1"><Image Name="radio_on.bmp"/></Case>
    </Select>
  </Element>
  <Mouse>
    <Area Left="10" Top="10" Width="70" Height="70">
      <Tooltip>Test power</Tooltip>
      <Cursor Type="Hand"/>
      <Click>(L:SW_TEST, number) ! (&gt;L:SW_TEST, number)</Click>
    </Area>
  </Mouse>
</Gauge>
)";

// Replaces the first match only. A text that is not found fails the test, so a row cannot silently
// try the unedited gauge. The check is an EXPECT because the fatal ASSERT forms do not compile in
// a function that returns a value.
std::string with(const std::string& text, const std::string& from, const std::string& to) {
    std::string s = text;
    size_t at     = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

// Most rows make one edit to kToggle, so each refusal has one cause. The edits add and remove no
// line breaks, which keeps the expected line numbers equal to those of kToggle.
TEST(XmlGaugeReader, RefusesWhatItDoesNotRunWithTheLineAndTheReason) {
    struct Case {
        const char* name;
        std::string text;
        const char* message; // part of the error, after "t.xml line N: " where a line is given
        int line;            // 0: no line in the message
    };
    std::string deep = "<Gauge><Element><Image Name=\"a.bmp\"/></Element>";
    // Together with the root, the innermost <Mouse> is element number kMaxXmlGaugeDepth + 1 on the
    // open path, one past the limit.
    for (int i = 0; i < sim::kMaxXmlGaugeDepth; ++i)
        deep += "<Mouse>";
    for (int i = 0; i < sim::kMaxXmlGaugeDepth; ++i)
        deep += "</Mouse>";
    deep += "</Gauge>";
    const std::string many_areas = [] {
        std::string s = "<Gauge><Element><Image Name=\"a.bmp\"/></Element><Mouse>";
        for (size_t i = 0; i <= sim::kMaxXmlGaugeAreas; ++i)
            s += "<Area/>";
        return s + "</Mouse></Gauge>";
    }();
    const Case cases[] = {
        {"not XML", "<Gauge><Element>", "not well-formed XML", 1},
        {"another root", "<Panel/>", "not <Gauge>", 1},
        {"an element it does not run", with(kToggle, "<Mouse>", "<Macro Name=\"m\">1</Macro><Mouse>"),
         "<Macro> in <Gauge> is not run by this host", 9},
        {"a shape it does not draw", with(kToggle, "<Select>", "<Shape/><Select>"),
         "<Shape> in <Element> is not run by this host", 3},
        {"nothing to draw", "<Gauge Name=\"T\"><Mouse/></Gauge>", "has no <Element>", 1},
        {"an empty element", "<Gauge>\n<Element/>\n</Gauge>", "holds no <Image> or <Select>", 2},
        {"a case that is no number", with(kToggle, "Case Value=\"1\"", "Case Value=\"on\""),
         "needs a Value that is a number", 6},
        {"a case with two images",
         with(kToggle, "<Image Name=\"radio_on.bmp\"/>", "<Image Name=\"a.bmp\"/><Image Name=\"b.bmp\"/>"),
         "exactly one <Image>", 6},
        {"an image out of the folder", with(kToggle, "radio_on.bmp", "../radio_on.bmp"),
         "must name a .bmp file of the gauge's folder", 6},
        {"an image by an absolute path", with(kToggle, "radio_on.bmp", "/etc/radio_on.bmp"),
         "must name a .bmp file", 6},
        {"an image that is no bitmap", with(kToggle, "radio_on.bmp", "radio_on.png"), "must name a .bmp file",
         6},
        {"a select without a value", with(kToggle, "<Value>(L:SW_TEST, number)</Value>", ""),
         "has no <Value>", 3},
        {"an expression the calculator cannot run",
         with(kToggle, "(L:SW_TEST, number) !", "(L:SW_TEST, number) frob"), "<Click>: ", 13},
        {"an empty click", with(kToggle, "(L:SW_TEST, number) ! (&gt;L:SW_TEST, number)", " "),
         "holds no expression", 13},
        {"an unknown cursor", with(kToggle, "Type=\"Hand\"", "Type=\"Crosshair\""),
         "<Cursor> needs a Type of", 12},
        {"an unknown mouse event", with(kToggle, "<Click>", "<Click Kind=\"LeftSingle+Hover\">"),
         "\"Hover\" is not LeftSingle", 13},
        {"an area past the face's limit", with(kToggle, "Width=\"70\"", "Width=\"99999\""),
         "Width=\"99999\" is not a whole number from 0 to", 10},
        {"a negative position", with(kToggle, "<Select>", "<Position X=\"-4\" Y=\"0\"/><Select>"),
         "X=\"-4\" is not a whole number", 3},
        {"too deep", deep, "nest deeper than", 0},
        {"too many areas", many_areas, "more than 32 <Area>s", 1},
        {"too large", std::string(sim::kMaxXmlGaugeBytes + 1, ' '), "is larger than", 0},
    };
    for (const Case& c : cases) {
        sim::XmlGauge gauge;
        std::string error;
        EXPECT_FALSE(sim::parse_xml_gauge(c.text, "t.xml", gauge, error)) << c.name;
        const std::string where = c.line > 0 ? "t.xml line " + std::to_string(c.line) + ": " : "t.xml";
        EXPECT_EQ(error.rfind(where, 0), 0u) << c.name << ": " << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
}

// Reads the real switch gauges, not a sample text, and checks that each has one element, one click
// area and a separate picture for every case. All pictures of a gauge share one size, so the
// switch does not change its extent as it moves.
TEST(XmlGaugeReader, ReadsTheSwitchGaugesAndTheirPictures) {
    const std::string folder = avistack_test::switch_gauges_dir() + "/avistack_switches";
    struct Case {
        const char* gauge;
        int width, height; // the click area its pictures cover, in the face pixels beneath
        size_t cases;
    };
    const Case cases[] = {
        {"SwCom1On", 90, 90, 2}, {"SwNav1On", 90, 90, 2}, {"SwCom2On", 90, 90, 2},  {"SwNav2On", 90, 90, 2},
        {"SwAdfOn", 65, 65, 2},  {"SwDmeOn", 68, 34, 2},  {"SwDmeSwap", 67, 38, 2}, {"SwTransPos", 80, 85, 5},
    };
    for (const Case& c : cases) {
        sim::XmlGauge gauge;
        std::string error;
        ASSERT_TRUE(sim::load_xml_gauge(folder, c.gauge, gauge, error)) << error;
        EXPECT_EQ(gauge.name, c.gauge);
        // This and the image count below are fatal because the lines after them index into the
        // lists.
        ASSERT_EQ(gauge.elements.size(), 1u) << c.gauge;
        EXPECT_EQ(gauge.elements[0].cases.size(), c.cases) << c.gauge;
        ASSERT_EQ(gauge.images.size(), c.cases) << c.gauge << ": a picture of its own for each state";
        for (size_t i = 0; i < gauge.images.size(); ++i) {
            EXPECT_EQ(gauge.images[i].width, c.width) << c.gauge << " " << gauge.image_names[i];
            EXPECT_EQ(gauge.images[i].height, c.height) << c.gauge << " " << gauge.image_names[i];
            // Each picture is compared with the ones before it, which covers every pair once: the
            // five of SwTransPos make ten comparisons. Two equal pictures would leave the pilot
            // unable to tell two positions apart.
            for (size_t k = 0; k < i; ++k)
                EXPECT_NE(gauge.images[i].rgb, gauge.images[k].rgb)
                    << c.gauge << ": " << gauge.image_names[i] << " looks like " << gauge.image_names[k];
        }
        EXPECT_EQ(gauge.areas.size(), 1u) << c.gauge;
    }
}

// A folder of XML gauges of its own, with the sample pictures.
class XmlGaugeHost : public HostTest {
  protected:
    void SetUp() override {
        HostTest::SetUp();
        // The test's own name is part of the path, so tests of this fixture that run at the same
        // time in separate processes do not delete each other's files.
        dirs_ = fs::path(::testing::TempDir()) /
                ("xml_gauges_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        // copy_file refuses to overwrite by default and would throw on pictures left by an
        // interrupted run.
        fs::remove_all(dirs_);
        folder_ = dirs_ / "switches";
        fs::create_directories(folder_);
        for (const char* picture : {"radio_off.bmp", "radio_on.bmp"})
            fs::copy_file(fs::path(avistack_test::switch_gauges_dir()) / "avistack_switches" / picture,
                          folder_ / picture);
        write("T.xml", kToggle);
        // The host is given the parent folder, not the gauge folder itself. In "switches!T" the
        // part before the mark names a folder below that parent, and the part after it names
        // T.xml.
        host->set_xml_gauge_dirs({dirs_.string()});
    }
    void TearDown() override {
        HostTest::TearDown();
        fs::remove_all(dirs_);
    }
    // The stream is a temporary, closed at the end of the statement, so the whole text is in the
    // file before a test asks the host to place it. An existing file of that name is overwritten.
    void write(const std::string& name, const std::string& text) {
        std::ofstream(folder_ / name, std::ios::binary) << text;
    }
    // Takes the new placement to be the last one and returns its index, 0 for the first. A refused
    // gauge fails the test but does not stop it, and the index is then that of an earlier
    // placement, or -1 when there is none.
    int place_xml(const std::string& name) {
        std::string error;
        EXPECT_TRUE(host->place(name, error)) << error;
        return static_cast<int>(host->placement_count()) - 1;
    }
    std::vector<sim::DrawItem> items(int p) { return host->draw_items(p); }

    fs::path dirs_, folder_;
};

// Every step writes the variable if it has a value, updates, checks the picture and frame, then
// presses and checks the variable. A press therefore changes the variable in its own step and the
// picture only in the next: the second step still shows picture 0 but leaves SW_TEST at 1, and the
// third shows picture 1.
TEST_F(XmlGaugeHost, ShowsThePictureItsVariableSelectsAndFlipsItOnAClick) {
    int p = place_xml("switches!T");
    EXPECT_EQ(host->placement(size_t(p)).name, "switches!T");
    sim::HostRenderer renderer(*host);
    std::string error;
    struct Step {
        const char* name;
        double value; // written before the update, or NaN for none
        int x, y;     // pressed after it, or -1
        int picture;  // shown after the update
        double after; // SW_TEST once pressed
    };
    // NaN can mark "write nothing" because 0 is a value the steps need to write. It compares
    // unequal even to itself, so the loop has to test it with isnan.
    const double none  = std::nan("");
    const Step steps[] = {
        {"starts off", 0, -1, -1, 0, 0},
        {"a click inside the area turns it on", none, 45, 45, 0, 1},
        {"and shows it", none, -1, -1, 1, 1},
        {"a click outside the area does nothing", none, 2, 2, 1, 1},
        {"a value no case has shows nothing", 7, -1, -1, -1, 7},
        {"which the click turns off", none, 45, 45, -1, 0},
    };
    // The last frame seen of each picture, indexed by picture number. Steps that show nothing have
    // picture -1 and must not store a frame.
    std::vector<uint8_t> shown[2];
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        if (!std::isnan(s.value)) var("SW_TEST", s.value);
        update(1);
        const sim::ElementState& state = host->placement(size_t(p)).elements.at(0);
        EXPECT_EQ(state.picture, s.picture);
        // The face keeps its size when no picture shows.
        std::vector<sim::DrawItem> drawn = items(p);
        ASSERT_EQ(drawn.size(), 1u);
        // The draw item stays in the list when no case matches and is only flagged hidden, so the
        // count of one above holds in every step.
        EXPECT_EQ((drawn[0].flags & IMAGE_HIDDEN) != 0, s.picture < 0);
        sim::Image frame;
        ASSERT_TRUE(renderer.render_placement(p, frame, error)) << error;
        EXPECT_EQ(frame.width, 90);
        EXPECT_EQ(frame.height, 90);
        if (s.picture >= 0) shown[s.picture] = frame.rgba;
        if (s.x >= 0) {
            ASSERT_TRUE(host->press(p, s.x, s.y, error)) << error;
        }
        // No update lies between the press and this check, so the click expression must have run
        // within the press. In the last step it turns 7 into 0.
        EXPECT_EQ(var("SW_TEST"), s.after);
    }
    EXPECT_NE(shown[0], shown[1]) << "on and off look different";
}

TEST_F(XmlGaugeHost, HoverGivesTheAreasTooltipAndCursor) {
    int p = place_xml("switches!T");
    update(1);
    sim::Hover in = host->hover(p, 20, 20);
    EXPECT_EQ(in.text, "Test power");
    EXPECT_EQ(in.cursor, CURSOR_HAND);
    // This point lies within the 90 by 90 picture but beyond the area's edge at 80, so it is the
    // area and not the picture that decides.
    sim::Hover out = host->hover(p, 85, 85);
    EXPECT_EQ(out.text, "");
    EXPECT_EQ(out.cursor, CURSOR_NONE);
}

// The area takes the two wheel events only. Its expression adds one when scmp finds the event name
// equal to WheelUp, which gives 0, and subtracts one for anything else. A left or right press that
// wrongly got through would thus lower the value from 1 to 0 and be noticed.
TEST_F(XmlGaugeHost, OtherMouseEventsReachOnlyTheAreasThatTakeThem) {
    // The inner call changes the event kinds and the outer one the expression. The expression
    // keeps &gt; because a bare assignment mark would be read as part of the XML text, and it
    // stays on one line like the original.
    write("K.xml", with(with(kToggle, "<Click>", "<Click Kind=\"WheelUp+WheelDown\">"),
                        "(L:SW_TEST, number) ! (&gt;L:SW_TEST, number)",
                        "(M:Event) 'WheelUp' scmp 0 == if{ (L:SW_TEST, number) ++ (&gt;L:SW_TEST, number) } "
                        "els{ (L:SW_TEST, number) -- (&gt;L:SW_TEST, number) }"));
    int p = place_xml("switches!K");
    var("SW_TEST", 0);
    update(1);
    std::string error;
    struct Case {
        sim::XmlMouseEvent event;
        double after;
    };
    const Case cases[] = {{sim::kXmlWheelUp, 1},
                          {sim::kXmlWheelUp, 2},
                          {sim::kXmlWheelDown, 1},
                          {sim::kXmlLeftSingle, 1},
                          {sim::kXmlRightSingle, 1}};
    // The rows build on each other, since the variable is not reset between them. An event that no
    // area takes still counts as a success and just leaves the value alone.
    for (const Case& c : cases) {
        ASSERT_TRUE(host->mouse_event(p, 40, 40, c.event, error)) << error;
        EXPECT_EQ(var("SW_TEST"), c.after) << sim::xml_mouse_event_name(c.event);
    }
    host->place("RadioAdf", error);
    // The XML gauge holds placement 0, so 1 is the module's gauge, which refuses wheel events with
    // a message.
    EXPECT_FALSE(host->mouse_event(1, 10, 10, sim::kXmlWheelUp, error));
    EXPECT_NE(error.find("left presses only"), std::string::npos) << error;
}

// The rows fail at successive stages: the folder part of the name, the file part, opening the XML
// file, and loading a picture it names.
TEST_F(XmlGaugeHost, RefusesNamesThatLeaveTheFolderAndFilesThatAreNotThere) {
    // This folder exists but stays empty, so "other!T" gets past the folder lookup and fails on
    // opening the file.
    fs::create_directories(dirs_ / "other");
    write("Broken.xml", with(kToggle, "radio_on.bmp", "missing.bmp"));
    // The file begins with the two letters of a bitmap's signature, so the name and the first
    // bytes look right and the rest has to be examined to refuse it.
    std::ofstream(folder_ / "bad.bmp", std::ios::binary) << "BM not a bitmap";
    write("Bad.xml", with(kToggle, "radio_on.bmp", "bad.bmp"));
    struct Case {
        const char* name;
        std::string message;
    };
    const Case cases[] = {
        {"../switches!T", "no folder of XML gauges \"../switches\""},
        {"switches!../T", "cannot name a file"},
        {"switches!/etc/passwd", "cannot name a file"},
        {"nowhere!T", "no folder of XML gauges \"nowhere\" in " + dirs_.string()},
        {"other!T", "cannot open"},
        {"switches!Broken", "missing.bmp"},
        {"switches!Bad", "image bad.bmp"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(host->place(c.name, error)) << c.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
    // A refused gauge must leave no placement behind, not even when its XML was readable and only
    // a picture failed.
    EXPECT_EQ(host->placement_count(), 0u);
}

TEST_F(XmlGaugeHost, APanelLineNamingTheFolderPlacesItAndItIsDrawnInItsPlace) {
    const sim::PanelConfig config = sim::parse_panel_config("[Window00]\nsize_mm=400,200\n"
                                                            "gauge00=avistack!RadioAdf, 0, 0, 400\n"
                                                            "gauge01=switches!T, 10, 20, 60, 60\n"
                                                            "gauge02=clock!Clock, 300, 150, 100, 50\n");
    std::vector<int> placements;
    std::string error;
    ASSERT_TRUE(sim::place_window(*host, config.windows.at(0), placements, error)) << error;
    // There is one entry for each gauge line, in order. The clock belongs to neither the module
    // nor a gauge folder, so it gets -1, and the window as a whole is still placed.
    EXPECT_EQ(placements, (std::vector<int>{0, 1, -1}));
    sim::HostRenderer renderer(*host);
    sim::Image off, on;
    update(1);
    ASSERT_TRUE(sim::compose_window(renderer, config.windows[0], placements, 1.0, off, error)) << error;
    // The variable is the only thing changed between the two pictures, and the update has to
    // follow it for the element to select its other case.
    var("SW_TEST", 1);
    update(1);
    ASSERT_TRUE(sim::compose_window(renderer, config.windows[0], placements, 1.0, on, error)) << error;
    // The loop takes its bounds from the first picture and reads both, so unequal sizes would run
    // past the end of one.
    ASSERT_EQ(off.rgba.size(), on.rgba.size());
    // Only pixels of the switch's place change.
    for (int y = 0; y < off.height; ++y)
        for (int x = 0; x < off.width; ++x) {
            // Pixels are stored row by row with four bytes each. In a picture 400 wide, (10, 20)
            // starts at byte (20 * 400 + 10) * 4 = 32040.
            size_t at     = (size_t(y) * size_t(off.width) + size_t(x)) * 4;
            bool differs  = std::memcmp(&off.rgba[at], &on.rgba[at], 4) != 0;
            // At scale 1.0 a millimetre of the panel is one pixel, so the line's 10, 20, 60, 60
            // covers columns 10 to 69 and rows 20 to 79.
            bool in_place = x >= 10 && x < 70 && y >= 20 && y < 80;
            if (differs && !in_place) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") changed outside the switch";
                // Stops at the first stray pixel, as a shifted picture could otherwise report
                // thousands of failures.
                return;
            }
        }
    // Without this, a switch that was not drawn at all would pass the loop above.
    EXPECT_NE(off.rgba, on.rgba);
}

} // namespace
