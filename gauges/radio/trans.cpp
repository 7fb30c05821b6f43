// Transponder: the squawk code on four drums, the mode knob (OFF SBY ON ALT
// TST) read from SW_TRANS_POS, and a reply lamp that blinks at ON and ALT and
// stays lit at TST. TST falls back to ALT in the module's copy of the knob
// after 24 ticks; the panel variable itself is never written.
#include "module/definition/convert.h"
#include "module/definition/gauge.h"
#include "resources/bitmap_ids.h"
#include "state/state.h"
#include "state/switches.h"
#include "state/tick_timer.h"

#define XPDR_KNOB_OFF_SBY 1.0
#define XPDR_KNOB_ALT 3.0
#define XPDR_KNOB_TST 4.0
#define XPDR_REPLY_LIT_TICKS 24
#define XPDR_REPLY_PERIOD_TICKS 80
#define XPDR_TEST_TICKS 24

static FLOAT64 HOSTCALL xpdr_digit_units(ELEMENT_MOVING_IMAGE* drum);
static FLOAT64 HOSTCALL xpdr_digit_tens(ELEMENT_MOVING_IMAGE* drum);
static FLOAT64 HOSTCALL xpdr_digit_hundreds(ELEMENT_MOVING_IMAGE* drum);
static FLOAT64 HOSTCALL xpdr_digit_thousands(ELEMENT_MOVING_IMAGE* drum);
static FLOAT64 HOSTCALL xpdr_reply_lamp(ELEMENT_ICON* lamp);
static FLOAT64 HOSTCALL xpdr_knob_picture(ELEMENT_ICON* knob);
static void HOSTCALL xpdr_gauge_callback(GAUGEHDR* gauge, SINT32 service, UINT_PTR extra);

// The mode knob, whose position the gauge reads as a number (it never switches it on).
constexpr PanelSwitch xpdr_knob_switch = PANEL_SWITCH(SW_TRANS_POS);

#define THIS_GAUGE trans_gauge
extern GAUGEHDR THIS_GAUGE;

// clang-format off
static FAILURE_RECORD xpdr_drum_failures[] = {
    ELECTRICAL_FAILURES(FAIL_ACTION_FREEZE),
    failure(FAIL_SYSTEM_TRANSPONDER, FAIL_ACTION_NONE),
    FAILURE_LIST_END,
};
static FAILURE_RECORD xpdr_lamp_failures[] = {
    ELECTRICAL_FAILURES(FAIL_ACTION_NO_DRAW),
    failure(FAIL_SYSTEM_TRANSPONDER, FAIL_ACTION_NO_DRAW),
    FAILURE_LIST_END,
};

//                                flags                          failures
constexpr Look xpdr_plain_look = {DRAW_TRANSPARENT_ERASE,        NO_FAILURES};
constexpr Look xpdr_drum_look  = {DRAW_TRANSPARENT_ERASE,        xpdr_drum_failures};
constexpr Look xpdr_lamp_look  = {DRAW_TRANSPARENT_ERASE_BRIGHT, xpdr_lamp_failures};

namespace {
extern ELEMENT_HEADER* xpdr_face_children[];
extern ELEMENT_HEADER* xpdr_units_children[];
extern ELEMENT_HEADER* xpdr_tens_children[];
extern ELEMENT_HEADER* xpdr_hundreds_children[];

// record               bitmap          x  y  look             children             position
STATIC_IMAGE(xpdr_face, BMP_TRANS_FACE, 0, 0, xpdr_plain_look, xpdr_face_children); // 1
// record            bitmap            x   y  look            source                  callback              children                 position
DRUM(xpdr_units,     BMP_TRANS_DRUM, 771, 40, xpdr_drum_look, TOKEN_TRANSPONDER_CODE, xpdr_digit_units,     xpdr_units_children);    // 1.1
DRUM(xpdr_tens,      BMP_TRANS_DRUM, 624, 40, xpdr_drum_look, TOKEN_TRANSPONDER_CODE, xpdr_digit_tens,      xpdr_tens_children);     // 1.1.1
DRUM(xpdr_hundreds,  BMP_TRANS_DRUM, 478, 40, xpdr_drum_look, TOKEN_TRANSPONDER_CODE, xpdr_digit_hundreds,  xpdr_hundreds_children); // 1.1.1.1
DRUM(xpdr_thousands, BMP_TRANS_DRUM, 335, 40, xpdr_drum_look, TOKEN_TRANSPONDER_CODE, xpdr_digit_thousands, NO_CHILDREN);            // 1.1.1.1.1
// record            bitmap                pictures   x  y  look             source    callback           children      position
ICON(xpdr_lamp,      BMP_TRANS_REPLY_LAMP,       1, 194, 0, xpdr_lamp_look,  NO_TOKEN, xpdr_reply_lamp,   NO_CHILDREN); // 1.2
ICON(xpdr_knob_icon, BMP_TRANS_KNOB_OFF,         5,   0, 0, xpdr_plain_look, NO_TOKEN, xpdr_knob_picture, NO_CHILDREN); // 1.3

ELEMENT_HEADER* xpdr_face_children[]     = {&xpdr_units.header, &xpdr_lamp.header, &xpdr_knob_icon.header, nullptr};
ELEMENT_HEADER* xpdr_units_children[]    = {&xpdr_tens.header, nullptr};
ELEMENT_HEADER* xpdr_tens_children[]     = {&xpdr_hundreds.header, nullptr};
ELEMENT_HEADER* xpdr_hundreds_children[] = {&xpdr_thousands.header, nullptr};
ELEMENT_HEADER* xpdr_root                = &xpdr_face.header;

//                                  x  y  w  h  cursor       help
MOUSERECT xpdr_mouse[] = {
    MOUSE_PARENT(                   0, 0, 0, 0, CURSOR_NONE, HELP_TRANSPONDER),
    MOUSE_END_PARENT,
    MOUSE_END_LIST,
};
} // namespace

