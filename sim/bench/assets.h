// The bench page's files, compiled into the program by embed.cmake.
#pragma once

#include <stddef.h>

namespace sim {

struct BenchAsset {
    const char* path; // the request path that serves it
    const char* content_type;
    const unsigned char* data;
    size_t size;
};

// Ended by an entry whose path is null.
extern const BenchAsset bench_assets[];

} // namespace sim
