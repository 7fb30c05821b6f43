// The host's side of the gauge interface: the records a module declares, the
// function table the host hands over, and the service, flag and key numbers
// both sides agree on. Shared by the module and by the stand-in host.
//
// On both Windows builds every record is laid out as the simulator's panel
// system lays it out: packed to 4 bytes; on 32-bit Windows (i686) every
// routine is __stdcall, on 64-bit Windows (x86-64) there is only the one
// calling convention, pointers are 8 bytes and the function table has 88
// slots instead of 80. The offsets of both layouts are checked at compile
// time in host/layout_check.h. The native build keeps the same fields in the
// same order with natural alignment; it only ever talks to the stand-in host.
#pragma once

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define HOSTCALL __stdcall
#define HOST_ABI_I686 1
#define HOST_ABI_WINDOWS 1
#elif defined(_WIN64)
#define HOSTCALL
#define HOST_ABI_X86_64 1
#define HOST_ABI_WINDOWS 1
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
typedef int16_t SINT16;
typedef uint16_t UINT16;
typedef uint8_t UINT8;
typedef int32_t BOOL;
typedef uint32_t ID;
typedef uint32_t FLAGS;
typedef uint32_t FLAGS32;
#if defined(_WIN32)
typedef unsigned long COLORREF; /* as the system headers declare it: 32 bits there */
#else
typedef uint32_t COLORREF;
#endif
typedef uintptr_t UINT_PTR; /* 32 bits on i686, 64 bits on x86-64 */
typedef const char* PCSTRINGZ;

/* Panel services, sent to gauge callbacks as pre/post pairs. */
enum {
    PANEL_SERVICE_PRE_QUERY         = 0,
    PANEL_SERVICE_POST_QUERY        = 1,
    PANEL_SERVICE_PRE_INSTALL       = 2,
    PANEL_SERVICE_POST_INSTALL      = 3,
    PANEL_SERVICE_PRE_INITIALIZE    = 4,
    PANEL_SERVICE_POST_INITIALIZE   = 5,
    PANEL_SERVICE_PRE_UPDATE        = 6,
    PANEL_SERVICE_POST_UPDATE       = 7,
    PANEL_SERVICE_PRE_GENERATE      = 8,
    PANEL_SERVICE_POST_GENERATE     = 9,
    PANEL_SERVICE_PRE_DRAW          = 10,
    PANEL_SERVICE_POST_DRAW         = 11,
    PANEL_SERVICE_PRE_KILL          = 12,
    PANEL_SERVICE_POST_KILL         = 13,
    PANEL_SERVICE_CONNECT_TO_WINDOW = 14,
    PANEL_SERVICE_DISCONNECT        = 15,
    PANEL_SERVICE_PANEL_OPEN        = 16,
    PANEL_SERVICE_PANEL_CLOSE       = 17,
};

/* Host tokens the module reads, named by the role they play in its gauges. */
enum {
    TOKEN_NONE                   = 0,
    TICK18                       = 1,
    TOKEN_ADF_FREQUENCY          = 16,
    TOKEN_ADF_SIGNAL             = 17,
    TOKEN_ADF_EXTENDED_FREQUENCY = 18,
    TOKEN_COM1_FREQUENCY         = 23,
    TOKEN_NAV1_FREQUENCY         = 24,
    TOKEN_NAV2_FREQUENCY         = 27,
    TOKEN_NAV1_DME_DISTANCE      = 31,
    TOKEN_NAV1_DME_SPEED         = 32,
    TOKEN_NAV2_DME_DISTANCE      = 35,
    TOKEN_NAV2_DME_SPEED         = 36,
    TOKEN_TRANSPONDER_CODE       = 38,
    TOKEN_FUEL_FLOW              = 137,
    TOKEN_FUEL_FLOW_DISPLAY      = 138,
    TOKEN_MARKER_BEACON_STATE    = 354,
    TOKEN_DME_STATION_ID         = 355,
    TOKEN_FUEL_QUANTITY          = 386,
    TOKEN_FUEL_CAPACITY          = 423,
    TOKEN_COM1_STANDBY           = 617,
    TOKEN_FUEL_WEIGHT_PER_GALLON = 832,
    TOKEN_COM2_FREQUENCY         = 870,
    TOKEN_NAV1_STANDBY           = 872,
    TOKEN_KNOB_POSITION          = 877,
};

