#include "sim/render/png.h"

#include "sim/files/output_file.h"

#include <stdlib.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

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

// The encoder's large buffers (the filtered rows, the zlib stream, the file)
// are the size of the image, and a fresh one of that size is mapped and
// unmapped by the C library each time. A thread that writes a run of frames
// keeps a few freed ones for the next frame instead.
constexpr size_t kKeptBlocks = 6;

struct BlockHeader {
    alignas(std::max_align_t) size_t capacity;
};

class KeptBlocks {
  public:
    ~KeptBlocks() {
        for (BlockHeader* b : kept_)
            free(b);
    }
    void* allocate(size_t size) {
        // The smallest that fits, so that a small buffer does not take the frame's.
        auto fits = kept_.end();
        for (auto b = kept_.begin(); b != kept_.end(); ++b)
            if ((*b)->capacity >= size && (fits == kept_.end() || (*b)->capacity < (*fits)->capacity))
                fits = b;
        if (fits != kept_.end()) {
            BlockHeader* b = *fits;
            kept_.erase(fits);
            return b + 1;
        }
        if (size > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
        auto* b = static_cast<BlockHeader*>(malloc(sizeof(BlockHeader) + size));
        if (b == nullptr) return nullptr;
        b->capacity = size;
        return b + 1;
    }
    void release(void* p) {
        if (p == nullptr) return;
        BlockHeader* b = static_cast<BlockHeader*>(p) - 1;
        if (!keeping || kept_.size() >= kKeptBlocks) {
            free(b);
            return;
        }
        kept_.push_back(b);
    }
    void* reallocate(void* p, size_t size) {
        if (p == nullptr) return allocate(size);
        size_t had = (static_cast<BlockHeader*>(p) - 1)->capacity;
        if (had >= size) return p;
        void* grown = allocate(size);
        if (grown == nullptr) return nullptr;
        memcpy(grown, p, had);
        release(p);
        return grown;
    }
    bool keeping = false;

  private:
    std::vector<BlockHeader*> kept_;
};

thread_local KeptBlocks kept_blocks;

void* block_allocate(size_t size) {
    return kept_blocks.allocate(size);
}
// The writer asks for it only in its own deflate, which is replaced here.
[[maybe_unused]] void* block_reallocate(void* p, size_t size) {
    return kept_blocks.reallocate(p, size);
}
void block_release(void* p) {
    kept_blocks.release(p);
}

#if !defined(_WIN32)
// A compressor holds its match finder's tables; one is made per thread and kept.
struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
libdeflate_compressor* thread_compressor() {
    thread_local std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
        libdeflate_alloc_compressor(kDeflateLevel));
    return compressor.get();
}
#endif

// Called by the image writer with the filtered rows; returns a zlib stream
// from block_allocate, or null (which fails the encoding).
unsigned char* deflate_rows(unsigned char* data, int size, int* out_size, int /*writer_level*/) {
    *out_size = 0;
    if (size < 0) return nullptr;
#if defined(_WIN32)
    uLongf capacity = compressBound(static_cast<uLong>(size));
    auto* out       = static_cast<unsigned char*>(block_allocate(capacity));
    if (out == nullptr) return nullptr;
    if (compress2(out, &capacity, data, static_cast<uLong>(size), kDeflateLevel) != Z_OK ||
        capacity > static_cast<uLongf>(INT_MAX)) {
        block_release(out);
        return nullptr;
    }
    *out_size = static_cast<int>(capacity);
    return out;
#else
    libdeflate_compressor* compressor = thread_compressor();
    if (compressor == nullptr) return nullptr;
    size_t capacity = libdeflate_zlib_compress_bound(compressor, static_cast<size_t>(size));
    auto* out       = static_cast<unsigned char*>(block_allocate(capacity));
    size_t written =
        out == nullptr ? 0 : libdeflate_zlib_compress(compressor, data, size_t(size), out, capacity);
    if (written == 0 || written > size_t(INT_MAX)) {
        block_release(out);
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
#define STBIW_MALLOC(size) block_allocate(size)
#define STBIW_REALLOC(p, size) block_reallocate(p, size)
#define STBIW_FREE(p) block_release(p)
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

void keep_png_buffers() {
    kept_blocks.keeping = true;
}

bool write_png(const std::string& path, const Image& image, std::string& error) {
    thread_local std::string kept_bytes;
    std::string fresh_bytes, why;
    std::string& bytes = kept_blocks.keeping ? kept_bytes : fresh_bytes;
    if (!encode_png(image, bytes, why)) {
        error = "cannot write " + path + ": " + why;
        return false;
    }
    // Only an earlier image is replaced, never a file of another kind that happens to have the name.
    return write_file(path, bytes.data(), bytes.size(), Replace::Png, error);
}

} // namespace sim
