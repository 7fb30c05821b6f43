// The bytes of a PE file as the loader maps them: read at virtual addresses
// (the image base plus a relative address, as the file's own pointers hold
// them), with the part of a section beyond its stored data reading as zeros.
#pragma once

#include "pe_image.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pecheck {

class ImageView {
  public:
    // The file's bytes must outlive the view.
    ImageView(const uint8_t* data, size_t size, const PeImage& image);

    // length bytes at va, all inside one section. Throws PeError naming what.
    std::vector<uint8_t> read(uint64_t va, uint32_t length, const std::string& what) const;
    // A NUL-terminated text of at most limit characters at va.
    std::string text(uint64_t va, size_t limit, const std::string& what) const;
    // Whether va lies in a section of code.
    bool executable(uint64_t va) const;
    // The section that holds all length bytes at va, or null.
    const Section* section_of(uint64_t va, uint32_t length) const;
    // The virtual address of a relative one.
    uint64_t va_of(uint32_t rva) const { return image_base_ + rva; }

  private:
    const uint8_t* data_;
    size_t size_;
    uint64_t image_base_;
    const std::vector<Section>& sections_;
};

} // namespace pecheck
