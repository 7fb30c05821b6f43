// What every module source needs: the host records, the two exported symbols
// and the one way to reach the host's function table.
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

// The gauge headers, in gauge table order.
extern GAUGEHDR trans_gauge;
extern GAUGEHDR dme_gauge;
extern GAUGEHDR audio_gauge;
extern GAUGEHDR com1nav1_drums_gauge;
extern GAUGEHDR com2nav2_drums_gauge;
extern GAUGEHDR adf_gauge;
extern GAUGEHDR com1nav1_digital_gauge;
extern GAUGEHDR fuel_flow_gauge;
