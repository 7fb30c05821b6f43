#include "../render/render.h"