/* Element kinds. */
enum {
    ELEMENT_TYPE_STATIC_IMAGE = 0,
    ELEMENT_TYPE_NEEDLE       = 1,
    ELEMENT_TYPE_STRING       = 2,
    ELEMENT_TYPE_SLIDER       = 3,
    ELEMENT_TYPE_ICON         = 4,
    ELEMENT_TYPE_MOVING_IMAGE = 5,
    ELEMENT_TYPE_SPRITE       = 6,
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
    FAIL_ACTION_COVER   = 4,
};

/* Host failure keys the module lists. */
enum {
    FAIL_NONE                       = 0,
    FAIL_SYSTEM_ADF                 = 5,
    FAIL_SYSTEM_COMM1               = 9,
    FAIL_SYSTEM_VOR1                = 14,
    FAIL_SYSTEM_VOR2                = 15,
    FAIL_SYSTEM_TRANSPONDER         = 17,
    FAIL_SYSTEM_ELECTRICAL_PANELS   = 20,
    FAIL_SYSTEM_ELECTRICAL_AVIONICS = 21,
    FAIL_SYSTEM_COMM2               = 22,
};

/* Mouse rectangle types, cursors and flags. */
enum {
    MOUSE_RECT_EOL        = 0,
    MOUSE_RECT_PARENT     = 1,
    MOUSE_RECT_CHILD      = 2,
    MOUSE_RECT_END_PARENT = 3,
    MOUSE_RECT_USER       = 4,
};

#define CURSOR_NONE (-1)
#define CURSOR_NORMAL 0
#define CURSOR_UPARROW 1
#define CURSOR_DOWNARROW 2
#define CURSOR_LEFTARROW 3
#define CURSOR_RIGHTARROW 4
#define CURSOR_HAND 5

#define MOUSE_NONE 0x00000000u
#define MOUSE_DOWN_REPEAT 0x00200000u
#define MOUSE_LEFTSINGLE 0x20000000u

/* Key events the module's mouse areas send: the ADF's tuning keys. */
#define KEY_ADF_100_INC 0x10070u
#define KEY_ADF_10_INC 0x10071u
#define KEY_ADF_1_INC 0x10072u
#define KEY_ADF_100_DEC 0x10082u
#define KEY_ADF_10_DEC 0x10083u
#define KEY_ADF_1_DEC 0x10084u
#define KEY_ADF1_RADIO_TENTHS_DEC 0x10395u
#define KEY_ADF1_RADIO_TENTHS_INC 0x10396u

/* Tooltip help identifiers of the module's mouse areas, by what they cover. */
#define HELP_ADF_FREQUENCY 42761u
#define HELP_TRANSPONDER 42762u
#define HELP_MARKER_OUTER 43847u
#define HELP_MARKER_MIDDLE 43848u
#define HELP_MARKER_INNER 43849u

#define GAUGE_HEADER_VERSION_FS800 800u
#define GAUGES_MODULE_ID 0x13u
#define GAUGES_MODULE_VERSION 0x900u
#define PANELS_IMPORT_ID 0x0Fu

#if defined(HOST_ABI_WINDOWS)
#pragma pack(push, 4)
#endif

typedef struct PIXPOINT {
    SINT32 x, y;
} PIXPOINT;

typedef struct PIXBOX {
    SINT32 x, y, size_x, size_y;
} PIXBOX;

/* Bitmaps the host builds for an image element; all the host's. */
typedef struct IMAGE_SET {
    void* final;
    void* source;
    void* reserved1;
    void* reserved2;
} IMAGE_SET;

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
    void* reserved;
} FAILURE_RECORD;

