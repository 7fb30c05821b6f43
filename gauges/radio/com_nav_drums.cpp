// COM/NAV drum units: one face with a COM unit on the left and a NAV unit on
// the right, each active frequency on four drums (a leading "1x" drum, the
// units, then the tenths and hundredths). RadioCom1Nav1_1 shows COM1 and NAV1,
// RadioCom2Nav2 COM2 and NAV2; a unit's drums hide while its switch is off.
#include "module/definition/convert.h"
#include "module/definition/gauge.h"
#include "resources/bitmap_ids.h"
#include "state/state.h"
#include "state/switches.h"

// Each radio's four digit callbacks, drum_RADIO_digitK (k: 0 = hundredths,
// 3 = tens of megahertz), named so that a trace or a test can name them.
#define DIGIT_CALLBACK(radio, k) static FLOAT64 HOSTCALL drum_##radio##_digit##k(ELEMENT_MOVING_IMAGE* drum)
#define RADIO_DIGIT_CALLBACKS(radio)                                                                         \
    DIGIT_CALLBACK(radio, 0);                                                                                \
    DIGIT_CALLBACK(radio, 1);                                                                                \
    DIGIT_CALLBACK(radio, 2);                                                                                \
    DIGIT_CALLBACK(radio, 3)
RADIO_DIGIT_CALLBACKS(com1);
RADIO_DIGIT_CALLBACKS(nav1);
RADIO_DIGIT_CALLBACKS(com2);
RADIO_DIGIT_CALLBACKS(nav2);
static void HOSTCALL drum_com1nav1_gauge_callback(GAUGEHDR* gauge, SINT32 service, UINT_PTR extra);
static void HOSTCALL drum_com2nav2_gauge_callback(GAUGEHDR* gauge, SINT32 service, UINT_PTR extra);

extern GAUGEHDR com1nav1_drums_gauge;
extern GAUGEHDR com2nav2_drums_gauge;

// clang-format off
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

// Every drum of both units sits on one row and is drawn the same way.
#define DRUM_Y 52
//                              flags                          failures
constexpr Look drum_com_look = {DRAW_TRANSPARENT_ERASE_BRIGHT, drum_com_failures};
constexpr Look drum_nav_look = {DRAW_TRANSPARENT_ERASE_BRIGHT, drum_nav_failures};

