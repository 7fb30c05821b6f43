// The module's boundary as the layers below the linkage see it: the two
// exported tables and the lifecycle routines every gauge header carries. They
// are declared here and defined once, by the linkage at the top (module/),
// which is also the one place that names the gauges.
#pragma once

#include "host/panels.h"

#if defined(_WIN32)
#define MODULE_EXPORT __declspec(dllexport)
#else
#define MODULE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
extern MODULE_EXPORT GAUGESLINKAGE Linkage;
extern MODULE_EXPORT GAUGESIMPORT ImportTable;
}

// Every host call goes through the table whose address the host wrote into
// the first import entry before it called anything in the module.
inline PANELS* host() {
    return ImportTable.PANELSentry.fnptr;
}

// The lifecycle routines: each hands the host the root element of the first
// gauge in the table, whichever header it was reached through.
void HOSTCALL gauge_query(void);
void HOSTCALL gauge_install(void* resource_file_handle);
void HOSTCALL gauge_initialize(void);
void HOSTCALL gauge_update(void);
void HOSTCALL gauge_generate(UINT32 phase);
void HOSTCALL gauge_draw(void);
void HOSTCALL gauge_kill(void);
