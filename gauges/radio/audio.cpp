// Audio and marker panel: the row of marker lamps O, M and I lights the lamp
// of the marker beacon the host reports, with a tooltip over each lamp. The
// selectors and knobs on the face are artwork; the gauge has no callback.
#include "module/definition/gauge.h"
#include "resources/bitmap_ids.h"

static FLOAT64 HOSTCALL audio_marker_lamp(ELEMENT_ICON* lamps);

#define THIS_GAUGE audio_gauge
extern GAUGEHDR THIS_GAUGE;

// clang-format off
static FAILURE_RECORD audio_lamp_failures[] = {
    ELECTRICAL_FAILURES(FAIL_ACTION_ZERO),
    FAILURE_LIST_END,
};

//                                flags                          failures
constexpr Look audio_lamp_look = {DRAW_TRANSPARENT_ERASE_BRIGHT, audio_lamp_failures};

namespace {
extern ELEMENT_HEADER* audio_face_children[];

// record                bitmap          x  y  look        children              position
STATIC_IMAGE(audio_face, BMP_AUDIO_FACE, 0, 0, PLAIN_LOOK, audio_face_children); // 1
// record         bitmap                pictures  x   y  look             source                     callback           children      position
ICON(audio_lamps, BMP_AUDIO_LAMP_OUTER,       3, 47, 17, audio_lamp_look, TOKEN_MARKER_BEACON_STATE, audio_marker_lamp, NO_CHILDREN); // 1.1

ELEMENT_HEADER* audio_face_children[] = {&audio_lamps.header, nullptr};
ELEMENT_HEADER* audio_root            = &audio_face.header;

// The lamp tooltips come in the order I, O, M.
//                                   x   y   w   h  cursor       help
MOUSERECT audio_mouse[] = {
    MOUSE_PARENT(                    0,  0,  0,  0, CURSOR_NONE, NO_HELP),
    MOUSE_PARENT(                  138, 17, 34, 35, CURSOR_NONE, HELP_MARKER_INNER),
    MOUSE_END_PARENT,
    MOUSE_PARENT(                   47, 17, 34, 35, CURSOR_NONE, HELP_MARKER_OUTER),
    MOUSE_END_PARENT,
    MOUSE_PARENT(                   92, 17, 34, 35, CURSOR_NONE, HELP_MARKER_MIDDLE),
    MOUSE_END_PARENT,
    MOUSE_END_PARENT,
    MOUSE_END_LIST,
};
} // namespace

GAUGEHDR audio_gauge = GAUGE_HEADER("RadioAudio", audio_root, 719, audio_mouse, NO_GAUGE_CALLBACK);
// clang-format on

// Returns the marker state less one: picture 0, 1 or 2 lights the O, M or I
// lamp; no marker (-1.0) and any other value light none.
static FLOAT64 HOSTCALL audio_marker_lamp(ELEMENT_ICON* lamps) {
    return source_value(lamps->source_var) - 1.0;
}
