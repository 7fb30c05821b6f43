// COM/NAV drum units: one face with a COM unit on the left and a NAV unit on
// the right, each active frequency on four drums (a leading "1x" drum, the
// units, then the tenths and hundredths). RadioCom1Nav1_1 shows COM1 and NAV1,
// RadioCom2Nav2 COM2 and NAV2; a unit's drums hide while its switch is off.
#include "module/convert.h"
#include "module/gauge.h"
#include "state/state.h"
#include "state/switches.h"

static FLOAT64 powered_drum_digit(ELEMENT_MOVING_IMAGE* drum, uint8_t power, unsigned k);
static void HOSTCALL drum_com1nav1_gauge_callback(GAUGEHDR* gauge, SINT32 service, UINT_PTR extra);
static void HOSTCALL drum_com2nav2_gauge_callback(GAUGEHDR* gauge, SINT32 service, UINT_PTR extra);

// Each drum returns digit k of its frequency (3 = tens of megahertz, 0 =
// hundredths) and hides while its radio's power flag is 0.
// clang-format off
//                      callback                                                                 power flag  k
static FLOAT64 HOSTCALL drum_com1_digit3(ELEMENT_MOVING_IMAGE* d) { return powered_drum_digit(d, com1_power, 3); }
static FLOAT64 HOSTCALL drum_com1_digit2(ELEMENT_MOVING_IMAGE* d) { return powered_drum_digit(d, com1_power, 2); }
static FLOAT64 HOSTCALL drum_com1_digit1(ELEMENT_MOVING_IMAGE* d) { return powered_drum_digit(d, com1_power, 1); }
static FLOAT64 HOSTCALL drum_com1_digit0(ELEMENT_MOVING_IMAGE* d) { return powered_drum_digit(d, com1_power, 0); }
static FLOAT64 HOSTCALL drum_nav1_digit3(ELEMENT_MOVING_IMAGE* d) { return powered_drum_digit(d, nav1_power, 3); }
static FLOAT64 HOSTCALL drum_nav1_digit2(ELEMENT_MOVING_IMAGE* d) { return powered_drum_digit(d, nav1_power, 2); }
static FLOAT64 HOSTCALL drum_nav1_digit1(ELEMENT_MOVING_IMAGE* d) { return powered_drum_digit(d, nav1_power, 1); }
static FLOAT64 HOSTCALL drum_nav1_digit0(ELEMENT_MOVING_IMAGE* d) { return powered_drum_digit(d, nav1_power, 0); }
static FLOAT64 HOSTCALL drum_com2_digit3(ELEMENT_MOVING_IMAGE* d) { return powered_drum_digit(d, com2_power, 3); }
static FLOAT64 HOSTCALL drum_com2_digit2(ELEMENT_MOVING_IMAGE* d) { return powered_drum_digit(d, com2_power, 2); }
static FLOAT64 HOSTCALL drum_com2_digit1(ELEMENT_MOVING_IMAGE* d) { return powered_drum_digit(d, com2_power, 1); }
static FLOAT64 HOSTCALL drum_com2_digit0(ELEMENT_MOVING_IMAGE* d) { return powered_drum_digit(d, com2_power, 0); }
static FLOAT64 HOSTCALL drum_nav2_digit3(ELEMENT_MOVING_IMAGE* d) { return powered_drum_digit(d, nav2_power, 3); }
static FLOAT64 HOSTCALL drum_nav2_digit2(ELEMENT_MOVING_IMAGE* d) { return powered_drum_digit(d, nav2_power, 2); }
static FLOAT64 HOSTCALL drum_nav2_digit1(ELEMENT_MOVING_IMAGE* d) { return powered_drum_digit(d, nav2_power, 1); }
static FLOAT64 HOSTCALL drum_nav2_digit0(ELEMENT_MOVING_IMAGE* d) { return powered_drum_digit(d, nav2_power, 0); }

static FAILURE_RECORD drum_com_failures[] = {
    ELECTRICAL_FAILURES(FAIL_ACTION_NO_DRAW),
    failure(FAIL_SYSTEM_COMM1, FAIL_ACTION_NONE),
    FAILURE_LIST_END,
};
static FAILURE_RECORD drum_nav_failures[] = {
    ELECTRICAL_FAILURES(FAIL_ACTION_NO_DRAW),
    failure(FAIL_SYSTEM_VOR2, FAIL_ACTION_NONE),
    FAILURE_LIST_END,
};

