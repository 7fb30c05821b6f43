#include "sim/render.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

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
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) {
        error = "cannot write " + path + ": " + strerror(errno);
        return false;
    }
    bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    int saved    = errno;
    if (fclose(file) != 0 && written) {
        written = false;
        saved   = errno;
    }
    if (!written) {
        error = "cannot write " + path + ": " + strerror(saved);
        return false;
    }
    return true;
}

} // namespace sim
