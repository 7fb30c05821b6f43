#include "sim/render/render.h"
#include "sim/host/host.h"
