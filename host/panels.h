// The host's side of the gauge interface: the records a module declares, the
// function table the host hands over, and the service, flag and key numbers
// both sides agree on. Shared by the module and by the stand-in host.
#pragma once

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define HOSTCALL __stdcall
#else
#define HOSTCALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef double FLOAT64;
typedef float FLOAT32;
typedef int32_t SINT32;
typedef uint32_t UINT32;
typedef int32_t BOOL;
typedef uint32_t ID;
typedef uint32_t FLAGS32;
typedef const char* PCSTRINGZ;

typedef struct PIXPOINT {
    SINT32 x, y;
} PIXPOINT;

typedef struct PIXBOX {
    SINT32 x, y, size_x, size_y;
} PIXBOX;

/* Panel services, sent to gauge callbacks as pre/post pairs. */
enum {
    PANEL_SERVICE_PRE_QUERY       = 0,
    PANEL_SERVICE_POST_QUERY      = 1,
    PANEL_SERVICE_PRE_INSTALL     = 2,
    PANEL_SERVICE_POST_INSTALL    = 3,
    PANEL_SERVICE_PRE_INITIALIZE  = 4,
    PANEL_SERVICE_POST_INITIALIZE = 5,
    PANEL_SERVICE_PRE_UPDATE      = 6,
    PANEL_SERVICE_POST_UPDATE     = 7,
    PANEL_SERVICE_PRE_GENERATE    = 8,
    PANEL_SERVICE_POST_GENERATE   = 9,
    PANEL_SERVICE_PRE_DRAW        = 10,
    PANEL_SERVICE_POST_DRAW       = 11,
    PANEL_SERVICE_PRE_KILL        = 12,
    PANEL_SERVICE_POST_KILL       = 13,
};

/* Host tokens the module reads. */
enum {
    TICK18 = 1,
};

/* Element kinds. */
enum {
    ELEMENT_TYPE_STATIC_IMAGE = 0,
    ELEMENT_TYPE_STRING       = 2,
    ELEMENT_TYPE_ICON         = 4,
    ELEMENT_TYPE_MOVING_IMAGE = 5,
};

/* Image flags. */
#define IMAGE_USE_TRANSPARENCY 0x00000001u
#define IMAGE_USE_ERASE 0x00000002u
#define IMAGE_USE_BRIGHT 0x00000004u
#define IMAGE_HIDDEN 0x40000000u

/* Failure actions. */
enum {
    FAIL_ACTION_NONE    = 0,
    FAIL_ACTION_FREEZE  = 1,
    FAIL_ACTION_ZERO    = 2,
    FAIL_ACTION_NO_DRAW = 3,
};

/* Host failure keys the module lists. */
enum {
    FAIL_SYSTEM_ELECTRICAL_PANELS   = 20,
    FAIL_SYSTEM_ELECTRICAL_AVIONICS = 21,
};

/* Mouse rectangle types, cursors and flags. */
enum {
    MOUSE_RECT_EOL        = 0,
    MOUSE_RECT_PARENT     = 1,
    MOUSE_RECT_CHILD      = 2,
    MOUSE_RECT_END_PARENT = 3,
};

#define CURSOR_NONE (-1)
#define CURSOR_UPARROW 1
#define CURSOR_DOWNARROW 2
#define CURSOR_HAND 5

#define MOUSE_NONE 0x00000000u
#define MOUSE_DOWN_REPEAT 0x00200000u
#define MOUSE_LEFTSINGLE 0x20000000u

#define GAUGE_HEADER_VERSION_FS800 800u
#define GAUGES_MODULE_ID 0x13u
#define GAUGES_MODULE_VERSION 0x900u
#define PANELS_IMPORT_ID 0x0Fu

typedef union VAR_VALUE {
    FLOAT64 n; /* floating value */
    UINT32 u;  /* low 32 bits: binary-coded-decimal words */
    SINT32 d;
} VAR_VALUE;

typedef struct MODULE_VAR {
    ID id; /* token number */
    void* var_ptr;
    UINT32 var_type;
    VAR_VALUE var_value;
    VAR_VALUE var_old;
} MODULE_VAR;

typedef struct FAILURE_RECORD {
    SINT32 key; /* 0 ends the list */
    SINT32 action;
} FAILURE_RECORD;

typedef struct SEQ_REC {
    SINT32 seq_id; /* 0 ends the list */
    SINT32 sel_str;
    SINT32 sel_end;
} SEQ_REC;

struct GAUGEHDR;
struct ELEMENT_HEADER;

typedef struct ELEMENT_HEADER {
    UINT32 element_type;
    SINT32 resource_id; /* bitmap identifier, -1 for none */
    PIXPOINT position;
    const FAILURE_RECORD* failure_systems;
    FLAGS32 image_flags;
    struct ELEMENT_HEADER* const* next_element; /* null-terminated child list, or null */
    void* host_data;                            /* the host's own use */
} ELEMENT_HEADER;

typedef struct ELEMENT_STATIC_IMAGE {
    ELEMENT_HEADER header;
} ELEMENT_STATIC_IMAGE;

struct ELEMENT_STRING;
struct ELEMENT_ICON;
struct ELEMENT_MOVING_IMAGE;
typedef FLOAT64(HOSTCALL* STRING_UPDATE_CALLBACK)(struct ELEMENT_STRING*);
typedef FLOAT64(HOSTCALL* ICON_UPDATE_CALLBACK)(struct ELEMENT_ICON*);
typedef FLOAT64(HOSTCALL* MOVING_IMAGE_UPDATE_CALLBACK)(struct ELEMENT_MOVING_IMAGE*);