GAUGEHDR trans_gauge = GAUGE_HEADER("RadioTrans", xpdr_root, 400, xpdr_mouse, xpdr_gauge_callback);
// clang-format on

// Pre-update registers the knob variable once and copies it into xpdr_knob
// when it evaluates; pre-kill releases the host's named variables.
static void HOSTCALL xpdr_gauge_callback(GAUGEHDR*, SINT32 service, UINT_PTR) {
    if (service == PANEL_SERVICE_PRE_UPDATE) {
        if (latch_fire(xpdr_latch)) switch_register(xpdr_knob_switch);
        FLOAT64 knob = 0.0;
        if (calculate(xpdr_knob_switch.read, knob)) xpdr_knob = knob;
    } else if (service == PANEL_SERVICE_PRE_KILL) {
        host()->unregister_all_named_vars();
    }
}

// Each drum returns its digit of the code.
static FLOAT64 HOSTCALL xpdr_digit_units(ELEMENT_MOVING_IMAGE* drum) {
    return bcd_digit(source_word(drum->source_var_y), 0);
}
static FLOAT64 HOSTCALL xpdr_digit_tens(ELEMENT_MOVING_IMAGE* drum) {
    return bcd_digit(source_word(drum->source_var_y), 1);
}
static FLOAT64 HOSTCALL xpdr_digit_hundreds(ELEMENT_MOVING_IMAGE* drum) {
    return bcd_digit(source_word(drum->source_var_y), 2);
}
static FLOAT64 HOSTCALL xpdr_digit_thousands(ELEMENT_MOVING_IMAGE* drum) {
    return bcd_digit(source_word(drum->source_var_y), 3);
}

// Returns 0.0 (lamp lit) or -1.0 (dark): lit at TST, dark at OFF and SBY,
// blinking with the reply timer otherwise.
static FLOAT64 HOSTCALL xpdr_reply_lamp(ELEMENT_ICON*) {
    FLOAT64 knob = xpdr_knob;
    int8_t index;
    if (knob == XPDR_KNOB_TST) {
        index = 0;
    } else if (knob <= XPDR_KNOB_OFF_SBY) {
        xpdr_reply_start = TICK_TIMER_IDLE;
        index            = -1;
    } else {
        int8_t elapsed = tick_timer_step(xpdr_reply_start);
        if (elapsed == XPDR_REPLY_PERIOD_TICKS) xpdr_reply_start = TICK_TIMER_IDLE;
        index = elapsed <= XPDR_REPLY_LIT_TICKS ? 0 : -1;
    }
    xpdr_reply_index = index;
    return static_cast<FLOAT64>(xpdr_reply_index);
}

// Returns the knob position to show; at TST it runs the test timer, whose
// expiry drops the module's copy to ALT and restarts the reply blink.
static FLOAT64 HOSTCALL xpdr_knob_picture(ELEMENT_ICON*) {
    if (xpdr_knob < XPDR_KNOB_TST) return xpdr_knob;
    FLOAT64 t = tick_now();
    if (xpdr_knob == XPDR_KNOB_TST) tick_timer_start(xpdr_test_start, t);
    if (tick_elapsed(xpdr_test_start, t) == XPDR_TEST_TICKS) {
        xpdr_knob        = XPDR_KNOB_ALT;
        xpdr_test_start  = TICK_TIMER_IDLE;
        xpdr_reply_start = TICK_TIMER_IDLE;
    }
    return xpdr_knob;
}