typedef struct SEQ_REC {
    SINT32 seq_id; /* 0 ends the list */
    SINT32 sel_str;
    SINT32 sel_end;
} SEQ_REC;

struct GAUGEHDR;

typedef struct ELEMENT_HEADER {
    SINT32 element_type;
    SINT32 resource_id; /* bitmap identifier, -1 for none */
    PIXPOINT position;
    PIXPOINT previous_position;
    PIXPOINT ofs;
    struct GAUGEHDR* gauge_header; /* the gauge the element belongs to */
    struct ELEMENT_HEADER* previous_element;
    struct ELEMENT_HEADER** next_element; /* null-terminated child list, or null */
    FAILURE_RECORD* failure_systems;      /* failure list, or null */
    FLAGS image_flags;
    FLAGS aircraft_special_instrumentation;
    FLAGS reserved;
} ELEMENT_HEADER;

typedef struct ELEMENT_STATIC_IMAGE {
    ELEMENT_HEADER header;
    IMAGE_SET image_data;
    void* save_buffer;
    void* hdc;
    void* hbmp;
    void* reserved1;
    void* reserved2;
} ELEMENT_STATIC_IMAGE;

struct ELEMENT_STRING;
struct ELEMENT_ICON;
struct ELEMENT_MOVING_IMAGE;
typedef FLOAT64(HOSTCALL* STRING_UPDATE_CALLBACK)(struct ELEMENT_STRING*);
typedef FLOAT64(HOSTCALL* ICON_UPDATE_CALLBACK)(struct ELEMENT_ICON*);
typedef FLOAT64(HOSTCALL* MOVING_IMAGE_UPDATE_CALLBACK)(struct ELEMENT_MOVING_IMAGE*);
typedef FLOAT64(HOSTCALL* MODULE_VAR_CALLBACK)(FLOAT64);

#define STRING_SOURCE_COUNT 3
#define FONT_NAME_SIZE 32

typedef struct ELEMENT_STRING {
    ELEMENT_HEADER header;
    MODULE_VAR source_var[STRING_SOURCE_COUNT]; /* token 0 = no source */
    FLOAT64 save_var[STRING_SOURCE_COUNT];
    MODULE_VAR_CALLBACK source_var_cb[STRING_SOURCE_COUNT];
    void* source_fn;
    char* string; /* text buffer of max_string_length + 1 bytes, given by the host */
    char* string_old;
    PIXPOINT img_size; /* box width and height */
    void* string_data;
    void* save_buffer;
    COLORREF fg_color;
    COLORREF bg_color;
    COLORREF hilite_color;
    void* hdc;
    void* hfont;
    void* reserved1;
    void* hbmp;
    void* reserved2;
    void* hbrush;
    void* reserved3;
    char font_name[FONT_NAME_SIZE]; /* face name, NUL-terminated */
    SINT32 font_weight;
    UINT8 font_charset;
    UINT32 draw_text_flags;
    UINT16 max_string_length; /* characters the text may hold */
    UINT16 char_width;
    SINT16 sel_str;
    SINT16 sel_end;
    SEQ_REC* seq; /* highlight list, or null */
    SINT32 save_global_seq;
    SINT32 char_height;
    STRING_UPDATE_CALLBACK update_cb;
    BOOL use_user_color;
    COLORREF user_color;
} ELEMENT_STRING;

typedef struct ELEMENT_ICON {
    ELEMENT_HEADER header;
    MODULE_VAR source_var;
    MODULE_VAR_CALLBACK source_var_cb;
    SINT32 switch_type; /* 0: the callback's value picks the picture */
    SINT32 switch_count;
    FLOAT64 scale;
    SINT32 offset;
    SINT32 num_icons; /* pictures, at consecutive bitmap identifiers */
    SINT32 cur_icon;
    SINT32 dst_icon;
    void* picon_data;
    void* save_buffer;
    ICON_UPDATE_CALLBACK update_cb;
    SINT32 reserved1; /* 4 bytes on both Windows builds: the record is 176 bytes on x86-64 */
} ELEMENT_ICON;

