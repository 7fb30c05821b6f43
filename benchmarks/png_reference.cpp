/*
 * Wraps one in-memory encoder call on tightly packed RGBA rows and copies the result into a
 * string.
 */
#include "benchmarks/png_reference.h"

#include <cstdlib>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace benchmarks {

bool encode_png_reference(const sim::Image& image, std::string& out) {
    int size = 0;
    unsigned char* png =
        stbi_write_png_to_mem(image.rgba.data(), image.width * 4, image.width, image.height, 4, &size);
    if (png == nullptr) return false;
    out.assign(reinterpret_cast<const char*>(png), static_cast<size_t>(size));
    // The encoder's buffer comes from malloc by default and belongs to the caller.
    std::free(png);
    return true;
}

} // namespace benchmarks
