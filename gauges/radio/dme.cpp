// DME indicator: speed in knots and distance in nautical miles from the DME
// of NAV1 or NAV2, chosen by SW_DME_SWAP; SW_DME_ON blanks both texts. Speeds
// outside 1 to 649 knots and distances outside 0 to 999.9 NM show dashes.
// The two pictures are black throughout: they mark the switches, draw nothing.
#include "module/definition/convert.h"
#include "module/definition/gauge.h"
#include "module/definition/text.h"
#include "resources/bitmap_ids.h"
#include "state/state.h"
#include "state/switches.h"

#define DME_SPEED_MIN 1u
#define DME_SPEED_MAX 649u
#define DME_DISTANCE_LIMIT 1000.0 // the first distance that needs a fourth column

static FLOAT64 HOSTCALL dme_power_picture(ELEMENT_ICON* icon);
static FLOAT64 HOSTCALL dme_source_picture(ELEMENT_ICON* icon);
static FLOAT64 HOSTCALL dme_distance_text(ELEMENT_STRING* text);
static FLOAT64 HOSTCALL dme_speed_text(ELEMENT_STRING* text);
static void HOSTCALL dme_gauge_callback(GAUGEHDR* gauge, SINT32 service, UINT_PTR extra);

constexpr PanelSwitch dme_power_switch = PANEL_SWITCH(SW_DME_ON);
constexpr PanelSwitch dme_swap_switch  = PANEL_SWITCH(SW_DME_SWAP);

#define THIS_GAUGE dme_gauge
extern GAUGEHDR THIS_GAUGE;

// clang-format off
static FAILURE_RECORD dme_text_failures[] = {
    ELECTRICAL_FAILURES(FAIL_ACTION_NO_DRAW),
    FAILURE_LIST_END,
};

//                                      flags                          failures           box        color             chars
constexpr TextLook dme_distance_look = {DRAW_TRANSPARENT_ERASE_BRIGHT, dme_text_failures, {144, 35}, TEXT_RADIO_COLOR, 8};
constexpr TextLook dme_speed_look    = {DRAW_TRANSPARENT_ERASE_BRIGHT, dme_text_failures, {126, 35}, TEXT_RADIO_COLOR, 7};
constexpr TextSources dme_distance_sources = {TOKEN_NAV1_DME_DISTANCE, TOKEN_NAV2_DME_DISTANCE, TOKEN_DME_STATION_ID};
constexpr TextSources dme_speed_sources    = {TOKEN_NAV1_DME_SPEED, TOKEN_NAV2_DME_SPEED, TOKEN_DME_STATION_ID};

namespace {
extern ELEMENT_HEADER* dme_face_children[];
extern ELEMENT_HEADER* dme_source_children[];
extern ELEMENT_HEADER* dme_distance_children[];

// record              bitmap        x  y  look        children            position
STATIC_IMAGE(dme_face, BMP_DME_FACE, 0, 0, PLAIN_LOOK, dme_face_children); // 1
// record             bitmap               pictures   x   y  look        source    callback            children              position
ICON(dme_power_icon,  BMP_DME_POWER_OFF,         2, 365, 77, PLAIN_LOOK, NO_TOKEN, dme_power_picture,  NO_CHILDREN);         // 1.1
ICON(dme_source_icon, BMP_DME_SOURCE_NAV1,       2, 376, 33, PLAIN_LOOK, NO_TOKEN, dme_source_picture, dme_source_children); // 1.2
// record              x   y  look               sources               callback           highlights     children                position
STRING(dme_distance, 150, 25, dme_distance_look, dme_distance_sources, dme_distance_text, NO_HIGHLIGHTS, dme_distance_children); // 1.2.1
STRING(dme_speed,     20, 25, dme_speed_look,    dme_speed_sources,    dme_speed_text,    NO_HIGHLIGHTS, NO_CHILDREN);           // 1.2.1.1

ELEMENT_HEADER* dme_face_children[]     = {&dme_power_icon.header, &dme_source_icon.header, nullptr};
ELEMENT_HEADER* dme_source_children[]   = {&dme_distance.header, nullptr};
ELEMENT_HEADER* dme_distance_children[] = {&dme_speed.header, nullptr};
ELEMENT_HEADER* dme_root                = &dme_face.header;

//                                 x  y  w  h  cursor       help
MOUSERECT dme_mouse[] = {
    MOUSE_PARENT(                  0, 0, 0, 0, CURSOR_NONE, NO_HELP),
    MOUSE_END_PARENT,
    MOUSE_END_LIST,
};
} // namespace

GAUGEHDR dme_gauge = GAUGE_HEADER("RadioDME", dme_root, 200, dme_mouse, dme_gauge_callback);
// clang-format on

// Pre-update registers both switches and powers the display up once, then
// mirrors the power and source switches.
static void HOSTCALL dme_gauge_callback(GAUGEHDR*, SINT32 service, UINT_PTR) {
    if (service != PANEL_SERVICE_PRE_UPDATE) return;
    if (latch_fire(dme_latch)) {
        switch_register(dme_power_switch);
        switch_register(dme_swap_switch);
        switch_on(dme_power_switch);
    }
    switch_read(dme_power_switch, dme_power);
    switch_read(dme_swap_switch, dme_swap);
}

// Returns the power switch as picture 0 or 1.
static FLOAT64 HOSTCALL dme_power_picture(ELEMENT_ICON*) {
    return static_cast<FLOAT64>(dme_power);
}

// Returns the source switch as picture 0 (NAV1) or 1 (NAV2).
static FLOAT64 HOSTCALL dme_source_picture(ELEMENT_ICON*) {
    return static_cast<FLOAT64>(dme_swap);
}

// Returns the NAV1 distance unchanged, whatever the text shows. A distance the
// three whole-mile columns cannot hold (negative, 1000 or more, not a number)
// shows dashes like the receiver's -1.0 for no distance.
static FLOAT64 HOSTCALL dme_distance_text(ELEMENT_STRING* text) {
    FLOAT64 nav1 = source_value(text->source_var[0]);
    FLOAT64 d    = dme_swap == 0 ? nav1 : source_value(text->source_var[1]);
    if (dme_power == 0) {
        text_write_empty(text);
    } else if (!(d >= 0.0 && d < DME_DISTANCE_LIMIT)) {
        text_copy(text, "---.- NM");
    } else {
        UINT32 whole  = f64_to_u32(d);
        SINT32 tenths = f64_to_i32((d - static_cast<FLOAT64>(whole)) * 10.0);
        text_format_int(text, "%3d.%1d NM", static_cast<int>(whole), tenths);
    }
    return nav1;
}

// The low 16 bits of a speed truncated to a signed 32-bit integer, 0 to 65535.
static UINT32 dme_speed_word(FLOAT64 speed) {
    return static_cast<UINT32>(f64_to_i32(speed)) & 0xFFFFu;
}

// Returns the NAV1 speed as its 16-bit number, whatever the text shows.
static FLOAT64 HOSTCALL dme_speed_text(ELEMENT_STRING* text) {
    UINT32 nav1 = dme_speed_word(source_value(text->source_var[0]));
    UINT32 s    = dme_swap == 0 ? nav1 : dme_speed_word(source_value(text->source_var[1]));
    if (dme_power == 0)
        text_write_empty(text);
    else if (s >= DME_SPEED_MIN && s <= DME_SPEED_MAX)
        text_format_int(text, "%4d KT", static_cast<int>(s));
    else
        text_copy(text, "---- KT");
    return static_cast<FLOAT64>(nav1);
}
