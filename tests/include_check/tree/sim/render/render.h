#pragma once
#include "sim/host/host.h"
