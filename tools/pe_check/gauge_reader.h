// Reads a gauge module's tables out of its DLL the way the panel host does,
// from the exported Linkage record down through every gauge header, element
// tree, failure list, highlight list and mouse list, at the byte offsets of
// the host's records for the DLL's machine (i686 or x86-64). Uses no
// declaration of the module's own.
#pragma once

#include "image_view.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pecheck {

// The two Windows machines whose records the host lays out differently.
enum class Machine { I686, X86_64 };

// The machine a PE file is built for: an i386 PE32 or an x86-64 PE32+ file.
// Throws PeError naming the header fields for any other.
Machine machine_of(const PeImage& image);
const char* machine_name(Machine machine);

// A record the host may write into (the host owns some of its fields), and
// where the module placed it, so that its section can be checked writable.
struct HostRecord {
    std::string what; // "header", "element 1.2", "mouse list", "child list of element 1" ...
    uint64_t va   = 0;
    uint32_t size = 0;
};

struct ReadFailure {
    int32_t key = 0, action = 0;
    uint64_t reserved = 0;
};

struct ReadHighlight {
    int32_t id = 0, first = 0, last = 0;
};

struct ReadMouseRect {
    int32_t type     = 0;
    int32_t box[4]   = {0, 0, 0, 0}; // x, y, width, height
    int32_t cursor   = 0;
    uint32_t help_id = 0, flags = 0, event = 0;
    uint64_t function = 0, api_data = 0;
};

// One element record; the fields of kinds other than its own stay zero.
struct ReadElement {
    std::string path; // 1, 1.1, 1.2 ...: the position in the tree, in list order
    uint64_t va    = 0;
    int32_t kind   = 0;
    int32_t bitmap = 0;
    int32_t x = 0, y = 0;
    uint64_t gauge_header = 0;
    uint32_t flags        = 0;
    bool has_failures     = false;
    std::vector<ReadFailure> failures; // without the terminating record
    int32_t sources[3] = {0, 0, 0};    // strings: three; icons: one; drums: the vertical one
    uint64_t callback  = 0;            // update_cb, or a drum's vertical one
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
    uint64_t x_callback = 0;
    // Host fields that must be zero in the file and are not, by name; and
    // list terminators that are not all zero.
    std::vector<std::string> stray;
};

struct ReadGauge {
    uint64_t va      = 0;
    uint32_t version = 0;
    std::string name;
    uint64_t routines[7] = {}; // query, install, initialize, update, generate, draw, kill
    uint32_t width       = 0;
    uint64_t callback    = 0;
    std::vector<ReadElement> elements; // the tree in list order, root first
    std::vector<ReadMouseRect> mouse;  // the end-of-list entry included
    std::vector<std::string> stray;    // header fields that must be zero and are not
    std::vector<HostRecord> records;   // every record of the gauge the host may write, lists whole
};

struct ReadModule {
    Machine machine = Machine::I686;
    uint32_t id = 0, flags = 0, priority = 0, version = 0;
    uint64_t init = 0, deinit = 0;
    uint32_t import_ids[2]      = {}; // ImportTable: (id, pointer), (id, pointer)
    uint64_t import_pointers[2] = {};
    HostRecord import_table; // the host writes its PANELS address into it
    std::vector<ReadGauge> gauges;
};

// Follows the exports Linkage and ImportTable, at the offsets of the file's
// machine. Throws PeError when a record,
// pointer or list cannot be followed (outside the image, unterminated, a
// cycle, an unknown element kind), naming where.
ReadModule read_gauge_module(const ImageView& view, const PeImage& image);

} // namespace pecheck
