#include "module/definition/gauge.h"
#include "state/state.h"
#include "module/gauges.h"
#include <stdio.h>
#include "gauge_local.h"
