#include "sim/render.h"

#include "sim/output_file.h"

#include <climits>

// The one definition of the image writer in the host program. Its compression level
// and filter choice stay at the library's fixed defaults, and it writes no time
// stamps, so the bytes depend on the pixels alone.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace sim {

namespace {

void append(void* context, void* data, int size) {
    auto* bytes       = static_cast<std::vector<uint8_t>*>(context);
    const auto* begin = static_cast<const uint8_t*>(data);
    bytes->insert(bytes->end(), begin, begin + size);
}

} // namespace

bool write_png(const std::string& path, const Image& image, std::string& error) {
    if (image.width <= 0 || image.height <= 0) {
        error = "cannot write " + path + ": the image is empty";
        return false;
    }
    // The encoder counts bytes in int.
    if (size_t(image.width) * size_t(image.height) > size_t(INT_MAX) / 8) {
        error = "cannot write " + path + ": the image is too large";
        return false;
    }
    if (image.rgba.size() != size_t(image.width) * size_t(image.height) * 4) {
        error = "cannot write " + path + ": " + std::to_string(image.rgba.size()) + " bytes for " +
                std::to_string(image.width) + "x" + std::to_string(image.height) + " pixels";
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!stbi_write_png_to_func(append, &bytes, image.width, image.height, 4, image.rgba.data(),
                                image.width * 4)) {
        error = "cannot encode " + path;
        return false;
    }
    // Only an earlier image is replaced, never a file of another kind that happens to have the name.
    return write_file(path, bytes.data(), bytes.size(), Replace::Png, error);
}

} // namespace sim