typedef struct ELEMENT_STRING {
    ELEMENT_HEADER header;
    MODULE_VAR source_var[3]; /* token 0 = no source */
    char* string;             /* text buffer of char_count + 1 bytes, given by the host */
    STRING_UPDATE_CALLBACK update_string_callback;
    PIXPOINT img_size; /* box width and height */
    UINT32 fg_color, bg_color, hilite_color;
    PCSTRINGZ font_face;
    SINT32 font_weight;
    UINT32 font_charset;
    SINT32 font_height;
    SINT32 char_count;
    const SEQ_REC* sequence; /* highlight list, or null */
} ELEMENT_STRING;

typedef struct ELEMENT_ICON {
    ELEMENT_HEADER header;
    MODULE_VAR source_var;
    ICON_UPDATE_CALLBACK update_icon_callback;
    SINT32 picture_count;
} ELEMENT_ICON;

typedef struct ELEMENT_MOVING_IMAGE {
    ELEMENT_HEADER header;
    MODULE_VAR source_var_x;
    FLOAT64 min_x, max_x;
    MOVING_IMAGE_UPDATE_CALLBACK update_x_callback;
    MODULE_VAR source_var_y;
    FLOAT64 min_y, max_y;
    MOVING_IMAGE_UPDATE_CALLBACK update_y_callback;
} ELEMENT_MOVING_IMAGE;

typedef BOOL(HOSTCALL* MOUSE_FUNCTION)(PIXPOINT* relative_point, FLAGS32 mouse_flags);

typedef struct MOUSERECT {
    UINT32 rect_type;
    PIXBOX relative_box;
    SINT32 cursor;
    ID help_id;
    FLAGS32 mouse_flags;
    ID event_id; /* key event sent on a click, 0 for none */
    MOUSE_FUNCTION mouse_function;
} MOUSERECT;

typedef void(HOSTCALL* GAUGE_CALLBACK)(struct GAUGEHDR* gauge, SINT32 service_id, uintptr_t extra_data);
typedef void(HOSTCALL* QUERY_ROUTINE)(void);
typedef void(HOSTCALL* INSTALL_ROUTINE)(void* resource_file_handle);
typedef void(HOSTCALL* INITIALIZE_ROUTINE)(void);
typedef void(HOSTCALL* UPDATE_ROUTINE)(void);
typedef void(HOSTCALL* GENERATE_ROUTINE)(UINT32 phase);
typedef void(HOSTCALL* DRAW_ROUTINE)(void);
typedef void(HOSTCALL* KILL_ROUTINE)(void);

typedef struct GAUGEHDR {
    UINT32 gauge_header_version;
    PCSTRINGZ gauge_name;
    ELEMENT_HEADER* const* elements_list; /* points at the one pointer to the root */
    QUERY_ROUTINE query_routine;
    INSTALL_ROUTINE install_routine;
    INITIALIZE_ROUTINE initialize_routine;
    UPDATE_ROUTINE update_routine;
    GENERATE_ROUTINE generate_routine;
    DRAW_ROUTINE draw_routine;
    KILL_ROUTINE kill_routine;
    UINT32 size_x_mm; /* default width in panel units */
    UINT32 size_y_mm;
    FLOAT32 x_adjust, y_adjust;
    void* user_data;
    void* parameters;
    const MOUSERECT* mouse_rect;
    GAUGE_CALLBACK gauge_callback;
    FLAGS32 flags;
} GAUGEHDR;

typedef void(HOSTCALL* MODULE_INIT)(void);
typedef void(HOSTCALL* MODULE_DEINIT)(void);

#define GAUGE_TABLE_SIZE 8

typedef struct GAUGESLINKAGE {
    UINT32 module_id;
    MODULE_INIT module_init;
    MODULE_DEINIT module_deinit;
    FLAGS32 flags;
    UINT32 module_priority;
    UINT32 module_version;
    GAUGEHDR* gauge_header_ptr[GAUGE_TABLE_SIZE + 1]; /* ends with a null */
} GAUGESLINKAGE;

/* The host's panel function table. */
typedef struct PANELS {
    BOOL(HOSTCALL* execute_calculator_code)
    (PCSTRINGZ code, FLOAT64* fvalue, SINT32* ivalue, PCSTRINGZ* svalue);
    ID(HOSTCALL* register_named_variable)(PCSTRINGZ name);
    void(HOSTCALL* lookup_var)(MODULE_VAR* module_var);
    void(HOSTCALL* unregister_all_named_vars)(void);
    void(HOSTCALL* element_list_query)(ELEMENT_HEADER* element);
    void(HOSTCALL* element_list_install)(ELEMENT_HEADER* element, void* resource_file_handle);
    void(HOSTCALL* element_list_initialize)(ELEMENT_HEADER* element);
    void(HOSTCALL* element_list_update)(ELEMENT_HEADER* element);
    void(HOSTCALL* element_list_generate)(ELEMENT_HEADER* element, UINT32 phase);
    void(HOSTCALL* element_list_plot)(ELEMENT_HEADER* element);
    void(HOSTCALL* element_list_kill)(ELEMENT_HEADER* element);
} PANELS;

typedef struct GAUGESIMPORT {
    struct {
        UINT32 fnID;
        PANELS* fnptr;
    } PANELSentry;
    struct {
        UINT32 fnID;
        void* fnptr;
    } nullentry;
} GAUGESIMPORT;

#ifdef __cplusplus
}
#endif
