// Building blocks for a gauge source: one record constructor per element
// kind, so that a gauge's tree reads one element a line. Every record is
// filled at build time: the constructors are constant expressions, and a
// gauge source names its own header as THIS_GAUGE (and declares it) before it
// declares its records, so that each element points at the gauge it belongs to.
#pragma once

#include "host/selections.h"
#include "module/definition/boundary.h"

#include <stdint.h>
#include <string.h>

#define NO_FAILURES nullptr
#define NO_CHILDREN nullptr
#define NO_HIGHLIGHTS nullptr
#define NO_BITMAP (-1)
#define NO_TOKEN TOKEN_NONE
#define NO_HELP 0u
#define NO_GAUGE_CALLBACK nullptr

// How an element is drawn: the image flag combinations the gauges use.
#define DRAW_TRANSPARENT IMAGE_USE_TRANSPARENCY
#define DRAW_TRANSPARENT_ERASE (IMAGE_USE_TRANSPARENCY | IMAGE_USE_ERASE)
#define DRAW_ERASE_BRIGHT (IMAGE_USE_ERASE | IMAGE_USE_BRIGHT)
#define DRAW_TRANSPARENT_ERASE_BRIGHT (IMAGE_USE_TRANSPARENCY | IMAGE_USE_ERASE | IMAGE_USE_BRIGHT)

// Colours (0x00BBGGRR) and font that every text of the module uses.
#define TEXT_RADIO_COLOR 0x0060D0u
#define TEXT_FUEL_COLOR 0x3000FFu
#define TEXT_BACKGROUND 0x000000u
#define TEXT_HIGHLIGHT 0xFFFFFFu
#define TEXT_FONT_NAME "Quartz"
#define TEXT_FONT_WEIGHT 400
#define TEXT_FONT_CHARSET 1
#define TEXT_FONT_HEIGHT 37

// Drum strips hold the digits 0 to 9 on the vertical axis.
#define DRUM_FIRST_DIGIT 0.0
#define DRUM_LAST_DIGIT 9.0

// How an image element is drawn and which failures act on it.
struct Look {
    FLAGS flags;
    FAILURE_RECORD* failures;
};
// Drawn with transparency and untouched by failures, as most faces are.
constexpr Look PLAIN_LOOK = {DRAW_TRANSPARENT, NO_FAILURES};

// How a text is drawn, which failures act on it, and its box, colour and
// character count; its font and other colours are the module's one face.
struct TextLook {
    FLAGS flags;
    FAILURE_RECORD* failures;
    PIXPOINT box;
    COLORREF color;
    UINT16 chars;
};

// The up to three source tokens of a text.
struct TextSources {
    ID first, second = NO_TOKEN, third = NO_TOKEN;
};

constexpr MODULE_VAR token_var(ID token) {
    MODULE_VAR var{};
    var.id = token;
    return var;
}
#define TOKEN(n) token_var(n)

constexpr FAILURE_RECORD failure(SINT32 key, SINT32 action) {
    return FAILURE_RECORD{key, action, nullptr};
}
#define FAILURE_LIST_END failure(FAIL_NONE, FAIL_ACTION_NONE)
// The two electrical failures every display of the module lists.
#define ELECTRICAL_FAILURES(action)                                                                          \
    failure(FAIL_SYSTEM_ELECTRICAL_PANELS, action), failure(FAIL_SYSTEM_ELECTRICAL_AVIONICS, action)

constexpr SEQ_REC highlight(SINT32 selection, SINT32 first, SINT32 last) {
    return SEQ_REC{selection, first, last};
}
#define HIGHLIGHT_LIST_END highlight(SELECTION_NONE, 0, 0)

constexpr ELEMENT_HEADER element_header(GAUGEHDR* gauge, SINT32 kind, SINT32 bitmap, SINT32 x, SINT32 y,
                                        FLAGS flags, FAILURE_RECORD* failures, ELEMENT_HEADER** children) {
    ELEMENT_HEADER h{};
    h.element_type    = kind;
    h.resource_id     = bitmap;
    h.position        = PIXPOINT{x, y};
    h.gauge_header    = gauge;
    h.next_element    = children;
    h.failure_systems = failures;
    h.image_flags     = flags;
    return h;
}

constexpr ELEMENT_STATIC_IMAGE static_image(GAUGEHDR* gauge, SINT32 bitmap, SINT32 x, SINT32 y, Look look,
                                            ELEMENT_HEADER** children) {
    ELEMENT_STATIC_IMAGE e{};
    e.header =
        element_header(gauge, ELEMENT_TYPE_STATIC_IMAGE, bitmap, x, y, look.flags, look.failures, children);
    return e;
}

// A rolling digit on the vertical axis, range 0 to 9; no horizontal source.
constexpr ELEMENT_MOVING_IMAGE drum(GAUGEHDR* gauge, SINT32 bitmap, SINT32 x, SINT32 y, Look look, ID token,
                                    MOVING_IMAGE_UPDATE_CALLBACK callback, ELEMENT_HEADER** children) {
    ELEMENT_MOVING_IMAGE e{};
    e.header =
        element_header(gauge, ELEMENT_TYPE_MOVING_IMAGE, bitmap, x, y, look.flags, look.failures, children);
    e.source_var_x = token_var(NO_TOKEN);
    e.source_var_y = token_var(token);
    e.min_y        = DRUM_FIRST_DIGIT;
    e.max_y        = DRUM_LAST_DIGIT;
    e.update_y_cb  = callback;
    return e;
}

