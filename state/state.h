// State the gauges keep between host calls. Every item is one process-wide
// static with its start value at load; all placements of a gauge share it.
#pragma once

#include "host/panels.h"

#include <stdint.h>

extern uint8_t com1_power;
extern uint8_t nav1_power;
extern uint8_t com2_power;
extern uint8_t nav2_power;
extern uint8_t dme_power;
extern uint8_t dme_swap;
extern uint8_t adf_power;

extern FLOAT64 xpdr_knob;
extern int8_t xpdr_reply_index;
extern SINT32 xpdr_reply_start;
extern SINT32 xpdr_test_start;

extern uint8_t ff_mode;
extern uint8_t ff_step_flash;
extern uint8_t ff_auto_flash;
extern SINT32 ff_step_flash_start;
extern SINT32 ff_auto_flash_start;
extern FLOAT64 ff_fuel_reference;
extern FLOAT64 gps_wp_distance;
extern FLOAT64 gps_wp_active;
extern FLOAT64 gps_ground_speed;

// First-update latches, one per gauge with a gauge callback: 1 until fired.
extern SINT32 xpdr_latch;
extern SINT32 dme_latch;
extern SINT32 drum_com1nav1_latch;
extern SINT32 drum_com2nav2_latch;
extern SINT32 adf_latch;
extern SINT32 digital_latch;
extern SINT32 ff_latch;
