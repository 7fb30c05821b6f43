// The module's boundary with the host: its identity, its gauge table, the
// import table the host fills, the lifecycle routines every header carries,
// and the library entry.
#include "module/definition/boundary.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

// The gauge headers, each defined by its gauge's source, in gauge table order.
extern GAUGEHDR trans_gauge;
extern GAUGEHDR dme_gauge;
extern GAUGEHDR audio_gauge;
extern GAUGEHDR com1nav1_drums_gauge;
extern GAUGEHDR com2nav2_drums_gauge;
extern GAUGEHDR adf_gauge;
extern GAUGEHDR com1nav1_digital_gauge;
extern GAUGEHDR fuel_flow_gauge;

static void HOSTCALL module_init(void) {}
static void HOSTCALL module_deinit(void) {}

extern "C" {

MODULE_EXPORT GAUGESIMPORT ImportTable = {
    {PANELS_IMPORT_ID, nullptr},
    {0, nullptr},
};

// clang-format off
MODULE_EXPORT GAUGESLINKAGE Linkage = {
    GAUGES_MODULE_ID,
    module_init,
    module_deinit,
    0,
    0,
    GAUGES_MODULE_VERSION,
    {
        &trans_gauge,
        &dme_gauge,
        &audio_gauge,
        &com1nav1_drums_gauge,
        &com2nav2_drums_gauge,
        &adf_gauge,
        &com1nav1_digital_gauge,
        &fuel_flow_gauge,
        nullptr,
    },
};
// clang-format on
}

// The lifecycle routines hand the host the root element of the first gauge
// in the table, whichever header they were reached through.
static ELEMENT_HEADER* first_gauge_root() {
    return *Linkage.gauge_header_ptr[0]->elements_list;
}

void HOSTCALL gauge_query(void) {
    host()->element_list_query(first_gauge_root());
}
void HOSTCALL gauge_install(void* resource_file_handle) {
    host()->element_list_install(first_gauge_root(), resource_file_handle);
}
void HOSTCALL gauge_initialize(void) {
    host()->element_list_initialize(first_gauge_root());
}
void HOSTCALL gauge_update(void) {
    host()->element_list_update(first_gauge_root());
}
void HOSTCALL gauge_generate(UINT32 phase) {
    host()->element_list_generate(first_gauge_root(), phase);
}
void HOSTCALL gauge_draw(void) {
    host()->element_list_plot(first_gauge_root());
}
void HOSTCALL gauge_kill(void) {
    host()->element_list_kill(first_gauge_root());
}

#if defined(_WIN32)
// The run time calls this at process and thread attach and detach; there is
// nothing to set up or tear down.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
#endif
