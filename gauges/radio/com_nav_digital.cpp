// Digital COM/NAV unit: the COM1 and NAV1 active and standby frequencies as
// six-character texts (118.95) with the host's selection highlights, and a
// small two-position knob. Its one switch, SW_COM1_ON, hides nothing here: it
// powers the COM1 and NAV1 drums of the drum unit.
#include "module/definition/convert.h"
#include "module/definition/gauge.h"
#include "module/definition/text.h"
#include "resources/bitmap_ids.h"
#include "state/state.h"
#include "state/switches.h"

static FLOAT64 HOSTCALL digital_com1_active_text(ELEMENT_STRING* readout);
static FLOAT64 HOSTCALL digital_com1_stby_text(ELEMENT_STRING* readout);
static FLOAT64 HOSTCALL digital_nav1_active_text(ELEMENT_STRING* readout);
static FLOAT64 HOSTCALL digital_nav1_stby_text(ELEMENT_STRING* readout);
static FLOAT64 HOSTCALL digital_knob_icon(ELEMENT_ICON* knob);
static void HOSTCALL digital_gauge_callback(GAUGEHDR* gauge, SINT32 service, UINT_PTR extra);

constexpr PanelSwitch digital_com1_switch = PANEL_SWITCH(SW_COM1_ON);

#define THIS_GAUGE com1nav1_digital_gauge
extern GAUGEHDR THIS_GAUGE;

// clang-format off
static FAILURE_RECORD digital_com_failures[] = {
    ELECTRICAL_FAILURES(FAIL_ACTION_NO_DRAW),
    failure(FAIL_SYSTEM_COMM1, FAIL_ACTION_NONE),
    FAILURE_LIST_END,
};
static FAILURE_RECORD digital_nav_failures[] = {
    ELECTRICAL_FAILURES(FAIL_ACTION_NO_DRAW),
    failure(FAIL_SYSTEM_VOR1, FAIL_ACTION_NONE),
    FAILURE_LIST_END,
};

// Characters 0 to 2 are the whole megahertz, 4 and 5 the fraction; the point is never lit.
//                                                 selection                first last
static SEQ_REC digital_com1_highlights[] = {
    highlight(SELECTION_COM1_WHOLE,    0, 2),
    highlight(SELECTION_COM1_FRACTION, 4, 5),
    HIGHLIGHT_LIST_END,
};
static SEQ_REC digital_nav1_highlights[] = {
    highlight(SELECTION_NAV1_WHOLE,    0, 2),
    highlight(SELECTION_NAV1_FRACTION, 4, 5),
    HIGHLIGHT_LIST_END,
};
static SEQ_REC digital_stby_highlights[] = {
    highlight(SELECTION_STANDBY,       0, 2),
    highlight(SELECTION_STANDBY,       4, 5),
    HIGHLIGHT_LIST_END,
};

// The NAV1 active readout stands on a black box, the others on the face.
//                                           flags                          failures              box        color             chars
constexpr TextLook digital_com_look       = {DRAW_TRANSPARENT_ERASE_BRIGHT, digital_com_failures, {180, 50}, TEXT_RADIO_COLOR, 6};
constexpr TextLook digital_nav_boxed_look = {DRAW_ERASE_BRIGHT,             digital_nav_failures, {180, 50}, TEXT_RADIO_COLOR, 6};
constexpr TextLook digital_nav_look       = {DRAW_TRANSPARENT_ERASE_BRIGHT, digital_nav_failures, {180, 50}, TEXT_RADIO_COLOR, 6};
//                                  flags                   failures
constexpr Look digital_knob_look = {DRAW_TRANSPARENT_ERASE, NO_FAILURES};

