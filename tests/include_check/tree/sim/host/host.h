#pragma once
#include "host/panels.h"
#include "sim/render/render.h"
#include "gauges/radio/probe.cpp"
