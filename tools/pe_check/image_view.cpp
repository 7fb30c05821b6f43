/*
 * Turns virtual addresses into file bytes. section_of() finds the section, read() copies from it,
 * and text() and executable() build on these two.
 */
#include "image_view.h"

#include <cstdio>

namespace pecheck {

namespace {

std::string hex(uint64_t value) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(value));
    return buf;
}

} // namespace

// sections_ is a reference to image.sections, so the PeImage must outlive the view too.
ImageView::ImageView(const uint8_t* data, size_t size, const PeImage& image)
    : data_(data), size_(size), image_base_(image.image_base), sections_(image.sections) {}

const Section* ImageView::section_of(uint64_t va, uint32_t length) const {
    if (va < image_base_) return nullptr;
    uint64_t rva = va - image_base_;
    // Compares by subtraction, so a large length cannot wrap around: at offset 0xF0 of a
    // 0x100-byte section, 0x10 bytes fit and 0x11 do not.
    for (const Section& s : sections_)
        if (rva >= s.va && rva - s.va < s.mapped_size() && length <= s.mapped_size() - (rva - s.va))
            return &s;
    return nullptr;
}

std::vector<uint8_t> ImageView::read(uint64_t va, uint32_t length, const std::string& what) const {
    const Section* s = section_of(va, length);
    if (s == nullptr)
        throw PeError(what + ": " + std::to_string(length) + " bytes at " + hex(va) +
                      " do not lie inside one section of the image");
    std::vector<uint8_t> bytes(length, 0);
    uint64_t delta = va - image_base_ - s->va;
    for (uint32_t i = 0; i < length; ++i) {
        uint64_t at = delta + i;
        // The buffer starts zeroed, so stopping here leaves zeros for the part without stored
        // data.
        if (at >= s->raw_size) break;
        uint64_t offset = s->raw_offset + at;
        if (offset >= size_) throw PeError(what + ": " + hex(va) + " lies beyond the end of the file");
        bytes[i] = data_[offset];
    }
    return bytes;
}

std::string ImageView::text(uint64_t va, size_t limit, const std::string& what) const {
    std::string result;
    // One round more than limit leaves room for the NUL: limit 3 accepts "abc" in four reads.
    for (size_t i = 0; i <= limit; ++i) {
        uint8_t c = read(va + i, 1, what)[0];
        if (c == 0) return result;
        result.push_back(static_cast<char>(c));
    }
    throw PeError(what + ": the text at " + hex(va) + " has no end within " + std::to_string(limit) +
                  " characters");
}

bool ImageView::executable(uint64_t va) const {
    const Section* s = section_of(va, 1);
    return s != nullptr && s->executable();
}

} // namespace pecheck