namespace {
extern ELEMENT_HEADER* c1n1_face_children[];
extern ELEMENT_HEADER* c1n1_nav0_children[];
extern ELEMENT_HEADER* c1n1_nav1_children[];
extern ELEMENT_HEADER* c1n1_nav2_children[];
extern ELEMENT_HEADER* c1n1_nav3_children[];
extern ELEMENT_HEADER* c1n1_com0_children[];
extern ELEMENT_HEADER* c1n1_com1_children[];
extern ELEMENT_HEADER* c1n1_com2_children[];
extern ELEMENT_HEADER* c2n2_face_children[];
extern ELEMENT_HEADER* c2n2_nav0_children[];
extern ELEMENT_HEADER* c2n2_nav1_children[];
extern ELEMENT_HEADER* c2n2_nav2_children[];
extern ELEMENT_HEADER* c2n2_nav3_children[];
extern ELEMENT_HEADER* c2n2_com0_children[];
extern ELEMENT_HEADER* c2n2_com1_children[];
extern ELEMENT_HEADER* c2n2_com2_children[];

#define THIS_GAUGE com1nav1_drums_gauge
// RadioCom1Nav1_1: the NAV1 drums from the hundredths leftwards, then the COM1 drums.
//   record                      kind         bitmap    x   y  flags                            failures           source                callback          children             position
ELEMENT_STATIC_IMAGE c1n1_face = STATIC_IMAGE(294,      0,  0, DRAW_TRANSPARENT,                NO_FAILURES,                                               c1n1_face_children); // 1
ELEMENT_MOVING_IMAGE c1n1_nav0 = DRUM(        305,    727, 52, DRAW_TRANSPARENT_ERASE_BRIGHT,   drum_nav_failures, TOKEN_NAV1_FREQUENCY, drum_nav1_digit0, c1n1_nav0_children); // 1.1
ELEMENT_MOVING_IMAGE c1n1_nav1 = DRUM(        305,    676, 52, DRAW_TRANSPARENT_ERASE_BRIGHT,   drum_nav_failures, TOKEN_NAV1_FREQUENCY, drum_nav1_digit1, c1n1_nav1_children); // 1.1.1
ELEMENT_MOVING_IMAGE c1n1_nav2 = DRUM(        305,    602, 52, DRAW_TRANSPARENT_ERASE_BRIGHT,   drum_nav_failures, TOKEN_NAV1_FREQUENCY, drum_nav1_digit2, c1n1_nav2_children); // 1.1.1.1
ELEMENT_MOVING_IMAGE c1n1_nav3 = DRUM(        310,    482, 52, DRAW_TRANSPARENT_ERASE_BRIGHT,   drum_nav_failures, TOKEN_NAV1_FREQUENCY, drum_nav1_digit3, c1n1_nav3_children); // 1.1.1.1.1
ELEMENT_MOVING_IMAGE c1n1_com0 = DRUM(        305,    285, 52, DRAW_TRANSPARENT_ERASE_BRIGHT,   drum_com_failures, TOKEN_COM1_FREQUENCY, drum_com1_digit0, c1n1_com0_children); // 1.1.1.1.1.1
ELEMENT_MOVING_IMAGE c1n1_com1 = DRUM(        305,    234, 52, DRAW_TRANSPARENT_ERASE_BRIGHT,   drum_com_failures, TOKEN_COM1_FREQUENCY, drum_com1_digit1, c1n1_com1_children); // 1.1.1.1.1.1.1
ELEMENT_MOVING_IMAGE c1n1_com2 = DRUM(        305,    161, 52, DRAW_TRANSPARENT_ERASE_BRIGHT,   drum_com_failures, TOKEN_COM1_FREQUENCY, drum_com1_digit2, c1n1_com2_children); // 1.1.1.1.1.1.1.1
ELEMENT_MOVING_IMAGE c1n1_com3 = DRUM(        310,     41, 52, DRAW_TRANSPARENT_ERASE_BRIGHT,   drum_com_failures, TOKEN_COM1_FREQUENCY, drum_com1_digit3, NO_CHILDREN);        // 1.1.1.1.1.1.1.1.1

ELEMENT_HEADER* c1n1_face_children[] = {&c1n1_nav0.header, nullptr};
ELEMENT_HEADER* c1n1_nav0_children[] = {&c1n1_nav1.header, nullptr};
ELEMENT_HEADER* c1n1_nav1_children[] = {&c1n1_nav2.header, nullptr};
ELEMENT_HEADER* c1n1_nav2_children[] = {&c1n1_nav3.header, nullptr};
ELEMENT_HEADER* c1n1_nav3_children[] = {&c1n1_com0.header, nullptr};
ELEMENT_HEADER* c1n1_com0_children[] = {&c1n1_com1.header, nullptr};
ELEMENT_HEADER* c1n1_com1_children[] = {&c1n1_com2.header, nullptr};
ELEMENT_HEADER* c1n1_com2_children[] = {&c1n1_com3.header, nullptr};
ELEMENT_HEADER* c1n1_root            = &c1n1_face.header;

#undef THIS_GAUGE
#define THIS_GAUGE com2nav2_drums_gauge
// RadioCom2Nav2: the same layout on the NAV2 and COM2 frequencies.
//   record                      kind         bitmap    x   y  flags                            failures           source                callback          children             position
ELEMENT_STATIC_IMAGE c2n2_face = STATIC_IMAGE(294,      0,  0, DRAW_TRANSPARENT,                NO_FAILURES,                                               c2n2_face_children); // 1
ELEMENT_MOVING_IMAGE c2n2_nav0 = DRUM(        305,    727, 52, DRAW_TRANSPARENT_ERASE_BRIGHT,   drum_nav_failures, TOKEN_NAV2_FREQUENCY, drum_nav2_digit0, c2n2_nav0_children); // 1.1
ELEMENT_MOVING_IMAGE c2n2_nav1 = DRUM(        305,    676, 52, DRAW_TRANSPARENT_ERASE_BRIGHT,   drum_nav_failures, TOKEN_NAV2_FREQUENCY, drum_nav2_digit1, c2n2_nav1_children); // 1.1.1
ELEMENT_MOVING_IMAGE c2n2_nav2 = DRUM(        305,    602, 52, DRAW_TRANSPARENT_ERASE_BRIGHT,   drum_nav_failures, TOKEN_NAV2_FREQUENCY, drum_nav2_digit2, c2n2_nav2_children); // 1.1.1.1
ELEMENT_MOVING_IMAGE c2n2_nav3 = DRUM(        310,    482, 52, DRAW_TRANSPARENT_ERASE_BRIGHT,   drum_nav_failures, TOKEN_NAV2_FREQUENCY, drum_nav2_digit3, c2n2_nav3_children); // 1.1.1.1.1
ELEMENT_MOVING_IMAGE c2n2_com0 = DRUM(        305,    285, 52, DRAW_TRANSPARENT_ERASE_BRIGHT,   drum_com_failures, TOKEN_COM2_FREQUENCY, drum_com2_digit0, c2n2_com0_children); // 1.1.1.1.1.1
ELEMENT_MOVING_IMAGE c2n2_com1 = DRUM(        305,    234, 52, DRAW_TRANSPARENT_ERASE_BRIGHT,   drum_com_failures, TOKEN_COM2_FREQUENCY, drum_com2_digit1, c2n2_com1_children); // 1.1.1.1.1.1.1
ELEMENT_MOVING_IMAGE c2n2_com2 = DRUM(        305,    161, 52, DRAW_TRANSPARENT_ERASE_BRIGHT,   drum_com_failures, TOKEN_COM2_FREQUENCY, drum_com2_digit2, c2n2_com2_children); // 1.1.1.1.1.1.1.1
ELEMENT_MOVING_IMAGE c2n2_com3 = DRUM(        310,     41, 52, DRAW_TRANSPARENT_ERASE_BRIGHT,   drum_com_failures, TOKEN_COM2_FREQUENCY, drum_com2_digit3, NO_CHILDREN);        // 1.1.1.1.1.1.1.1.1

ELEMENT_HEADER* c2n2_face_children[] = {&c2n2_nav0.header, nullptr};
ELEMENT_HEADER* c2n2_nav0_children[] = {&c2n2_nav1.header, nullptr};
ELEMENT_HEADER* c2n2_nav1_children[] = {&c2n2_nav2.header, nullptr};
ELEMENT_HEADER* c2n2_nav2_children[] = {&c2n2_nav3.header, nullptr};
ELEMENT_HEADER* c2n2_nav3_children[] = {&c2n2_com0.header, nullptr};
ELEMENT_HEADER* c2n2_com0_children[] = {&c2n2_com1.header, nullptr};
ELEMENT_HEADER* c2n2_com1_children[] = {&c2n2_com2.header, nullptr};
ELEMENT_HEADER* c2n2_com2_children[] = {&c2n2_com3.header, nullptr};
ELEMENT_HEADER* c2n2_root            = &c2n2_face.header;

// No mouse areas: the opening parent and its end only; both gauges share it.
//                                  x  y  w  h  cursor       help
MOUSERECT drum_mouse[] = {
    MOUSE_PARENT(                   0, 0, 0, 0, CURSOR_NONE, NO_HELP),
    MOUSE_END_PARENT,
    MOUSE_END_LIST,
};
} // namespace

