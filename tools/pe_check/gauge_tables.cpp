/*
 * Builds, as plain values, the contents the gauges of the module are expected to have. One
 * function per gauge layout puts element rows together with face(), drum(), icon() and text(), and
 * mouse rows with parent() and its companions. drum() starts from face(), while icon() and text()
 * start from drum(), so a change to an inner builder reaches the outer ones. Rows run depth first
 * and each path spells out the row's ancestors, so a row that moves needs a new path too.
 * avistack_gauges() runs these functions once and keeps the result.
 */
#include "gauge_tables.h"

namespace pecheck {

namespace {

// Image flags.
constexpr uint32_t kTransparent = 0x1;
// The image flags are single bits to be ORed: kTransparent | kErase gives 0x3, and kBright on top
// of that gives 0x7.
constexpr uint32_t kErase       = 0x2;
constexpr uint32_t kBright      = 0x4;

// Failure keys and actions.
constexpr int32_t kAdfFailure         = 5;
constexpr int32_t kCom1Failure        = 9;
constexpr int32_t kVor1Failure        = 14;
constexpr int32_t kVor2Failure        = 15;
constexpr int32_t kTransponderFailure = 17;
constexpr int32_t kElectricalPanels   = 20;
constexpr int32_t kElectricalAvionics = 21;
// The action of an entry that is present in a failure list. An element with no list at all takes
// the empty kNoFailures instead.
constexpr int32_t kNone               = 0;
constexpr int32_t kFreeze             = 1;
constexpr int32_t kZero               = 2;
constexpr int32_t kNoDraw             = 3;

// Mouse rectangles.
constexpr int32_t kEndOfList   = 0;
constexpr int32_t kParent      = 1;
constexpr int32_t kChild       = 2;
constexpr int32_t kEndOfParent = 3;
constexpr int32_t kCursorNone  = -1;
constexpr int32_t kCursorUp    = 1;
constexpr int32_t kCursorDown  = 2;
constexpr int32_t kCursorHand  = 5;
// Mouse flags are single bits as well, so a row can ask for both: 0x20000000 | 0x00200000 is
// 0x20200000.
constexpr uint32_t kLeftSingle = 0x20000000;
constexpr uint32_t kDownRepeat = 0x00200000;

// Tokens.
constexpr int32_t kNoToken         = 0;
constexpr int32_t kAdfFrequency    = 16;
constexpr int32_t kAdf500Hz        = 17;
constexpr int32_t kAdfExtended     = 18;
constexpr int32_t kCom1Active      = 23;
constexpr int32_t kNav1Active      = 24;
constexpr int32_t kNav2Active      = 27;
constexpr int32_t kDme1Distance    = 31;
constexpr int32_t kDme1Speed       = 32;
constexpr int32_t kDme2Distance    = 35;
constexpr int32_t kDme2Speed       = 36;
constexpr int32_t kTransponderCode = 38;
constexpr int32_t kFuelFlowUpper   = 138;
constexpr int32_t kMarkerBeacon    = 354;
constexpr int32_t kDmeThird        = 355;
constexpr int32_t kFuelQuantity    = 386;
constexpr int32_t kFuelLowerSecond = 423;
constexpr int32_t kCom1Standby     = 617;
constexpr int32_t kFuelLowerThird  = 832;
constexpr int32_t kCom2Active      = 870;
constexpr int32_t kNav1Standby     = 872;
constexpr int32_t kDigitalKnob     = 877;

// Key events of the ADF's tuning areas.
constexpr uint32_t kAdf100Inc    = 0x10070;
constexpr uint32_t kAdf10Inc     = 0x10071;
constexpr uint32_t kAdf1Inc      = 0x10072;
constexpr uint32_t kAdf100Dec    = 0x10082;
constexpr uint32_t kAdf10Dec     = 0x10083;
constexpr uint32_t kAdf1Dec      = 0x10084;
constexpr uint32_t kAdfTenthsDec = 0x10395;
constexpr uint32_t kAdfTenthsInc = 0x10396;

// Tooltips.
constexpr uint32_t kTransponderTip = 0xA70A;
constexpr uint32_t kAdfTip         = 0xA709;
constexpr uint32_t kOuterTip       = 0xAB47;
constexpr uint32_t kMiddleTip      = 0xAB48;
constexpr uint32_t kInnerTip       = 0xAB49;

constexpr uint32_t kRadioText = 0x0060D0;
constexpr uint32_t kFuelText  = 0x3000FF;

// Stands for "no failure list" in the rows. It is a namespace-scope object, and the tables that
// copy it are built on the first call of avistack_gauges(), so that call must not come from
// another file's static initializer.
const Failures kNoFailures;

// The four drums form a chain, each the child of the one before (1.1, 1.1.1 and so on), with x
// falling from 771 to 335. The two icons hang directly from the face, which is why their paths
// drop back to 1.2 and 1.3.
ExpectedGauge transponder() {
    const Failures drums = {
        {kElectricalPanels, kFreeze}, {kElectricalAvionics, kFreeze}, {kTransponderFailure, kNone}};
    // Same keys as the drums, but with kNoDraw throughout: the lamp's entries for the two
    // electrical keys differ from the drums' kFreeze, so the two lists cannot be merged.
    const Failures lamp = {
        {kElectricalPanels, kNoDraw}, {kElectricalAvionics, kNoDraw}, {kTransponderFailure, kNoDraw}};
    const uint32_t lit = kTransparent | kErase;
    return {"RadioTrans",
            400,
            true,
            {
                face("1", 272, lit),
                drum("1.1", 273, 771, 40, lit, drums, kTransponderCode),
                drum("1.1.1", 273, 624, 40, lit, drums, kTransponderCode),
                drum("1.1.1.1", 273, 478, 40, lit, drums, kTransponderCode),
                drum("1.1.1.1.1", 273, 335, 40, lit, drums, kTransponderCode),
                icon("1.2", 275, 1, 194, 0, lit | kBright, lamp, kNoToken),
                icon("1.3", 277, 5, 0, 0, lit, kNoFailures, kNoToken),
            },
            bare_mouse_list(kTransponderTip)};
}

ExpectedGauge dme() {
    const Failures texts = {{kElectricalPanels, kNoDraw}, {kElectricalAvionics, kNoDraw}};
    const uint32_t shown = kTransparent | kErase | kBright;
    return {"RadioDME",
            200,
            true,
            {
                face("1", 312, kTransparent),
                icon("1.1", 316, 2, 365, 77, kTransparent, kNoFailures, kNoToken),
                icon("1.2", 314, 2, 376, 33, kTransparent, kNoFailures, kNoToken),
                text("1.2.1", 150, 25, shown, texts, {kDme1Distance, kDme2Distance, kDmeThird}, 144, 35, 8,
                     kRadioText),
                text("1.2.1.1", 20, 25, shown, texts, {kDme1Speed, kDme2Speed, kDmeThird}, 126, 35, 7,
                     kRadioText),
            },
            bare_mouse_list()};
}

// The one gauge in these tables expected to have no callback. Its mouse list nests three parents,
// each closed at once, inside an outer parent with an empty box, so four parent() rows need four
// end_of_parent() rows before end_of_list(). The inner areas span x 47 to 81, 92 to 126 and 138 to
// 172 and do not overlap; the list starts with the rightmost.
ExpectedGauge audio() {
    return {"RadioAudio",
            719,
            false,
            {
                face("1", 282, kTransparent),
                icon("1.1", 283, 3, 47, 17, kTransparent | kErase | kBright,
                     {{kElectricalPanels, kZero}, {kElectricalAvionics, kZero}}, kMarkerBeacon),
            },
            {
                parent(0, 0, 0, 0, 0),
                parent(138, 17, 34, 35, kInnerTip),
                end_of_parent(),
                parent(47, 17, 34, 35, kOuterTip),
                end_of_parent(),
                parent(92, 17, 34, 35, kMiddleTip),
                end_of_parent(),
                end_of_parent(),
                end_of_list(),
            }};
}

// Both drum units: the NAV drums first, then the COM drums, in one chain.
ExpectedGauge drum_unit(const char* name, uint32_t width, int32_t com, int32_t nav) {
    const Failures com_list = {
        {kElectricalPanels, kNoDraw}, {kElectricalAvionics, kNoDraw}, {kCom1Failure, kNone}};
    const Failures nav_list = {
        {kElectricalPanels, kNoDraw}, {kElectricalAvionics, kNoDraw}, {kVor2Failure, kNone}};
    const uint32_t shown = kTransparent | kErase | kBright;
    // Name, width and the two tokens are what the callers vary; bitmaps, positions and failure
    // lists are shared by both units. The parameters take com before nav although the NAV drums
    // come first in the chain, and both are int32_t, so the compiler will not notice a swap. The
    // COM drums repeat the NAV spacing 441 or 442 further left: 727 becomes 285, and 482 becomes
    // 41.
    return {name,
            width,
            true,
            {
                face("1", 294, kTransparent),
                drum("1.1", 305, 727, 52, shown, nav_list, nav),
                drum("1.1.1", 305, 676, 52, shown, nav_list, nav),
                drum("1.1.1.1", 305, 602, 52, shown, nav_list, nav),
                drum("1.1.1.1.1", 310, 482, 52, shown, nav_list, nav),
                drum("1.1.1.1.1.1", 305, 285, 52, shown, com_list, com),
                drum("1.1.1.1.1.1.1", 305, 234, 52, shown, com_list, com),
                drum("1.1.1.1.1.1.1.1", 305, 161, 52, shown, com_list, com),
                drum("1.1.1.1.1.1.1.1.1", 310, 41, 52, shown, com_list, com),
            },
            bare_mouse_list()};
}

// The eight tuning areas form four columns, with the increment in the upper half (y 0 to 29) and
// the decrement in the lower (y 30 to 59). Their x runs from 0 to 130, which fits the enclosing
// 160 by 70 parent when counted from that parent's corner at 120, 10. The highlight ranges include
// both ends: {20, 2, 2} covers one character, and of the six positions 0 to 5 only 4 is in no
// range.
ExpectedGauge adf() {
    const uint32_t tune = kLeftSingle | kDownRepeat;
    return {"RadioAdf",
            400,
            true,
            {
                face("1", 330, kTransparent),
                text("1.1", 120, 25, kTransparent | kErase | kBright,
                     {{kElectricalPanels, kNoDraw}, {kElectricalAvionics, kNoDraw}, {kAdfFailure, kNone}},
                     {kAdfFrequency, kAdfExtended, kAdf500Hz}, 120, 40, 6, kRadioText,
                     {{19, 0, 1}, {20, 2, 2}, {21, 3, 3}, {29, 5, 5}}),
            },
            {
                parent(0, 0, 0, 0, 0),
                parent(120, 10, 160, 70, kAdfTip),
                key_child(0, 0, 40, 29, kCursorUp, tune, kAdf100Inc),
                key_child(0, 30, 40, 29, kCursorDown, tune, kAdf100Dec),
                key_child(42, 0, 20, 29, kCursorUp, tune, kAdf10Inc),
                key_child(42, 30, 20, 29, kCursorDown, tune, kAdf10Dec),
                key_child(62, 0, 25, 29, kCursorUp, tune, kAdf1Inc),
                key_child(62, 30, 25, 29, kCursorDown, tune, kAdf1Dec),
                key_child(100, 0, 30, 29, kCursorUp, tune, kAdfTenthsInc),
                key_child(100, 30, 30, 29, kCursorDown, tune, kAdfTenthsDec),
                end_of_parent(),
                end_of_parent(),
                end_of_list(),
            }};
}

// Each text holds six characters and highlights positions 0 to 2 and 4 to 5, leaving position 3
// out. The active texts have a separate highlight id per range (4 and 5, 6 and 7), whereas both
// standby texts use id 1 for both ranges.
ExpectedGauge digital() {
    const Failures com = {
        {kElectricalPanels, kNoDraw}, {kElectricalAvionics, kNoDraw}, {kCom1Failure, kNone}};
    const Failures nav = {
        {kElectricalPanels, kNoDraw}, {kElectricalAvionics, kNoDraw}, {kVor1Failure, kNone}};
    // Used by three of the four texts. Text 1.3 spells out its flags because it goes without
    // kTransparent: 0x6 where the others have 0x7.
    const uint32_t shown = kTransparent | kErase | kBright;
    return {"RadioCom1Nav1",
            1050,
            true,
            {
                face("1", 288, kTransparent),
                text("1.1", 35, 35, shown, com, {kCom1Active, kNoToken, kNoToken}, 180, 50, 6, kRadioText,
                     {{4, 0, 2}, {5, 4, 5}}),
                text("1.2", 265, 35, shown, com, {kCom1Standby, kNoToken, kNoToken}, 180, 50, 6, kRadioText,
                     {{1, 0, 2}, {1, 4, 5}}),
                text("1.3", 570, 35, kErase | kBright, nav, {kNav1Active, kNoToken, kNoToken}, 180, 50, 6,
                     kRadioText, {{6, 0, 2}, {7, 4, 5}}),
                text("1.4", 800, 35, shown, nav, {kNav1Standby, kNoToken, kNoToken}, 180, 50, 6, kRadioText,
                     {{1, 0, 2}, {1, 4, 5}}),
                icon("1.5", 292, 2, 248, 90, kTransparent | kErase, kNoFailures, kDigitalKnob),
            },
            bare_mouse_list()};
}

// The two function areas start at 100, 328 and 245, 328, the same corners as icons 1.2 and 1.3.
// Moving one of these icons means moving its mouse row as well.
ExpectedGauge fuel_flow() {
    const Failures lit   = {{kElectricalPanels, kNoDraw}, {kElectricalAvionics, kNoDraw}};
    // Two flag sets are needed here: the texts include kBright (0x7), the three icons do not
    // (0x3).
    const uint32_t shown = kTransparent | kErase | kBright;
    const uint32_t drawn = kTransparent | kErase;
    return {"FuelFlow",
            205,
            true,
            {
                face("1", 309, kTransparent),
                icon("1.1", 320, 5, 94, 261, drawn, lit, kNoToken),
                icon("1.2", 326, 2, 100, 328, drawn, kNoFailures, kNoToken),
                icon("1.3", 326, 2, 245, 328, drawn, kNoFailures, kNoToken),
                text("1.4", 140, 90, shown, lit, {kFuelFlowUpper, kNoToken, kNoToken}, 160, 60, 4, kFuelText),
                text("1.5", 100, 170, shown, lit, {kFuelQuantity, kFuelLowerSecond, kFuelLowerThird}, 200, 60,
                     5, kFuelText),
            },
            {
                parent(0, 0, 0, 0, 0),
                function_child(100, 328, 60, 30, kCursorHand, kLeftSingle),
                function_child(245, 328, 60, 30, kCursorHand, kLeftSingle),
                end_of_parent(),
                end_of_list(),
            }};
}

} // namespace

// The values follow the field order of TextStyle: background, highlight, font, weight, charset,
// height. The foreground is left to text(), as the fuel texts use another colour than the radios.
// A const at namespace scope would be private to this file without the extern declaration in the
// header.
const TextStyle kTextStyle = {0x000000, 0xFFFFFF, "Quartz", 400, 1, 37};

// Leaves position, failures and sources at their defaults; the sources stay an empty vector, not a
// vector holding 0.
ExpectedElement face(const std::string& path, int32_t bitmap, uint32_t flags) {
    ExpectedElement e;
    e.path   = path;
    e.kind   = Kind::StaticImage;
    e.bitmap = bitmap;
    e.flags  = flags;
    return e;
}

// Takes the path, bitmap and flags through face() and then overrides the kind, so the
// Kind::StaticImage set there never reaches a caller.
ExpectedElement drum(const std::string& path, int32_t bitmap, int32_t x, int32_t y, uint32_t flags,
                     const Failures& failures, int32_t token) {
    ExpectedElement e = face(path, bitmap, flags);
    e.kind            = Kind::Drum;
    e.x               = x;
    e.y               = y;
    e.failures        = failures;
    // The braces make a vector with one entry, the token itself, not a vector of that length. With
    // kNoToken the result is {0}, which still has one entry.
    e.sources         = {token};
    return e;
}

// The picture count comes before x and y in the arguments: icon("1.1", 316, 2, 365, 77, ...) is
// bitmap 316 with two pictures at 365, 77.
ExpectedElement icon(const std::string& path, int32_t bitmap, int32_t pictures, int32_t x, int32_t y,
                     uint32_t flags, const Failures& failures, int32_t token) {
    ExpectedElement e = drum(path, bitmap, x, y, flags, failures, token);
    e.kind            = Kind::Icon;
    e.count           = pictures;
    return e;
}

ExpectedElement text(const std::string& path, int32_t x, int32_t y, uint32_t flags, const Failures& failures,
                     const std::vector<int32_t>& tokens, int32_t box_width, int32_t box_height,
                     int32_t characters, uint32_t foreground, const Highlights& highlights) {
    constexpr int32_t kNoBitmap = -1;
    // The token 0 is a filler, since drum() demands one; the caller's whole list replaces it
    // below. The rows in this file pass three tokens each, padded with kNoToken.
    ExpectedElement e           = drum(path, kNoBitmap, x, y, flags, failures, 0);
    e.kind                      = Kind::String;
    e.sources                   = tokens;
    e.count                     = characters;
    e.box_width                 = box_width;
    e.box_height                = box_height;
    e.foreground                = foreground;
    e.highlights                = highlights;
    return e;
}

// Carries a tooltip but no event, function or cursor. Every parent() row needs a matching
// end_of_parent() after its children.
ExpectedMouse parent(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t help_id) {
    return {kParent, {x, y, width, height}, kCursorNone, help_id, 0, 0, false};
}

ExpectedMouse key_child(int32_t x, int32_t y, int32_t width, int32_t height, int32_t cursor, uint32_t flags,
                        uint32_t event) {
    // The values are positional: the 0 after the cursor is the help id, and flags and event follow
    // it. The closing false means no mouse function is expected.
    return {kChild, {x, y, width, height}, cursor, 0, flags, event, false};
}

// The counterpart of key_child(): the event is 0 and a function is expected. The table says just
// that there is one, not at which address.
ExpectedMouse function_child(int32_t x, int32_t y, int32_t width, int32_t height, int32_t cursor,
                             uint32_t flags) {
    return {kChild, {x, y, width, height}, cursor, 0, flags, 0, true};
}

ExpectedMouse end_of_parent() {
    return {kEndOfParent, {0, 0, 0, 0}, kCursorNone, 0, 0, 0, false};
}

ExpectedMouse end_of_list() {
    return {kEndOfList, {0, 0, 0, 0}, kCursorNone, 0, 0, 0, false};
}

// Three rows with an empty box, for gauges without clickable areas of their own. The help id lands
// on the parent, as kTransponderTip does for the transponder.
std::vector<ExpectedMouse> bare_mouse_list(uint32_t help_id) {
    return {parent(0, 0, 0, 0, help_id), end_of_parent(), end_of_list()};
}

const std::vector<ExpectedGauge>& avistack_gauges() {
    // A function-local static is built on the first call and then shared, so the returned
    // reference stays valid between calls. drum_unit() supplies two of the entries.
    static const std::vector<ExpectedGauge> gauges = {
        transponder(),
        dme(),
        audio(),
        drum_unit("RadioCom1Nav1_1", 400, kCom1Active, kNav1Active),
        drum_unit("RadioCom2Nav2", 879, kCom2Active, kNav2Active),
        adf(),
        digital(),
        fuel_flow(),
    };
    return gauges;
}

} // namespace pecheck