/* A moving image's lag: a FLOAT32 in the 32-bit layout, a pointer in the
   64-bit one. The module leaves it 0. */
#if defined(HOST_ABI_I686)
typedef FLOAT32 MOVING_IMAGE_LAG;
#else
typedef void* MOVING_IMAGE_LAG;
#endif

typedef struct ELEMENT_MOVING_IMAGE {
    ELEMENT_HEADER header;
    MODULE_VAR source_var_x;
    MODULE_VAR_CALLBACK source_var_x_cb;
    FLOAT64 min_x;
    FLOAT64 max_x;
    MOVING_IMAGE_LAG lag_x;
    MODULE_VAR source_var_y;
    MODULE_VAR_CALLBACK source_var_y_cb;
    FLOAT64 min_y;
    FLOAT64 max_y;
    MOVING_IMAGE_LAG lag_y;
    FLOAT64 scale_x;
    FLOAT64 scale_y;
    FLOAT64 offset_x;
    FLOAT64 offset_y;
    PIXPOINT save_position;
    IMAGE_SET image_data;
    IMAGE_SET local_mask_data;
    void* mask_data;
    void* save_buffer;
    MOVING_IMAGE_UPDATE_CALLBACK update_x_cb;
    MOVING_IMAGE_UPDATE_CALLBACK update_y_cb;
    FLOAT64 previous_x;
    FLOAT64 previous_y;
} ELEMENT_MOVING_IMAGE;

/* The host passes a MOUSECALLBACK whose first field is the point; a mouse
   function sees it through a PIXPOINT pointer. */
typedef BOOL(HOSTCALL* MOUSE_FUNCTION)(PIXPOINT* relative_point, FLAGS32 mouse_flags);

typedef struct MOUSERECT {
    UINT32 rect_type;
    PIXBOX relative_box;
    SINT32 cursor;
    ID help_id;
    FLAGS32 mouse_flags;
    ID event_id; /* key event sent on a click, 0 for none */
    MOUSE_FUNCTION mouse_function;
    void* api_data; /* the host's */
} MOUSERECT;

typedef struct MOUSECALLBACK {
    PIXPOINT relative_point;
    void* user_data; /* the gauge's header */
    const MOUSERECT* mouse;
    PIXPOINT screen_point;
    void* reserved;
} MOUSECALLBACK;

typedef void(HOSTCALL* GAUGE_CALLBACK)(struct GAUGEHDR* gauge, SINT32 service_id, UINT_PTR extra_data);
typedef void(HOSTCALL* QUERY_ROUTINE)(void);
typedef void(HOSTCALL* INSTALL_ROUTINE)(void* resource_file_handle);
typedef void(HOSTCALL* INITIALIZE_ROUTINE)(void);
typedef void(HOSTCALL* UPDATE_ROUTINE)(void);
typedef void(HOSTCALL* GENERATE_ROUTINE)(UINT32 phase);
typedef void(HOSTCALL* DRAW_ROUTINE)(void);
typedef void(HOSTCALL* KILL_ROUTINE)(void);

#define GAUGE_USER_AREA_SIZE 10
#define GAUGE_GUID_SIZE 16

