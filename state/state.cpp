/*
 * Defines the gauges' shared state with its start values: power flags on, timer starts idle at -1,
 * latches armed.
 */
#include "state/state.h"

uint8_t com1_power = 1;
uint8_t nav1_power = 1;
uint8_t com2_power = 1;
uint8_t nav2_power = 1;
uint8_t dme_power  = 1;
uint8_t dme_swap   = 0;
uint8_t adf_power  = 1;

FLOAT64 xpdr_knob       = 0.0;
int8_t xpdr_reply_index = -1;
SINT32 xpdr_reply_start = -1;
SINT32 xpdr_test_start  = -1;

uint8_t ff_mode            = 0;
uint8_t ff_step_flash      = 0;
uint8_t ff_auto_flash      = 0;
SINT32 ff_step_flash_start = -1;
SINT32 ff_auto_flash_start = -1;
FLOAT64 ff_fuel_reference  = 0.0;
FLOAT64 gps_wp_distance    = 0.0;
FLOAT64 gps_wp_active      = 0.0;
FLOAT64 gps_ground_speed   = 0.0;

// Each latch starts at 1 because latch_fire accepts no other value; one started at 0 would never
// let its first-update work run.
SINT32 xpdr_latch          = 1;
SINT32 dme_latch           = 1;
SINT32 drum_com1nav1_latch = 1;
SINT32 drum_com2nav2_latch = 1;
SINT32 adf_latch           = 1;
SINT32 digital_latch       = 1;
SINT32 ff_latch            = 1;
