// Fuel-flow computer: the fuel flow per hour on the upper display and one of
// five functions on the lower one (fuel used, remaining, endurance in h.mm,
// required and reserve at the active GPS waypoint), marked by a lamp row.
// STEP selects the next function; AUTO takes the present quantity as the
// reference that fuel used counts from. Both buttons show pressed for 3 ticks.
#include "module/definition/convert.h"
#include "module/definition/gauge.h"
#include "module/definition/text.h"
#include "resources/bitmap_ids.h"
#include "state/state.h"
#include "state/switches.h"
#include "state/tick_timer.h"

#define FF_MODE_USED 0
#define FF_MODE_REMAINING 1
#define FF_MODE_ENDURANCE 2
#define FF_MODE_REQUIRED 3
#define FF_MODE_RESERVE 4
#define FF_BUTTON_PRESSED_TICKS 2
#define FF_NO_VALUE 9999.0
#define FF_DISPLAY_MAX 99.99

static FLOAT64 HOSTCALL ff_function_lamp(ELEMENT_ICON* lamps);
static FLOAT64 HOSTCALL ff_step_picture(ELEMENT_ICON* button);
static FLOAT64 HOSTCALL ff_auto_picture(ELEMENT_ICON* button);
static FLOAT64 HOSTCALL ff_flow_text(ELEMENT_STRING* display);
static FLOAT64 HOSTCALL ff_function_text(ELEMENT_STRING* display);
static BOOL HOSTCALL ff_step_click(PIXPOINT* point, FLAGS32 flags);
static BOOL HOSTCALL ff_auto_click(PIXPOINT* point, FLAGS32 flags);
static void HOSTCALL ff_gauge_callback(GAUGEHDR* gauge, SINT32 service, UINT_PTR extra);

// The quantity read for a reference capture, the flow read by the lower
// display, and the result of each GPS expression.
static MODULE_VAR ff_fuel_quantity_var = TOKEN(TOKEN_FUEL_QUANTITY);
static MODULE_VAR ff_fuel_flow_var     = TOKEN(TOKEN_FUEL_FLOW);
static FLOAT64 ff_calc_result          = 0.0;

#define THIS_GAUGE fuel_flow_gauge
extern GAUGEHDR THIS_GAUGE;

// clang-format off
static FAILURE_RECORD ff_display_failures[] = {
    ELECTRICAL_FAILURES(FAIL_ACTION_NO_DRAW),
    FAILURE_LIST_END,
};

//                                     flags                          failures             box        color            chars
constexpr TextLook ff_flow_look     = {DRAW_TRANSPARENT_ERASE_BRIGHT, ff_display_failures, {160, 60}, TEXT_FUEL_COLOR, 4};
constexpr TextLook ff_function_look = {DRAW_TRANSPARENT_ERASE_BRIGHT, ff_display_failures, {200, 60}, TEXT_FUEL_COLOR, 5};
//                               flags                   failures
constexpr Look ff_lamp_look   = {DRAW_TRANSPARENT_ERASE, ff_display_failures};
constexpr Look ff_button_look = {DRAW_TRANSPARENT_ERASE, NO_FAILURES};
constexpr TextSources ff_flow_sources     = {TOKEN_FUEL_FLOW_DISPLAY};
constexpr TextSources ff_function_sources = {TOKEN_FUEL_QUANTITY, TOKEN_FUEL_CAPACITY, TOKEN_FUEL_WEIGHT_PER_GALLON};

