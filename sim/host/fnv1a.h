// FNV-1a, 64 bits: a hash that gives the same value on every build, which
// keeps the picture keys and the soak's trace digests of the native and the
// Windows host comparable.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace sim {

class Fnv1a {
  public:
    static constexpr uint64_t kOffsetBasis = 14695981039346656037ULL;
    static constexpr uint64_t kPrime       = 1099511628211ULL;

    void add(const void* data, size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i)
            value_ = (value_ ^ p[i]) * kPrime;
    }
    uint64_t value() const { return value_; }

  private:
    uint64_t value_ = kOffsetBasis;
};

} // namespace sim