typedef struct GAUGEHDR {
    UINT32 gauge_header_version;
    PCSTRINGZ gauge_name;
    ELEMENT_HEADER** elements_list; /* points at the one pointer to the root */
    QUERY_ROUTINE query_routine;
    INSTALL_ROUTINE install_routine;
    INITIALIZE_ROUTINE initialize_routine;
    UPDATE_ROUTINE update_routine;
    GENERATE_ROUTINE generate_routine;
    DRAW_ROUTINE draw_routine;
    KILL_ROUTINE kill_routine;
    void* reserved1;
    UINT32 size_x_mm; /* default width in panel units */
    UINT32 size_y_mm;
    FLOAT32 x_adjust;
    FLOAT32 y_adjust;
    void* reserved2;
    void* reserved3;
    PIXPOINT position; /* the host's */
    void* reserved4;
    MOUSERECT* mouse_rect;
    GAUGE_CALLBACK gauge_callback;
    UINT_PTR user_data;
    char* parameters; /* the host's: the text after the placement in the panel configuration */
    char* usage;
    SINT32 reserved5;
    void* reserved6;
    PIXPOINT size; /* the host's */
    FLOAT64 user_area[GAUGE_USER_AREA_SIZE];
    FLAGS32 flags;
    void* reserved7;
    uint8_t guid[GAUGE_GUID_SIZE];
    UINT32 key_id;
    void* serialize_size_callback;
    void* serialize_callback;
    void* deserialize_callback;
    void* event_size_callback;
    void* process_event_callback;
    PIXPOINT original_position;
} GAUGEHDR;

typedef void(HOSTCALL* MODULE_INIT)(void);
typedef void(HOSTCALL* MODULE_DEINIT)(void);

#define GAUGE_TABLE_SIZE 8

typedef struct GAUGESLINKAGE {
    ID ModuleID;
    MODULE_INIT ModuleInit;
    MODULE_DEINIT ModuleDeinit;
    FLAGS32 ModuleFlags;
    UINT32 ModulePriority;
    UINT32 ModuleVersion;
    GAUGEHDR* gauge_header_ptr[GAUGE_TABLE_SIZE + 1]; /* ends with a null */
} GAUGESLINKAGE;

/* A slot of the function table that the module never calls; its real
   signature does not matter to either side. */
typedef void(HOSTCALL* PANELS_UNUSED_SLOT)(void);

typedef BOOL(HOSTCALL* EXECUTE_CALCULATOR_CODE)(PCSTRINGZ code, FLOAT64* fvalue, SINT32* ivalue,
                                                PCSTRINGZ* svalue);
typedef ID(HOSTCALL* REGISTER_NAMED_VARIABLE)(PCSTRINGZ name);
typedef void(HOSTCALL* LOOKUP_VAR)(MODULE_VAR* module_var);
typedef void(HOSTCALL* UNREGISTER_ALL_NAMED_VARS)(void);
typedef void(HOSTCALL* ELEMENT_LIST_OPERATION)(ELEMENT_HEADER* element);
typedef void(HOSTCALL* ELEMENT_LIST_INSTALL)(ELEMENT_HEADER* element, void* resource_file_handle);
typedef void(HOSTCALL* ELEMENT_LIST_GENERATE)(ELEMENT_HEADER* element, UINT32 phase);

/* The host's function table, slot by slot in the host's order:
   X(byte offset on the 32-bit build, type, name). Slot k lies at 24 + 4k on
   i686 and at 32 + 8k on x86-64. */