GAUGEHDR com1nav1_drums_gauge = GAUGE_HEADER("RadioCom1Nav1_1", c1n1_root, 400, drum_mouse, drum_com1nav1_gauge_callback);
GAUGEHDR com2nav2_drums_gauge = GAUGE_HEADER("RadioCom2Nav2",   c2n2_root, 879, drum_mouse, drum_com2nav2_gauge_callback);
// clang-format on

// The two switches of one drum gauge: the names it registers, the texts that
// switch them on at its first pre-update, and the reads into its power flags.
struct DrumSwitches {
    SINT32* latch;
    PCSTRINGZ com_name, nav_name;
    PCSTRINGZ com_on, nav_on;
    PCSTRINGZ com_read, nav_read;
    uint8_t* com_power;
    uint8_t* nav_power;
};

// clang-format off
static const DrumSwitches com1nav1_switches = {
    &drum_com1nav1_latch,
    "SW_COM1_ON",                "SW_NAV1_ON",                // registered
    "1 (>L:SW_COM1_ON, number)", "1 (>L:SW_NAV1_ON, number)", // switched on once
    "(L:SW_COM1_ON, number)",    "(L:SW_NAV1_ON, number)",    // read at every pre-update
    &com1_power,                 &nav1_power,
};
static const DrumSwitches com2nav2_switches = {
    &drum_com2nav2_latch,
    "SW_COM2_ON",                "SW_NAV2_ON",
    "1 (>L:SW_COM2_ON, number)", "1 (>L:SW_NAV2_ON, number)",
    "(L:SW_COM2_ON, number)",    "(L:SW_NAV2_ON, number)",
    &com2_power,                 &nav2_power,
};
// clang-format on

