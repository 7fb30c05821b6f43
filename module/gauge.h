// Building blocks for a gauge source: the lifecycle routines every header
// carries, and one record constructor per element kind so that a gauge's
// tree reads one element a line.
#pragma once

#include "module/module.h"

#include <stdint.h>
#include <string.h>

void HOSTCALL gauge_query(void);
void HOSTCALL gauge_install(void* resource_file_handle);
void HOSTCALL gauge_initialize(void);
void HOSTCALL gauge_update(void);
void HOSTCALL gauge_generate(UINT32 phase);
void HOSTCALL gauge_draw(void);
void HOSTCALL gauge_kill(void);

#define NO_FAILURES nullptr
#define NO_CHILDREN nullptr
#define NO_HIGHLIGHTS nullptr
#define NO_BITMAP (-1)
#define NO_TOKEN 0

// Colours (0x00BBGGRR) and font that every text of the module uses.
#define TEXT_RADIO_COLOR 0x0060D0u
#define TEXT_FUEL_COLOR 0x3000FFu
#define TEXT_BACKGROUND 0x000000u
#define TEXT_HIGHLIGHT 0xFFFFFFu
#define TEXT_FONT "Quartz", 400, 1, 37

// A gauge header: name, root pointer, default width, mouse list and callback;
// every other field is the host's and stays zero.
#define GAUGE_HEADER(name, root_ptr, width, mouse, callback)                                                 \
    {                                                                                                        \
        GAUGE_HEADER_VERSION_FS800, name, &(root_ptr), gauge_query, gauge_install, gauge_initialize,         \
            gauge_update, gauge_generate, gauge_draw, gauge_kill, width, 0, 0.0f, 0.0f, nullptr, nullptr,    \
            mouse, callback, 0                                                                               \
    }

#define TOKEN(n)                                                                                             \
    {                                                                                                        \
        n, nullptr, 0, {0.0}, {                                                                              \
            0.0                                                                                              \
        }                                                                                                    \
    }

#define STATIC_IMAGE(bitmap, x, y, flags, failures, children)                                                \
    {                                                                                                        \
        { ELEMENT_TYPE_STATIC_IMAGE, bitmap, {x, y}, failures, flags, children, nullptr }                    \
    }

// A rolling digit on the vertical axis, range 0 to 9; no horizontal source.
#define DRUM(bitmap, x, y, flags, failures, token, callback, children)                                       \
    {                                                                                                        \
        {ELEMENT_TYPE_MOVING_IMAGE, bitmap, {x, y}, failures, flags, children, nullptr}, TOKEN(NO_TOKEN),    \
            0.0, 0.0, nullptr, TOKEN(token), 0.0, 9.0, callback                                              \
    }

#define ICON(bitmap, pictures, x, y, flags, failures, token, callback, children)                             \
    {                                                                                                        \
        {ELEMENT_TYPE_ICON, bitmap, {x, y}, failures, flags, children, nullptr}, TOKEN(token), callback,     \
            pictures                                                                                         \
    }

#define STRING(x, y, flags, failures, tok1, tok2, tok3, callback, box_w, box_h, color, chars, highlights,    \
               children)                                                                                     \
    {                                                                                                        \
        {ELEMENT_TYPE_STRING, NO_BITMAP, {x, y}, failures, flags, children, nullptr},                        \
            {TOKEN(tok1), TOKEN(tok2), TOKEN(tok3)}, nullptr, callback, {box_w, box_h}, color,               \
            TEXT_BACKGROUND, TEXT_HIGHLIGHT, TEXT_FONT, chars, highlights                                    \
    }

// Mouse list entries: type, box, cursor, help identifier, flags, key event, function.
#define MOUSE_PARENT(x, y, w, h, cursor, help)                                                               \
    { MOUSE_RECT_PARENT, {x, y, w, h}, cursor, help, 0, 0, nullptr }
#define MOUSE_CHILD_EVENT(x, y, w, h, cursor, flags, event)                                                  \
    { MOUSE_RECT_CHILD, {x, y, w, h}, cursor, 0, flags, event, nullptr }
#define MOUSE_CHILD_FUNCTION(x, y, w, h, cursor, flags, function)                                            \
    { MOUSE_RECT_CHILD, {x, y, w, h}, cursor, 0, flags, 0, function }
#define MOUSE_END_PARENT                                                                                     \
    { MOUSE_RECT_END_PARENT, {0, 0, 0, 0}, CURSOR_NONE, 0, 0, 0, nullptr }
#define MOUSE_END_LIST                                                                                       \
    { MOUSE_RECT_EOL, {0, 0, 0, 0}, CURSOR_NONE, 0, 0, 0, nullptr }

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
