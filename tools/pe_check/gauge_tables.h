// What the gauge module's DLL must hold: one table per gauge, written to be
// read against the gauge documentation, and the builders the tables use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pecheck {

enum class Kind : int32_t { StaticImage = 0, String = 2, Icon = 4, Drum = 5 };

struct FailureEntry {
    int32_t key, action;
};

struct Highlight {
    int32_t id, first, last;
};

using Failures   = std::vector<FailureEntry>; // empty: no failure list
using Highlights = std::vector<Highlight>;    // empty: no highlight list

struct ExpectedElement {
    std::string path;
    Kind kind      = Kind::StaticImage;
    int32_t bitmap = 0;
    int32_t x = 0, y = 0;
    uint32_t flags = 0;
    Failures failures;
    std::vector<int32_t> sources; // the tokens, 0 for none
    int32_t count     = 0;        // icons: pictures; strings: characters
    int32_t box_width = 0, box_height = 0;
    uint32_t foreground = 0;
    Highlights highlights;
};

struct ExpectedMouse {
    int32_t type;
    int32_t box[4];
    int32_t cursor;
    uint32_t help_id, flags, event;
    bool function; // a mouse function, or none
};

struct ExpectedGauge {
    std::string name;
    uint32_t width = 0;
    bool callback  = false;
    std::vector<ExpectedElement> elements; // the tree in list order, root first
    std::vector<ExpectedMouse> mouse;      // the end-of-list entry included
};

// What every string of the module shares.
struct TextStyle {
    uint32_t background, highlight;
    const char* font;
    int32_t weight, charset, height;
};
extern const TextStyle kTextStyle;

// Builders for the rows of the tables.
ExpectedElement face(const std::string& path, int32_t bitmap, uint32_t flags);
ExpectedElement drum(const std::string& path, int32_t bitmap, int32_t x, int32_t y, uint32_t flags,
                     const Failures& failures, int32_t token);
ExpectedElement icon(const std::string& path, int32_t bitmap, int32_t pictures, int32_t x, int32_t y,
                     uint32_t flags, const Failures& failures, int32_t token);
ExpectedElement text(const std::string& path, int32_t x, int32_t y, uint32_t flags, const Failures& failures,
                     const std::vector<int32_t>& tokens, int32_t box_width, int32_t box_height,
                     int32_t characters, uint32_t foreground, const Highlights& highlights = {});

ExpectedMouse parent(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t help_id);
ExpectedMouse key_child(int32_t x, int32_t y, int32_t width, int32_t height, int32_t cursor, uint32_t flags,
                        uint32_t event);
ExpectedMouse function_child(int32_t x, int32_t y, int32_t width, int32_t height, int32_t cursor,
                             uint32_t flags);
ExpectedMouse end_of_parent();
ExpectedMouse end_of_list();
// The opening parent with a whole-gauge tooltip (0: none), its end and the end of the list.
std::vector<ExpectedMouse> bare_mouse_list(uint32_t help_id = 0);

// The eight gauges of avistack.dll, in the order of its gauge table.
const std::vector<ExpectedGauge>& avistack_gauges();

} // namespace pecheck
