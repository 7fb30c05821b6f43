// The image writer's own PNG encoder at its defaults (adaptive filters, its
// own deflate at level 8): the reference the host's encoder is timed against.
#pragma once

#include "sim/render/render.h"

#include <string>

namespace benchmarks {

bool encode_png_reference(const sim::Image& image, std::string& out);

} // namespace benchmarks