constexpr ELEMENT_ICON icon(GAUGEHDR* gauge, SINT32 bitmap, SINT32 pictures, SINT32 x, SINT32 y, Look look,
                            ID token, ICON_UPDATE_CALLBACK callback, ELEMENT_HEADER** children) {
    ELEMENT_ICON e{};
    e.header = element_header(gauge, ELEMENT_TYPE_ICON, bitmap, x, y, look.flags, look.failures, children);
    e.source_var = token_var(token);
    e.num_icons  = pictures;
    e.update_cb  = callback;
    return e;
}

constexpr ELEMENT_STRING string_element(GAUGEHDR* gauge, SINT32 x, SINT32 y, TextLook look,
                                        TextSources sources, STRING_UPDATE_CALLBACK callback,
                                        SEQ_REC* highlights, ELEMENT_HEADER** children) {
    ELEMENT_STRING e{};
    e.header =
        element_header(gauge, ELEMENT_TYPE_STRING, NO_BITMAP, x, y, look.flags, look.failures, children);
    e.source_var[0] = token_var(sources.first);
    e.source_var[1] = token_var(sources.second);
    e.source_var[2] = token_var(sources.third);
    e.img_size      = look.box;
    e.fg_color      = look.color;
    e.bg_color      = TEXT_BACKGROUND;
    e.hilite_color  = TEXT_HIGHLIGHT;
    for (size_t i = 0; i < sizeof TEXT_FONT_NAME; ++i)
        e.font_name[i] = TEXT_FONT_NAME[i];
    e.font_weight       = TEXT_FONT_WEIGHT;
    e.font_charset      = TEXT_FONT_CHARSET;
    e.max_string_length = look.chars;
    e.seq               = highlights;
    e.char_height       = TEXT_FONT_HEIGHT;
    e.update_cb         = callback;
    return e;
}

// The records as the gauge tables declare them, one a line, for THIS_GAUGE:
// the record's name, then its constructor's arguments.
#define STATIC_IMAGE(name, ...) ELEMENT_STATIC_IMAGE name = static_image(&THIS_GAUGE, __VA_ARGS__)
#define DRUM(name, ...) ELEMENT_MOVING_IMAGE name = drum(&THIS_GAUGE, __VA_ARGS__)
#define ICON(name, ...) ELEMENT_ICON name = icon(&THIS_GAUGE, __VA_ARGS__)
#define STRING(name, ...) ELEMENT_STRING name = string_element(&THIS_GAUGE, __VA_ARGS__)

// A gauge header: name, root pointer, default width, mouse list and callback;
// every other field is the host's and stays zero.
constexpr GAUGEHDR gauge_header(PCSTRINGZ name, ELEMENT_HEADER** root, UINT32 width, MOUSERECT* mouse,
                                GAUGE_CALLBACK callback) {
    GAUGEHDR g{};
    g.gauge_header_version = GAUGE_HEADER_VERSION_FS800;
    g.gauge_name           = name;
    g.elements_list        = root;
    g.query_routine        = gauge_query;
    g.install_routine      = gauge_install;
    g.initialize_routine   = gauge_initialize;
    g.update_routine       = gauge_update;
    g.generate_routine     = gauge_generate;
    g.draw_routine         = gauge_draw;
    g.kill_routine         = gauge_kill;
    g.size_x_mm            = width;
    g.mouse_rect           = mouse;
    g.gauge_callback       = callback;
    return g;
}
#define GAUGE_HEADER(name, root_ptr, width, mouse, callback)                                                 \
    gauge_header(name, &(root_ptr), width, mouse, callback)

// Mouse list entries: type, box, cursor, help identifier, flags, key event,
// function; the host's own field stays null.
constexpr MOUSERECT mouse_rect(UINT32 type, PIXBOX box, SINT32 cursor, ID help, FLAGS32 flags, ID event,
                               MOUSE_FUNCTION function) {
    return MOUSERECT{type, box, cursor, help, flags, event, function, nullptr};
}
#define MOUSE_PARENT(x, y, w, h, cursor, help)                                                               \
    mouse_rect(MOUSE_RECT_PARENT, PIXBOX{x, y, w, h}, cursor, help, MOUSE_NONE, 0, nullptr)
#define MOUSE_CHILD_EVENT(x, y, w, h, cursor, flags, event)                                                  \
    mouse_rect(MOUSE_RECT_CHILD, PIXBOX{x, y, w, h}, cursor, NO_HELP, flags, event, nullptr)
#define MOUSE_CHILD_FUNCTION(x, y, w, h, cursor, flags, function)                                            \
    mouse_rect(MOUSE_RECT_CHILD, PIXBOX{x, y, w, h}, cursor, NO_HELP, flags, 0, function)
#define MOUSE_END_PARENT                                                                                     \
    mouse_rect(MOUSE_RECT_END_PARENT, PIXBOX{0, 0, 0, 0}, CURSOR_NONE, NO_HELP, MOUSE_NONE, 0, nullptr)
#define MOUSE_END_LIST                                                                                       \
    mouse_rect(MOUSE_RECT_EOL, PIXBOX{0, 0, 0, 0}, CURSOR_NONE, NO_HELP, MOUSE_NONE, 0, nullptr)

// Element callbacks read their element's own sources.
inline FLOAT64 source_value(const MODULE_VAR& var) {
    return var.var_value.n;
}

// The low 32 bits of a source value: how the host delivers binary-coded-decimal words.
inline UINT32 source_word(const MODULE_VAR& var) {
    UINT32 word;
    memcpy(&word, &var.var_value, sizeof word);
    return word;
}

// Power gating: a switched-off radio's element is hidden, a powered one shown.
inline void power_gate(ELEMENT_HEADER& element, uint8_t power) {
    if (power != 0)
        element.image_flags &= ~IMAGE_HIDDEN;
    else
        element.image_flags |= IMAGE_HIDDEN;
}