namespace {
extern ELEMENT_HEADER* digital_face_children[];

// record                  bitmap            x  y  look        children                position
STATIC_IMAGE(digital_face, BMP_DIGITAL_FACE, 0, 0, PLAIN_LOOK, digital_face_children); // 1
// record                     x   y  look                    sources                 callback                  highlights               children      position
STRING(digital_com1_active,  35, 35, digital_com_look,       {TOKEN_COM1_FREQUENCY}, digital_com1_active_text, digital_com1_highlights, NO_CHILDREN); // 1.1
STRING(digital_com1_stby,   265, 35, digital_com_look,       {TOKEN_COM1_STANDBY},   digital_com1_stby_text,   digital_stby_highlights, NO_CHILDREN); // 1.2
STRING(digital_nav1_active, 570, 35, digital_nav_boxed_look, {TOKEN_NAV1_FREQUENCY}, digital_nav1_active_text, digital_nav1_highlights, NO_CHILDREN); // 1.3
STRING(digital_nav1_stby,   800, 35, digital_nav_look,       {TOKEN_NAV1_STANDBY},   digital_nav1_stby_text,   digital_stby_highlights, NO_CHILDREN); // 1.4
// record          bitmap              pictures   x   y  look               source               callback           children      position
ICON(digital_knob, BMP_DIGITAL_KNOB_0,       2, 248, 90, digital_knob_look, TOKEN_KNOB_POSITION, digital_knob_icon, NO_CHILDREN); // 1.5

ELEMENT_HEADER* digital_face_children[] = {&digital_com1_active.header, &digital_com1_stby.header, &digital_nav1_active.header,
                                                 &digital_nav1_stby.header, &digital_knob.header, nullptr};
ELEMENT_HEADER* digital_root            = &digital_face.header;

//                                  x  y  w  h  cursor       help
MOUSERECT digital_mouse[] = {
    MOUSE_PARENT(                   0, 0, 0, 0, CURSOR_NONE, NO_HELP),
    MOUSE_END_PARENT,
    MOUSE_END_LIST,
};
} // namespace

GAUGEHDR com1nav1_digital_gauge = GAUGE_HEADER("RadioCom1Nav1", digital_root, 1050, digital_mouse, digital_gauge_callback);
// clang-format on

// Pre-update switches SW_COM1_ON on once, then copies it into both com1_power
// and nav1_power; a failed read leaves both as they were.
static void HOSTCALL digital_gauge_callback(GAUGEHDR*, SINT32 service, UINT_PTR) {
    if (service != PANEL_SERVICE_PRE_UPDATE) return;
    if (latch_fire(digital_latch)) {
        switch_register(digital_com1_switch);
        switch_on(digital_com1_switch);
    }
    if (switch_read(digital_com1_switch, com1_power)) nav1_power = com1_power;
}

// Writes "1", digits 3 and 2, the point and digits 1 and 0 of the readout's
// frequency word, cut at its buffer, and returns the whole 32-bit word.
static FLOAT64 frequency_readout(ELEMENT_STRING* readout) {
    UINT32 word = source_word(readout->source_var[0]);
    text_format_int(readout, "1%d%d.%d%d", bcd_digit_int(word, 3), bcd_digit_int(word, 2),
                    bcd_digit_int(word, 1), bcd_digit_int(word, 0));
    return static_cast<FLOAT64>(word);
}

// Each readout returns its whole frequency word.
static FLOAT64 HOSTCALL digital_com1_active_text(ELEMENT_STRING* readout) {
    return frequency_readout(readout);
}
static FLOAT64 HOSTCALL digital_com1_stby_text(ELEMENT_STRING* readout) {
    return frequency_readout(readout);
}
static FLOAT64 HOSTCALL digital_nav1_active_text(ELEMENT_STRING* readout) {
    return frequency_readout(readout);
}
static FLOAT64 HOSTCALL digital_nav1_stby_text(ELEMENT_STRING* readout) {
    return frequency_readout(readout);
}

// Returns the knob's source value: 0 and 1 pick a picture, anything else none.
static FLOAT64 HOSTCALL digital_knob_icon(ELEMENT_ICON* knob) {
    return source_value(knob->source_var);
}