namespace {
extern ELEMENT_HEADER* ff_face_children[];

// record             bitmap         x  y  look        children           position
STATIC_IMAGE(ff_face, BMP_FUEL_FACE, 0, 0, PLAIN_LOOK, ff_face_children); // 1
// record            bitmap              pictures   x    y  look            source    callback          children      position
ICON(ff_lamps,       BMP_FUEL_LAMP_USD,        5,  94, 261, ff_lamp_look,   NO_TOKEN, ff_function_lamp, NO_CHILDREN); // 1.1
ICON(ff_step_button, BMP_FUEL_BUTTON_UP,       2, 100, 328, ff_button_look, NO_TOKEN, ff_step_picture,  NO_CHILDREN); // 1.2
ICON(ff_auto_button, BMP_FUEL_BUTTON_UP,       2, 245, 328, ff_button_look, NO_TOKEN, ff_auto_picture,  NO_CHILDREN); // 1.3
// record             x    y  look              sources              callback          highlights     children      position
STRING(ff_flow,     140,  90, ff_flow_look,     ff_flow_sources,     ff_flow_text,     NO_HIGHLIGHTS, NO_CHILDREN); // 1.4
STRING(ff_function, 100, 170, ff_function_look, ff_function_sources, ff_function_text, NO_HIGHLIGHTS, NO_CHILDREN); // 1.5

ELEMENT_HEADER* ff_face_children[] = {&ff_lamps.header, &ff_step_button.header, &ff_auto_button.header,
                                            &ff_flow.header, &ff_function.header, nullptr};
ELEMENT_HEADER* ff_root            = &ff_face.header;

//                           x    y   w   h  cursor       help/flags        function
MOUSERECT ff_mouse[] = {
    MOUSE_PARENT(            0,   0,  0,  0, CURSOR_NONE, NO_HELP),
    MOUSE_CHILD_FUNCTION(  100, 328, 60, 30, CURSOR_HAND, MOUSE_LEFTSINGLE, ff_step_click),
    MOUSE_CHILD_FUNCTION(  245, 328, 60, 30, CURSOR_HAND, MOUSE_LEFTSINGLE, ff_auto_click),
    MOUSE_END_PARENT,
    MOUSE_END_LIST,
};
} // namespace

GAUGEHDR fuel_flow_gauge = GAUGE_HEADER("FuelFlow", ff_root, 205, ff_mouse, ff_gauge_callback);
// clang-format on

// A GPS value: the expression's result, or 0.0 when the host cannot evaluate it.
static void ff_gps_read(PCSTRINGZ expression, FLOAT64& value) {
    value = calculate(expression, ff_calc_result) ? ff_calc_result : 0.0;
}

// The reference that fuel used counts from: the quantity as it is now.
static void ff_capture_reference(void) {
    host()->lookup_var(&ff_fuel_quantity_var);
    ff_fuel_reference = source_value(ff_fuel_quantity_var);
}

// The first pre-initialize of this load captures the reference; every
// pre-update reads the three GPS values.
static void HOSTCALL ff_gauge_callback(GAUGEHDR*, SINT32 service, UINT_PTR) {
    if (service == PANEL_SERVICE_PRE_INITIALIZE) {
        if (latch_fire(ff_latch)) ff_capture_reference();
    } else if (service == PANEL_SERVICE_PRE_UPDATE) {
        ff_gps_read("(A:GPS WP DISTANCE, nmiles)", gps_wp_distance);
        ff_gps_read("(A:GPS IS ACTIVE WAY POINT, bool)", gps_wp_active);
        ff_gps_read("(A:GPS GROUND SPEED,  knots)", gps_ground_speed);
    }
}

// Returns the lamp picture: the selected function.
static FLOAT64 HOSTCALL ff_function_lamp(ELEMENT_ICON*) {
    return static_cast<FLOAT64>(ff_mode);
}

// A button's pressed picture: held from the first update after a click until
// its timer has run more than 2 ticks; a released button keeps its timer idle.
static FLOAT64 ff_button_picture(uint8_t& flash, SINT32& flash_start) {
    if (flash == 0) {
        flash_start = TICK_TIMER_IDLE;
        return 0.0;
    }
    if (tick_timer_step(flash_start) > FF_BUTTON_PRESSED_TICKS) {
        flash       = 0;
        flash_start = TICK_TIMER_IDLE;
    }
    return static_cast<FLOAT64>(flash);
}

