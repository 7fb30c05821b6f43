// Reading and writing of device-independent bitmaps (DIBs).
//
// Header-only and free of platform headers, so that the artwork generator, its
// tests and a host that unpacks bitmap resources can share one decoder.
//
// A DIB in a .bmp file starts with the 14-byte BITMAPFILEHEADER; a bitmap
// resource inside a Windows module holds the same data without it, starting at
// the BITMAPINFOHEADER. dib_decode() reads both forms.
//
// Supported on reading: BITMAPINFOHEADER and its larger successors (V4, V5
// headers), uncompressed (BI_RGB) 1, 4, 8, 24 and 32 bits per pixel, and
// bottom-up (positive height) or top-down (negative height) row order. The
// writers produce BITMAPFILEHEADER + BITMAPINFOHEADER, bottom-up rows padded to
// four bytes, either 8 bits with a palette or 24 bits.

#ifndef AVISTACK_TOOLS_ARTGEN_BMP_H
#define AVISTACK_TOOLS_ARTGEN_BMP_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A decoded bitmap. Pixels are stored top-down, three bytes (R, G, B) each,
// whatever order and depth the source had.
struct Dib {
    int width            = 0;
    int height           = 0;    // always positive
    int bits             = 0;    // bits per pixel of the source
    bool bottom_up       = true; // the source stored its rows bottom-up (positive height)
    uint32_t colors_used = 0;    // biClrUsed as stored in the source
    std::vector<uint8_t> rgb;    // width * height * 3 bytes, top row first