// At pre-update only: the latch registers both switches and writes 1 into
// them once, then both switches are read into their flags, COM first.
static void follow_switches(SINT32 service, const DrumSwitches& s) {
    if (service != PANEL_SERVICE_PRE_UPDATE) return;
    if (latch_fire(*s.latch)) {
        host()->register_named_variable(s.com_name);
        host()->register_named_variable(s.nav_name);
        switch_write(s.com_on);
        switch_write(s.nav_on);
    }
    switch_read(s.com_read, *s.com_power);
    switch_read(s.nav_read, *s.nav_power);
}

// Each gauge follows its own pair of switches and flags.
static void HOSTCALL drum_com1nav1_gauge_callback(GAUGEHDR*, SINT32 service, UINT_PTR) {
    follow_switches(service, com1nav1_switches);
}
static void HOSTCALL drum_com2nav2_gauge_callback(GAUGEHDR*, SINT32 service, UINT_PTR) {
    follow_switches(service, com2nav2_switches);
}

// Returns digit k of the drum's frequency word, whether the drum is hidden or
// not; only bits 0 to 15 can reach a digit.
static FLOAT64 powered_drum_digit(ELEMENT_MOVING_IMAGE* drum, uint8_t power, unsigned k) {
    UINT32 word = source_word(drum->source_var_y);
    power_gate(drum->header, power);
    return bcd_digit(word, k);
}
