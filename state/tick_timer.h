// Tick timers: a start tick (-1 while idle) measured against the host's
// TICK18 counter, with the elapsed count read as a signed 8-bit value.
#pragma once

#include "host/panels.h"

#include <stdint.h>

#define TICK_TIMER_IDLE (-1)

// The current value of TICK18, through a fresh module var.
FLOAT64 tick_now(void);

// Starts an idle timer at tick t.
void tick_timer_start(SINT32& start, FLOAT64 t);

// (t - start) truncated, then its low eight bits as a signed number.
int8_t tick_elapsed(SINT32 start, FLOAT64 t);

// One step of a timer whose condition holds: read the tick, start the timer
// if idle, return the elapsed count.
int8_t tick_timer_step(SINT32& start);