    const uint8_t* pixel(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

// One palette entry of an 8-bit bitmap.
struct DibColor {
    uint8_t r = 0, g = 0, b = 0;
};

namespace dib_detail {

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;

inline uint32_t get_u16(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
}

inline uint32_t get_u32(const uint8_t* p) {
    return get_u16(p) | (get_u16(p + 2) << 16);
}

inline void put_u16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

inline void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    put_u16(out, v & 0xFFFF);
    put_u16(out, v >> 16);
}

inline size_t row_stride(int width, int bits) {
    return ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
}

inline bool fail(std::string& error, const std::string& message) {
    error = message;
    return false;
}

// Writes both headers; the pixel data and the palette follow.
inline void put_headers(std::vector<uint8_t>& out, int width, int height, int bits,
                        uint32_t palette_entries) {
    const uint32_t offset = static_cast<uint32_t>(kFileHeaderSize + kInfoHeaderSize + palette_entries * 4);
    const uint32_t image  = static_cast<uint32_t>(row_stride(width, bits) * height);
    out.push_back('B');
    out.push_back('M');
    put_u32(out, offset + image); // bfSize
    put_u32(out, 0);              // bfReserved1, bfReserved2
    put_u32(out, offset);         // bfOffBits
    put_u32(out, static_cast<uint32_t>(kInfoHeaderSize));
    put_u32(out, static_cast<uint32_t>(width));
    put_u32(out, static_cast<uint32_t>(height)); // positive: bottom-up
    put_u16(out, 1);                             // biPlanes
    put_u16(out, static_cast<uint32_t>(bits));
    put_u32(out, 0);     // biCompression = BI_RGB
    put_u32(out, image); // biSizeImage
    put_u32(out, 2835);  // 72 dpi, informative only
    put_u32(out, 2835);
    put_u32(out, palette_entries); // biClrUsed
    put_u32(out, 0);               // biClrImportant: all
}

} // namespace dib_detail

// Decodes a DIB held in memory. With has_file_header the data starts with the
// "BM" file header (a .bmp file); without it, at the info header (a bitmap
// resource). On failure returns false, leaves `out` unspecified and describes
// the problem in `error`.
inline bool dib_decode(const uint8_t* data, size_t size, bool has_file_header, Dib& out, std::string& error) {
    using namespace dib_detail;
    size_t base        = 0;
    size_t pixel_start = 0; // from the file header; 0 = right after the palette
    if (has_file_header) {
        if (size < kFileHeaderSize) return fail(error, "truncated file header");
        if (data[0] != 'B' || data[1] != 'M') return fail(error, "not a bitmap file (no BM signature)");
        pixel_start = get_u32(data + 10);
        base        = kFileHeaderSize;
    }
    if (size < base + 4) return fail(error, "truncated info header");
    const uint32_t header_size = get_u32(data + base);
    if (header_size < kInfoHeaderSize)
        return fail(error, "unsupported info header of " + std::to_string(header_size) + " bytes");
    if (header_size > size - base) return fail(error, "truncated info header");

    const uint8_t* h          = data + base;
    const int32_t width       = static_cast<int32_t>(get_u32(h + 4));
    const int32_t raw_height  = static_cast<int32_t>(get_u32(h + 8));
    const uint32_t planes     = get_u16(h + 12);
    const uint32_t bits       = get_u16(h + 14);
    const uint32_t compress   = get_u32(h + 16);
    const uint32_t colors_use = get_u32(h + 32);

    if (planes != 1) return fail(error, "plane count is not 1");
    if (compress != 0) return fail(error, "compressed bitmaps are not supported");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return fail(error, "unsupported bit depth " + std::to_string(bits));
    if (width <= 0 || raw_height == 0 || raw_height == INT32_MIN) return fail(error, "invalid bitmap size");
    const int32_t height = raw_height < 0 ? -raw_height : raw_height;
    if (width > 0x8000 || height > 0x8000) return fail(error, "bitmap too large");

    // Palette: biClrUsed entries, or 2^bits when it is 0.
    uint32_t palette_entries = 0;
    if (bits <= 8) {
        palette_entries = colors_use == 0 ? (1u << bits) : colors_use;
        if (palette_entries > (1u << bits)) return fail(error, "palette larger than the bit depth allows");
    }
    const size_t palette_start = base + header_size;
    if (palette_entries * 4 > size - palette_start) return fail(error, "truncated palette");

    const size_t stride = row_stride(width, static_cast<int>(bits));
    size_t pixels = has_file_header && pixel_start != 0 ? pixel_start : palette_start + palette_entries * 4;
    if (pixels > size || stride * static_cast<size_t>(height) > size - pixels)
        return fail(error, "truncated pixel data");

    out.width       = width;
    out.height      = height;
    out.bits        = static_cast<int>(bits);
    out.bottom_up   = raw_height > 0;
    out.colors_used = colors_use;
    out.rgb.assign(static_cast<size_t>(width) * height * 3, 0);

    for (int32_t row = 0; row < height; ++row) {
        const int32_t y    = out.bottom_up ? height - 1 - row : row;
        const uint8_t* src = data + pixels + stride * static_cast<size_t>(row);
        uint8_t* dst       = &out.rgb[static_cast<size_t>(y) * width * 3];
        for (int32_t x = 0; x < width; ++x, dst += 3) {
            if (bits <= 8) {
                const uint32_t per_byte = 8 / bits;
                const uint32_t shift    = 8 - bits * (1 + x % per_byte);
                const uint32_t index    = (src[x / per_byte] >> shift) & ((1u << bits) - 1);
                if (index >= palette_entries) return fail(error, "pixel refers past the end of the palette");
                const uint8_t* entry = data + palette_start + index * 4; // B, G, R, reserved
                dst[0]               = entry[2];
                dst[1]               = entry[1];
                dst[2]               = entry[0];
            } else {
                const uint8_t* p = src + static_cast<size_t>(x) * (bits / 8); // B, G, R (, unused)
                dst[0]           = p[2];
                dst[1]           = p[1];
                dst[2]           = p[0];
            }
        }
    }
    return true;
}

// Reads a .bmp file (with its file header).
inline bool dib_read_file(const std::string& path, Dib& out, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return dib_detail::fail(error, "cannot open " + path);
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    const bool read_error = std::ferror(f) != 0;
    std::fclose(f);
    if (read_error) return dib_detail::fail(error, "cannot read " + path);
    if (!dib_decode(bytes.data(), bytes.size(), true, out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

// Encodes an 8-bit bitmap file. `indices` holds width * height palette indices,
// top row first; every index must be below palette.size() (at most 256).
inline std::vector<uint8_t> dib_encode_indexed(int width, int height, const std::vector<DibColor>& palette,
                                               const std::vector<uint8_t>& indices) {
    using namespace dib_detail;
    std::vector<uint8_t> out;
    const size_t stride = row_stride(width, 8);
    out.reserve(kFileHeaderSize + kInfoHeaderSize + palette.size() * 4 + stride * height);
    put_headers(out, width, height, 8, static_cast<uint32_t>(palette.size()));
    for (const DibColor& c : palette) {
        out.push_back(c.b);
        out.push_back(c.g);
        out.push_back(c.r);
        out.push_back(0);
    }
    for (int y = height - 1; y >= 0; --y) {
        const uint8_t* row = &indices[static_cast<size_t>(y) * width];
        out.insert(out.end(), row, row + width);
        out.insert(out.end(), stride - width, 0);
    }
    return out;
}

// Encodes a 24-bit bitmap file from top-down RGB pixels (3 bytes each).
inline std::vector<uint8_t> dib_encode_rgb24(int width, int height, const std::vector<uint8_t>& rgb) {
    using namespace dib_detail;
    std::vector<uint8_t> out;
    const size_t stride = row_stride(width, 24);
    out.reserve(kFileHeaderSize + kInfoHeaderSize + stride * height);
    put_headers(out, width, height, 24, 0);
    for (int y = height - 1; y >= 0; --y) {
        const uint8_t* row = &rgb[static_cast<size_t>(y) * width * 3];
        for (int x = 0; x < width; ++x) {
            out.push_back(row[x * 3 + 2]);
            out.push_back(row[x * 3 + 1]);
            out.push_back(row[x * 3 + 0]);
        }
        out.insert(out.end(), stride - static_cast<size_t>(width) * 3, 0);
    }
    return out;
}

// Writes encoded bytes to a file.
inline bool dib_write_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return dib_detail::fail(error, "cannot create " + path);
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !ok) return dib_detail::fail(error, "cannot write " + path);
    return true;
}

#endif
