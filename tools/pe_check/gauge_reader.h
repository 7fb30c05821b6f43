// Reads a gauge module's tables out of its DLL the way the panel host does,
// from the exported Linkage record down through every gauge header, element
// tree, failure list, highlight list and mouse list, at the byte offsets of
// the host's 32-bit records. Uses no declaration of the module's own.
#pragma once

#include "image_view.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pecheck {

struct ReadFailure {
    int32_t key = 0, action = 0;
    uint32_t reserved = 0;
};

struct ReadHighlight {
    int32_t id = 0, first = 0, last = 0;
};

struct ReadMouseRect {
    int32_t type     = 0;
    int32_t box[4]   = {0, 0, 0, 0}; // x, y, width, height
    int32_t cursor   = 0;
    uint32_t help_id = 0, flags = 0, event = 0;
    uint32_t function = 0, api_data = 0;
};

// One element record; the fields of kinds other than its own stay zero.
struct ReadElement {
    std::string path; // 1, 1.1, 1.2 ...: the position in the tree, in list order
    uint32_t va    = 0;
    int32_t kind   = 0;
    int32_t bitmap = 0;
    int32_t x = 0, y = 0;
    uint32_t gauge_header = 0;
    uint32_t flags        = 0;
    bool has_failures     = false;
    std::vector<ReadFailure> failures; // without the terminating record
    int32_t sources[3] = {0, 0, 0};    // strings: three; icons: one; drums: the vertical one
    uint32_t callback  = 0;            // update_cb, or a drum's vertical one
    // Strings.
    int32_t box_width = 0, box_height = 0;
    uint32_t foreground = 0, background = 0, highlight = 0;
    std::string font; // up to the NUL in the 32-byte array
    bool font_terminated = false;
    int32_t weight = 0, charset = 0, char_height = 0;
    int32_t characters  = 0; // max_string_length
    bool has_highlights = false;
    std::vector<ReadHighlight> highlights; // without the terminating triple
    // Icons.
    int32_t pictures = 0, switch_type = 0;
    // Drums.
    int32_t x_source = 0;
    double min_x = 0, max_x = 0, min_y = 0, max_y = 0;
    uint32_t x_callback = 0;
    // Host fields that must be zero in the file and are not, by name; and
    // list terminators that are not all zero.
    std::vector<std::string> stray;
};

struct ReadGauge {
    uint32_t va      = 0;
    uint32_t version = 0;
    std::string name;
    uint32_t routines[7] = {}; // query, install, initialize, update, generate, draw, kill
    uint32_t width       = 0;
    uint32_t callback    = 0;
    std::vector<ReadElement> elements; // the tree in list order, root first
    std::vector<ReadMouseRect> mouse;  // the end-of-list entry included
    std::vector<std::string> stray;    // header fields that must be zero and are not
};

struct ReadModule {
    uint32_t id = 0, init = 0, deinit = 0, flags = 0, priority = 0, version = 0;
    uint32_t import_words[4] = {}; // ImportTable: (id, pointer), (id, pointer)
    std::vector<ReadGauge> gauges;
};

// Follows the exports Linkage and ImportTable. Throws PeError when a record,
// pointer or list cannot be followed (outside the image, unterminated, a
// cycle, an unknown element kind), naming where.
ReadModule read_gauge_module(const ImageView& view, const PeImage& image);

} // namespace pecheck