// clang-format off
#define PANELS_SLOTS(X) \
    X( 24, PANELS_UNUSED_SLOT,        reserved1)                             \
    X( 28, PANELS_UNUSED_SLOT,        reserved2)                             \
    X( 32, PANELS_UNUSED_SLOT,        reserved3)                             \
    X( 36, PANELS_UNUSED_SLOT,        reserved4)                             \
    X( 40, PANELS_UNUSED_SLOT,        reserved5)                             \
    X( 44, PANELS_UNUSED_SLOT,        is_panel_window_visible_ident)         \
    X( 48, PANELS_UNUSED_SLOT,        tooltip_units_getset)                  \
    X( 52, PANELS_UNUSED_SLOT,        reserved7)                             \
    X( 56, PANELS_UNUSED_SLOT,        reserved8)                             \
    X( 60, PANELS_UNUSED_SLOT,        reserved9)                             \
    X( 64, PANELS_UNUSED_SLOT,        reserved10)                            \
    X( 68, PANELS_UNUSED_SLOT,        reserved11)                            \
    X( 72, PANELS_UNUSED_SLOT,        reserved12)                            \
    X( 76, PANELS_UNUSED_SLOT,        reserved13)                            \
    X( 80, PANELS_UNUSED_SLOT,        reserved14)                            \
    X( 84, PANELS_UNUSED_SLOT,        reserved15)                            \
    X( 88, PANELS_UNUSED_SLOT,        reserved16)                            \
    X( 92, PANELS_UNUSED_SLOT,        reserved17)                            \
    X( 96, ELEMENT_LIST_OPERATION,    element_list_query)                    \
    X(100, ELEMENT_LIST_INSTALL,      element_list_install)                  \
    X(104, ELEMENT_LIST_OPERATION,    element_list_initialize)               \
    X(108, ELEMENT_LIST_OPERATION,    element_list_update)                   \
    X(112, ELEMENT_LIST_GENERATE,     element_list_generate)                 \
    X(116, ELEMENT_LIST_OPERATION,    element_list_plot)                     \
    X(120, PANELS_UNUSED_SLOT,        element_list_erase)                    \
    X(124, ELEMENT_LIST_OPERATION,    element_list_kill)                     \
    X(128, PANELS_UNUSED_SLOT,        mouse_list_install)                    \
    X(132, PANELS_UNUSED_SLOT,        mouse_list_register)                   \
    X(136, PANELS_UNUSED_SLOT,        mouse_list_unregister)                 \
    X(140, PANELS_UNUSED_SLOT,        panel_window_toggle)                   \
    X(144, PANELS_UNUSED_SLOT,        trigger_key_event)                     \
    X(148, PANELS_UNUSED_SLOT,        register_var_by_name)                  \
    X(152, PANELS_UNUSED_SLOT,        initialize_var)                        \
    X(156, PANELS_UNUSED_SLOT,        initialize_var_by_name)                \
    X(160, LOOKUP_VAR,                lookup_var)                            \
    X(164, PANELS_UNUSED_SLOT,        unregister_var_by_name)                \
    X(168, UNREGISTER_ALL_NAMED_VARS, unregister_all_named_vars)             \
    X(172, PANELS_UNUSED_SLOT,        reserved18)                            \
    X(176, PANELS_UNUSED_SLOT,        reserved19)                            \
    X(180, PANELS_UNUSED_SLOT,        panel_window_close_ident)              \
    X(184, PANELS_UNUSED_SLOT,        panel_window_open_ident)               \
    X(188, PANELS_UNUSED_SLOT,        panel_window_toggle_hud_color)         \
    X(192, PANELS_UNUSED_SLOT,        panel_window_toggle_hud_units)         \
    X(196, PANELS_UNUSED_SLOT,        radio_stack_popup)                     \
    X(200, PANELS_UNUSED_SLOT,        radio_stack_autoclose)                 \
    X(204, PANELS_UNUSED_SLOT,        check_named_variable)                  \
    X(208, REGISTER_NAMED_VARIABLE,   register_named_variable)               \
    X(212, PANELS_UNUSED_SLOT,        get_named_variable_value)              \
    X(216, PANELS_UNUSED_SLOT,        get_named_variable_typed_value)        \
    X(220, PANELS_UNUSED_SLOT,        set_named_variable_value)              \
    X(224, PANELS_UNUSED_SLOT,        set_named_variable_typed_value)        \
    X(228, PANELS_UNUSED_SLOT,        reserved26)                            \
    X(232, PANELS_UNUSED_SLOT,        reserved27)                            \
    X(236, PANELS_UNUSED_SLOT,        get_name_of_named_variable)            \
    X(240, PANELS_UNUSED_SLOT,        reserved29)                            \
    X(244, PANELS_UNUSED_SLOT,        panel_resource_string_get)             \
    X(248, PANELS_UNUSED_SLOT,        panel_window_toggle_menu_id)           \
    X(252, PANELS_UNUSED_SLOT,        reserved30)                            \
    X(256, PANELS_UNUSED_SLOT,        reserved31)                            \
    X(260, PANELS_UNUSED_SLOT,        element_use_color)                     \
    X(264, PANELS_UNUSED_SLOT,        set_gauge_flags)                       \
    X(268, PANELS_UNUSED_SLOT,        get_gauge_flags)                       \
    X(272, PANELS_UNUSED_SLOT,        gauge_calculator_code_precompile)      \
    X(276, EXECUTE_CALCULATOR_CODE,   execute_calculator_code)               \
    X(280, PANELS_UNUSED_SLOT,        format_calculator_string)              \
    X(284, PANELS_UNUSED_SLOT,        reserved32)                            \
    X(288, PANELS_UNUSED_SLOT,        reserved33)                            \
    X(292, PANELS_UNUSED_SLOT,        get_units_enum)                        \
    X(296, PANELS_UNUSED_SLOT,        get_aircraft_var_enum)                 \
    X(300, PANELS_UNUSED_SLOT,        aircraft_varget)                       \
    X(304, PANELS_UNUSED_SLOT,        panel_register_c_callback)             \
    X(308, PANELS_UNUSED_SLOT,        panel_get_registered_c_callback)       \
    X(312, PANELS_UNUSED_SLOT,        panel_get_aircraft_c_callback)         \
    X(316, PANELS_UNUSED_SLOT,        send_key_event)                        \
    X(320, PANELS_UNUSED_SLOT,        register_key_event_handler)            \
    X(324, PANELS_UNUSED_SLOT,        unregister_key_event_handler)          \
    X(328, PANELS_UNUSED_SLOT,        reserved34)                            \
    X(332, PANELS_UNUSED_SLOT,        reserved35)                            \
    X(336, PANELS_UNUSED_SLOT,        process_shared_event_out)              \
    X(340, PANELS_UNUSED_SLOT,        is_master)