// A drum of a unit: record unit_name, showing digit k of its radio's token
// and hidden while the radio's power flag is 0.
#define UNIT_DRUM(unit, name, bitmap, x, look, token, radio, k, children) \
    DRUM(unit##_##name, bitmap, x, DRUM_Y, look, token, drum_##radio##_digit##k, children)

// One drum unit for THIS_GAUGE, its records named unit_...: the face, then the
// NAV drums from the hundredths leftwards and the COM drums, each drum the child
// of the one before (k: 3 = tens of megahertz, 0 = hundredths). Both units
// differ only in their tokens and radios (whose callbacks read their power flags).
#define DRUM_UNIT(unit, com_token, com, nav_token, nav)                                                                    \
    extern ELEMENT_HEADER* unit##_face_children[];                                                                                     \
    extern ELEMENT_HEADER* unit##_nav0_children[];                                                                                     \
    extern ELEMENT_HEADER* unit##_nav1_children[];                                                                                     \
    extern ELEMENT_HEADER* unit##_nav2_children[];                                                                                     \
    extern ELEMENT_HEADER* unit##_nav3_children[];                                                                                     \
    extern ELEMENT_HEADER* unit##_com0_children[];                                                                                     \
    extern ELEMENT_HEADER* unit##_com1_children[];                                                                                     \
    extern ELEMENT_HEADER* unit##_com2_children[];                                                                                     \
    /*           record       bitmap         x  y  look        children               position */                                      \
    STATIC_IMAGE(unit##_face, BMP_DRUM_FACE, 0, 0, PLAIN_LOOK, unit##_face_children); /* 1 */                                          \
    /*              name  bitmap           x    look           source     radio      k  children               position */             \
    UNIT_DRUM(unit, nav0, BMP_DRUM_DIGITS, 727, drum_nav_look, nav_token, nav,       0, unit##_nav0_children); /* 1.1 */               \
    UNIT_DRUM(unit, nav1, BMP_DRUM_DIGITS, 676, drum_nav_look, nav_token, nav,       1, unit##_nav1_children); /* 1.1.1 */             \
    UNIT_DRUM(unit, nav2, BMP_DRUM_DIGITS, 602, drum_nav_look, nav_token, nav,       2, unit##_nav2_children); /* 1.1.1.1 */           \
    UNIT_DRUM(unit, nav3, BMP_DRUM_TENS,   482, drum_nav_look, nav_token, nav,       3, unit##_nav3_children); /* 1.1.1.1.1 */         \
    UNIT_DRUM(unit, com0, BMP_DRUM_DIGITS, 285, drum_com_look, com_token, com,       0, unit##_com0_children); /* 1.1.1.1.1.1 */       \
    UNIT_DRUM(unit, com1, BMP_DRUM_DIGITS, 234, drum_com_look, com_token, com,       1, unit##_com1_children); /* 1.1.1.1.1.1.1 */     \
    UNIT_DRUM(unit, com2, BMP_DRUM_DIGITS, 161, drum_com_look, com_token, com,       2, unit##_com2_children); /* 1.1.1.1.1.1.1.1 */   \
    UNIT_DRUM(unit, com3, BMP_DRUM_TENS,    41, drum_com_look, com_token, com,       3, NO_CHILDREN);          /* 1.1.1.1.1.1.1.1.1 */ \
    ELEMENT_HEADER* unit##_face_children[] = {&unit##_nav0.header, nullptr};                                                           \
    ELEMENT_HEADER* unit##_nav0_children[] = {&unit##_nav1.header, nullptr};                                                           \
    ELEMENT_HEADER* unit##_nav1_children[] = {&unit##_nav2.header, nullptr};                                                           \
    ELEMENT_HEADER* unit##_nav2_children[] = {&unit##_nav3.header, nullptr};                                                           \
    ELEMENT_HEADER* unit##_nav3_children[] = {&unit##_com0.header, nullptr};                                                           \
    ELEMENT_HEADER* unit##_com0_children[] = {&unit##_com1.header, nullptr};                                                           \
    ELEMENT_HEADER* unit##_com1_children[] = {&unit##_com2.header, nullptr};                                                           \
    ELEMENT_HEADER* unit##_com2_children[] = {&unit##_com3.header, nullptr};                                                           \
    ELEMENT_HEADER* unit##_root            = &unit##_face.header

namespace {
#define THIS_GAUGE com1nav1_drums_gauge
DRUM_UNIT(c1n1, TOKEN_COM1_FREQUENCY, com1, TOKEN_NAV1_FREQUENCY, nav1); // RadioCom1Nav1_1
#undef THIS_GAUGE
#define THIS_GAUGE com2nav2_drums_gauge
DRUM_UNIT(c2n2, TOKEN_COM2_FREQUENCY, com2, TOKEN_NAV2_FREQUENCY, nav2); // RadioCom2Nav2
#undef THIS_GAUGE

// No mouse areas: the opening parent and its end only; both gauges share it.
//                            x  y  w  h  cursor       help
MOUSERECT drum_mouse[] = {
    MOUSE_PARENT(             0, 0, 0, 0, CURSOR_NONE, NO_HELP),
    MOUSE_END_PARENT,
    MOUSE_END_LIST,
};
} // namespace

GAUGEHDR com1nav1_drums_gauge = GAUGE_HEADER("RadioCom1Nav1_1", c1n1_root, 400, drum_mouse, drum_com1nav1_gauge_callback);
GAUGEHDR com2nav2_drums_gauge = GAUGE_HEADER("RadioCom2Nav2",   c2n2_root, 879, drum_mouse, drum_com2nav2_gauge_callback);

// The two switches of one drum gauge, its latch and the flags it reads them into.
struct DrumSwitches {
    SINT32& latch;
    PanelSwitch com, nav;
    uint8_t& com_power;
    uint8_t& nav_power;
};
//                                             latch                 COM switch                nav switch                COM flag    NAV flag
static constexpr DrumSwitches com1nav1_switches = {drum_com1nav1_latch, PANEL_SWITCH(SW_COM1_ON), PANEL_SWITCH(SW_NAV1_ON), com1_power, nav1_power};
static constexpr DrumSwitches com2nav2_switches = {drum_com2nav2_latch, PANEL_SWITCH(SW_COM2_ON), PANEL_SWITCH(SW_NAV2_ON), com2_power, nav2_power};
// clang-format on

// At pre-update only: the latch registers both switches and writes 1 into
// them once, then both switches are read into their flags, COM first.
static void follow_switches(SINT32 service, const DrumSwitches& s) {
    if (service != PANEL_SERVICE_PRE_UPDATE) return;
    if (latch_fire(s.latch)) {
        switch_register(s.com);
        switch_register(s.nav);
        switch_on(s.com);
        switch_on(s.nav);
    }
    switch_read(s.com, s.com_power);
    switch_read(s.nav, s.nav_power);
}

// Each gauge follows its own pair of switches and flags.
static void HOSTCALL drum_com1nav1_gauge_callback(GAUGEHDR*, SINT32 service, UINT_PTR) {
    follow_switches(service, com1nav1_switches);
}
static void HOSTCALL drum_com2nav2_gauge_callback(GAUGEHDR*, SINT32 service, UINT_PTR) {
    follow_switches(service, com2nav2_switches);
}

// Returns digit k of the drum's frequency word, whether the drum is hidden or
// not, and hides the drum while the power flag is 0; only bits 0 to 15 can
// reach a digit.
static FLOAT64 drum_digit(ELEMENT_MOVING_IMAGE* drum, uint8_t power, unsigned k) {
    UINT32 word = source_word(drum->source_var_y);
    power_gate(drum->header, power);
    return bcd_digit(word, k);
}
#define DEFINE_DIGIT_CALLBACK(radio, k)                                                                      \
    DIGIT_CALLBACK(radio, k) {                                                                               \
        return drum_digit(drum, radio##_power, k);                                                           \
    }
#define DEFINE_RADIO_DIGIT_CALLBACKS(radio)                                                                  \
    DEFINE_DIGIT_CALLBACK(radio, 0)                                                                          \
    DEFINE_DIGIT_CALLBACK(radio, 1)                                                                          \
    DEFINE_DIGIT_CALLBACK(radio, 2)                                                                          \
    DEFINE_DIGIT_CALLBACK(radio, 3)
DEFINE_RADIO_DIGIT_CALLBACKS(com1)
DEFINE_RADIO_DIGIT_CALLBACKS(nav1)
DEFINE_RADIO_DIGIT_CALLBACKS(com2)
DEFINE_RADIO_DIGIT_CALLBACKS(nav2)
