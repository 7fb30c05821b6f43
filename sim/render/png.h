// The host's one PNG encoder: 8-bit RGBA, no filter, deflate at its fastest
// level. Flat panels compress well that way, several times faster and smaller
// than an adaptive filter over a slow deflate.
#pragma once

#include "sim/render/render.h"

#include <string>

namespace sim {

// The image as PNG bytes in `out`; the same pixels always give the same bytes.
// False with a message when the image is empty, inconsistent or too large.
bool encode_png(const Image& image, std::string& out, std::string& error);

// encode_png into a file; false with a message naming the path when the image
// cannot be encoded or the file not written whole.
bool write_png(const std::string& path, const Image& image, std::string& error);

// For a thread that writes a run of frames: from now on the encoder keeps the
// buffers of one frame for the next instead of freeing them.
void keep_png_buffers();

} // namespace sim
