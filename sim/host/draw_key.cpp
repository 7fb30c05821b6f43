/*
 * Turns a list of draw items and the night flag into a fixed-length hexadecimal key. The values
 * are fed to one running FNV-1a hash in a fixed order, so the order of the items counts as well.
 * The source field is left out, since it only names the item in messages.
 */
#include "sim/host/draw_key.h"

#include "sim/host/fnv1a.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace sim {

namespace {

class Hash {
  public:
    void bytes(const void* data, size_t size) { fnv_.add(data, size); }
    void number(int64_t v) { bytes(&v, sizeof v); }
    // Hashes the bit pattern, so 0.0 and -0.0 give different keys although they compare equal.
    void real(double v) {
        uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        bytes(&bits, sizeof bits);
    }
    // The length goes in first, so that the end of the text cannot blur into the values hashed
    // after it.
    void text(const std::string& s) {
        number(static_cast<int64_t>(s.size()));
        bytes(s.data(), s.size());
    }
    uint64_t value() const { return fnv_.value(); }

  private:
    Fnv1a fnv_;
};

} // namespace

std::string draw_items_key(const std::vector<DrawItem>& items, bool night) {
    Hash h;
    h.number(night ? 1 : 0);
    h.number(static_cast<int64_t>(items.size()));
    for (const DrawItem& d : items) {
        for (int64_t v : {int64_t(d.kind), int64_t(d.bitmap_id), int64_t(d.x), int64_t(d.y), int64_t(d.flags),
                          int64_t(d.picture), int64_t(d.box_w), int64_t(d.box_h), int64_t(d.fg),
                          int64_t(d.bg), int64_t(d.highlight), int64_t(d.font_height)})
            h.number(v);
        h.real(d.value);
        h.text(d.text);
        h.number(static_cast<int64_t>(d.highlighted.size()));
        for (const auto& r : d.highlighted) {
            h.number(r.first);
            h.number(r.second);
        }
    }
    // Sixteen hexadecimal digits and the terminating zero take 17 of the 20 bytes.
    char buf[20];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h.value()));
    return buf;
}

} // namespace sim