// Each button returns its picture: 0.0 released, 1.0 pressed.
static FLOAT64 HOSTCALL ff_step_picture(ELEMENT_ICON*) {
    return ff_button_picture(ff_step_flash, ff_step_flash_start);
}
static FLOAT64 HOSTCALL ff_auto_picture(ELEMENT_ICON*) {
    return ff_button_picture(ff_auto_flash, ff_auto_flash_start);
}

// Returns the flow shown: the display token divided by 6.
static FLOAT64 HOSTCALL ff_flow_text(ELEMENT_STRING* display) {
    FLOAT64 flow = source_value(display->source_var[0]) / 6.0;
    text_format_float(display, "%4.1f", flow);
    return flow;
}

// Fuel to the active waypoint at the present ground speed and flow. False
// when there is no waypoint, no positive flow, or no ground covered per unit
// of fuel (the waypoint is never reached).
static bool ff_fuel_to_waypoint(FLOAT64 flow, FLOAT64& fuel) {
    if (gps_wp_active == 0.0 || !(flow > 0.0)) return false;
    FLOAT64 miles_per_fuel = gps_ground_speed / flow;
    if (miles_per_fuel == 0.0) return false;
    fuel = gps_wp_distance / miles_per_fuel;
    return true;
}

// Endurance in h.mm: whole hours, then the fraction of an hour as minutes in
// the hundredths. Hours of 100 or more, negative or not a number fall outside
// the display whatever the conversion makes of them.
static FLOAT64 ff_hours_minutes(FLOAT64 hours) {
    FLOAT64 whole = static_cast<FLOAT64>(f64_to_i32(hours));
    return whole + (hours - whole) * 0.6;
}

// The selected function's value, or the no-value mark.
static FLOAT64 ff_function_value(FLOAT64 quantity, FLOAT64 flow) {
    FLOAT64 fuel = 0.0;
    switch (ff_mode) {
    case FF_MODE_USED:
        return flow == 0.0 ? FF_NO_VALUE : ff_fuel_reference - quantity;
    case FF_MODE_REMAINING:
        return flow == 0.0 ? FF_NO_VALUE : quantity;
    case FF_MODE_ENDURANCE:
        return flow == 0.0 ? FF_NO_VALUE : ff_hours_minutes(quantity / flow);
    case FF_MODE_REQUIRED:
        return ff_fuel_to_waypoint(flow, fuel) ? fuel : FF_NO_VALUE;
    case FF_MODE_RESERVE:
    default: {
        if (!ff_fuel_to_waypoint(flow, fuel)) return FF_NO_VALUE;
        FLOAT64 reserve = quantity - fuel;
        return reserve < 0.0 ? FF_NO_VALUE : reserve;
    }
    }
}

// Returns the fuel quantity; shows the selected function from 0.00 to 99.99,
// dashes otherwise. A zero of either sign shows as 0.00: the display has no
// minus sign.
static FLOAT64 HOSTCALL ff_function_text(ELEMENT_STRING* display) {
    FLOAT64 quantity = source_value(display->source_var[0]);
    host()->lookup_var(&ff_fuel_flow_var);
    FLOAT64 value = ff_function_value(quantity, source_value(ff_fuel_flow_var));
    if (value >= 0.0 && value <= FF_DISPLAY_MAX) {
        if (value == 0.0) value = 0.0;
        text_format_float(display, "%5.2f", value);
    } else {
        text_format_float(display, "--.--");
    }
    return quantity;
}

// STEP selects the next function, RES wrapping to USD, and toggles the
// pressed picture.
static BOOL HOSTCALL ff_step_click(PIXPOINT*, FLAGS32) {
    ff_mode       = ff_mode >= FF_MODE_RESERVE ? FF_MODE_USED : static_cast<uint8_t>(ff_mode + 1);
    ff_step_flash = static_cast<uint8_t>(1 - ff_step_flash);
    return 0;
}

// AUTO toggles its pressed picture and takes the present quantity as reference.
static BOOL HOSTCALL ff_auto_click(PIXPOINT*, FLAGS32) {
    ff_auto_flash = static_cast<uint8_t>(1 - ff_auto_flash);
    ff_capture_reference();
    return 0;
}
