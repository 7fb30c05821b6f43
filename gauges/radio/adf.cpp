// ADF receiver: the tuned frequency as six characters (thousands, hundreds,
// tens, units, point, tenths) with the host's digit-group selection
// highlighted, blank while SW_ADF_ON is off. Eight areas over the digits send
// the host's tuning key events, up in the upper half and down in the lower.
#include "module/definition/convert.h"
#include "module/definition/gauge.h"
#include "module/definition/text.h"
#include "resources/bitmap_ids.h"
#include "state/state.h"
#include "state/switches.h"

#define ADF_TUNE (MOUSE_LEFTSINGLE | MOUSE_DOWN_REPEAT) // one event a click, repeated while held

static FLOAT64 HOSTCALL adf_frequency_text(ELEMENT_STRING* text);
static void HOSTCALL adf_gauge_callback(GAUGEHDR* gauge, SINT32 service, UINT_PTR extra);

constexpr PanelSwitch adf_switch = PANEL_SWITCH(SW_ADF_ON);

#define THIS_GAUGE adf_gauge
extern GAUGEHDR THIS_GAUGE;

// clang-format off
static FAILURE_RECORD adf_text_failures[] = {
    ELECTRICAL_FAILURES(FAIL_ACTION_NO_DRAW),
    failure(FAIL_SYSTEM_ADF, FAIL_ACTION_NONE),
    FAILURE_LIST_END,
};

// Highlighted characters (first, last) for each selection of a digit group.
static SEQ_REC adf_highlights[] = {
    highlight(SELECTION_ADF_HUNDREDS, 0, 1), // thousands and hundreds
    highlight(SELECTION_ADF_TENS,     2, 2), // tens
    highlight(SELECTION_ADF_UNITS,    3, 3), // units
    highlight(SELECTION_ADF_TENTHS,   5, 5), // tenths
    HIGHLIGHT_LIST_END,
};

//                                  flags                          failures           box        color             chars
constexpr TextLook adf_text_look = {DRAW_TRANSPARENT_ERASE_BRIGHT, adf_text_failures, {120, 40}, TEXT_RADIO_COLOR, 6};
constexpr TextSources adf_text_sources = {TOKEN_ADF_FREQUENCY, TOKEN_ADF_EXTENDED_FREQUENCY, TOKEN_ADF_SIGNAL};

namespace {
extern ELEMENT_HEADER* adf_face_children[];

// record              bitmap        x  y  look        children            position
STATIC_IMAGE(adf_face, BMP_ADF_FACE, 0, 0, PLAIN_LOOK, adf_face_children); // 1
// record               x   y  look           sources           callback            highlights      children      position
STRING(adf_frequency, 120, 25, adf_text_look, adf_text_sources, adf_frequency_text, adf_highlights, NO_CHILDREN); // 1.1

ELEMENT_HEADER* adf_face_children[] = {&adf_frequency.header, nullptr};
ELEMENT_HEADER* adf_root            = &adf_face.header;

//                                 x    y    w   h  cursor            help   flags     key event
MOUSERECT adf_mouse[] = {
    MOUSE_PARENT(                  0,   0,   0,  0, CURSOR_NONE,      NO_HELP),
    MOUSE_PARENT(                120,  10, 160, 70, CURSOR_NONE,      HELP_ADF_FREQUENCY),                                   // the display
        MOUSE_CHILD_EVENT(         0,   0,  40, 29, CURSOR_UPARROW,          ADF_TUNE, KEY_ADF_100_INC),           // thousands and hundreds up
        MOUSE_CHILD_EVENT(         0,  30,  40, 29, CURSOR_DOWNARROW,        ADF_TUNE, KEY_ADF_100_DEC),           // thousands and hundreds down
        MOUSE_CHILD_EVENT(        42,   0,  20, 29, CURSOR_UPARROW,          ADF_TUNE, KEY_ADF_10_INC),            // tens up
        MOUSE_CHILD_EVENT(        42,  30,  20, 29, CURSOR_DOWNARROW,        ADF_TUNE, KEY_ADF_10_DEC),            // tens down
        MOUSE_CHILD_EVENT(        62,   0,  25, 29, CURSOR_UPARROW,          ADF_TUNE, KEY_ADF_1_INC),             // units up
        MOUSE_CHILD_EVENT(        62,  30,  25, 29, CURSOR_DOWNARROW,        ADF_TUNE, KEY_ADF_1_DEC),             // units down
        MOUSE_CHILD_EVENT(       100,   0,  30, 29, CURSOR_UPARROW,          ADF_TUNE, KEY_ADF1_RADIO_TENTHS_INC), // tenths up
        MOUSE_CHILD_EVENT(       100,  30,  30, 29, CURSOR_DOWNARROW,        ADF_TUNE, KEY_ADF1_RADIO_TENTHS_DEC), // tenths down
    MOUSE_END_PARENT,
    MOUSE_END_PARENT,
    MOUSE_END_LIST,
};
} // namespace

GAUGEHDR adf_gauge = GAUGE_HEADER("RadioAdf", adf_root, 400, adf_mouse, adf_gauge_callback);
// clang-format on

// Pre-update registers the power switch and switches the receiver on once,
// then mirrors the switch.
static void HOSTCALL adf_gauge_callback(GAUGEHDR*, SINT32 service, UINT_PTR) {
    if (service != PANEL_SERVICE_PRE_UPDATE) return;
    if (latch_fire(adf_latch)) {
        switch_register(adf_switch);
        switch_on(adf_switch);
    }
    switch_read(adf_switch, adf_power);
}

// Returns the token-16 word as an unsigned number, powered or not.
static FLOAT64 HOSTCALL adf_frequency_text(ELEMENT_STRING* text) {
    UINT32 frequency = source_word(text->source_var[0]);
    UINT32 extended  = source_word(text->source_var[1]);
    if (adf_power == 1)
        text_format_int(text, "%d%d%d%d.%d", bcd_digit_int(extended, 2), bcd_digit_int(frequency, 2),
                        bcd_digit_int(frequency, 1), bcd_digit_int(frequency, 0), bcd_digit_int(extended, 0));
    else
        text_write_empty(text);
    return static_cast<FLOAT64>(frequency);
}