/* The eight slots the 64-bit table adds after is_master (slots 80 to 87):
   X(byte offset on the 64-bit build, type, name). */
#define PANELS_SLOTS_X86_64_EXTRA(X) \
    X(672, PANELS_UNUSED_SLOT,        reserved36)                            \
    X(680, PANELS_UNUSED_SLOT,        set_named_variable_value_sync)         \
    X(688, PANELS_UNUSED_SLOT,        set_named_variable_sync_enabled)       \
    X(696, PANELS_UNUSED_SLOT,        get_event_description)                 \
    X(704, PANELS_UNUSED_SLOT,        get_event_token_string)                \
    X(712, PANELS_UNUSED_SLOT,        query_pdk)                             \
    X(720, PANELS_UNUSED_SLOT,        get_event_count)                       \
    X(728, PANELS_UNUSED_SLOT,        get_event_id_by_index)
// clang-format on

/* The slots of the i686 table, and of this build's table. */
#define PANELS_I686_SLOT_COUNT 80
#if defined(HOST_ABI_X86_64)
#define PANELS_SLOT_COUNT 88
#else
#define PANELS_SLOT_COUNT PANELS_I686_SLOT_COUNT
#endif

typedef struct PANELS {
    ID ModuleID;
    MODULE_INIT ModuleInit;
    MODULE_DEINIT ModuleDeinit;
    FLAGS32 ModuleFlags;
    UINT32 ModulePriority;
    UINT32 ModuleVersion;
#define PANELS_FIELD(offset, type, name) type name;
    PANELS_SLOTS(PANELS_FIELD)
#if defined(HOST_ABI_X86_64)
    PANELS_SLOTS_X86_64_EXTRA(PANELS_FIELD)
#endif
#undef PANELS_FIELD
} PANELS;

typedef struct GAUGESIMPORT {
    struct {
        ID fnID;
        PANELS* fnptr;
    } PANELSentry;
    struct {
        ID fnID;
        void* fnptr;
    } nullentry;
} GAUGESIMPORT;

#if defined(HOST_ABI_WINDOWS)
#pragma pack(pop)
#endif

#ifdef __cplusplus
}
#endif

#include "host/layout_check.h"
