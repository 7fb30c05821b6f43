#include "sim/render/png.h"

#include "sim/files/output_file.h"

#include <stdlib.h>

#include <climits>
#include <cstdint>

// The Windows host is cross compiled against the MinGW zlib, which is all that
// Debian has for it; the native host uses libdeflate, which is about twice as
// fast at the same level. Both write standard zlib streams.
#if defined(_WIN32)
#include <zlib.h>
#else
#include <libdeflate.h>
#endif

namespace {

// Fastest level: the panel's large flat areas compress well at any level.
constexpr int kDeflateLevel = 1;
// PNG filter type 0 (none) for every row.
constexpr int kFilterNone = 0;

// Called by the image writer with the filtered rows; returns a malloc'd zlib
// stream, or null (which fails the encoding).
unsigned char* deflate_rows(unsigned char* data, int size, int* out_size, int /*writer_level*/) {
    *out_size = 0;
    if (size < 0) return nullptr;
#if defined(_WIN32)
    uLongf capacity = compressBound(static_cast<uLong>(size));
    auto* out       = static_cast<unsigned char*>(malloc(capacity));
    if (out == nullptr) return nullptr;
    if (compress2(out, &capacity, data, static_cast<uLong>(size), kDeflateLevel) != Z_OK ||
        capacity > static_cast<uLongf>(INT_MAX)) {
        free(out);
        return nullptr;
    }
    *out_size = static_cast<int>(capacity);
    return out;
#else
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(kDeflateLevel);
    if (compressor == nullptr) return nullptr;
    size_t capacity = libdeflate_zlib_compress_bound(compressor, static_cast<size_t>(size));
    auto* out       = static_cast<unsigned char*>(malloc(capacity));
    size_t written =
        out == nullptr ? 0 : libdeflate_zlib_compress(compressor, data, size_t(size), out, capacity);
    libdeflate_free_compressor(compressor);
    if (written == 0 || written > size_t(INT_MAX)) {
        free(out);
        return nullptr;
    }
    *out_size = static_cast<int>(written);
    return out;
#endif
}

unsigned int chunk_crc(unsigned char* data, int size) {
#if defined(_WIN32)
    return static_cast<unsigned int>(crc32(0, data, static_cast<uInt>(size)));
#else
    return libdeflate_crc32(0, data, static_cast<size_t>(size));
#endif
}

} // namespace

// The image writer supplies the PNG container and the row filters; deflate and
// the chunk checksums come from the library above.
#define STBIW_ZLIB_COMPRESS deflate_rows
#define STBIW_CRC32 chunk_crc
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace sim {

namespace {

void append(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

// The writer reads its filter choice from a global; it is set once, under the
// guard of a function-local static, before any encoding thread reads it.
void choose_filter() {
    static const bool chosen = [] {
        stbi_write_force_png_filter = kFilterNone;
        return true;
    }();
    (void)chosen;
}

} // namespace

bool encode_png(const Image& image, std::string& out, std::string& error) {
    if (image.width <= 0 || image.height <= 0) {
        error = "the image is empty";
        return false;
    }
    // The writer counts bytes in int.
    if (size_t(image.width) * size_t(image.height) > size_t(INT_MAX) / 8) {
        error = "the image is too large";
        return false;
    }
    if (image.rgba.size() != size_t(image.width) * size_t(image.height) * 4) {
        error = std::to_string(image.rgba.size()) + " bytes for " + std::to_string(image.width) + "x" +
                std::to_string(image.height) + " pixels";
        return false;
    }
    choose_filter();
    out.clear();
    if (!stbi_write_png_to_func(append, &out, image.width, image.height, 4, image.rgba.data(),
                                image.width * 4)) {
        error = "the image could not be encoded";
        return false;
    }
    return true;
}

bool write_png(const std::string& path, const Image& image, std::string& error) {
    std::string bytes, why;
    if (!encode_png(image, bytes, why)) {
        error = "cannot write " + path + ": " + why;
        return false;
    }
    // Only an earlier image is replaced, never a file of another kind that happens to have the name.
    return write_file(path, bytes.data(), bytes.size(), Replace::Png, error);
}

} // namespace sim
