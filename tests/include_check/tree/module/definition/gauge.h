#pragma once
#include "host/panels.h"
