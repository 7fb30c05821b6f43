#pragma once
#include "module/definition/gauge.h"
