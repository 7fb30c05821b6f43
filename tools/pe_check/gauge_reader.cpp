/*
 * Turns the raw bytes of a gauge DLL into plain structs that can be compared with what is
 * expected. Constant tables give the offset and width of each field on i686 and x86-64, and the
 * compiler checks them for gaps and overlaps; Record reads one host structure through such a
 * table, by field name. read_gauge_module settles the machine first, since pointer sizes and
 * offsets depend on it, then finds the Linkage and ImportTable exports and has Reader follow each
 * gauge to its element tree and mouse list. Broken structure throws PeError, while bytes found in
 * gauge or element fields left to the host are only noted as stray. Reader also notes the address
 * and size of each gauge structure and list it walks.
 */
#include "gauge_reader.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <stdexcept>

namespace pecheck {

namespace {

// Whether the module fills a field, or leaves it zero for the host.
enum class Role { Set, Zero };

// Record and Reader cast Machine straight to an index, so I686 must be 0 and X86_64 must be 1, the
// order used by each pair of numbers below.
constexpr size_t kMachines = 2; // indexed by Machine

// A field's size on i686 and on x86-64.
struct Width {
    uint32_t bytes[kMachines];
};
constexpr Width kU8{{1, 1}};
constexpr Width kU16{{2, 2}};
// One width serves signed and unsigned fields alike; the reader chooses the sign by calling i32 or
// u32.
constexpr Width kU32{{4, 4}}; // also enumerations, ID, FLAGS, SINT32, BOOL, COLORREF, FLOAT32
constexpr Width kF64{{8, 8}};
constexpr Width kPoint{{8, 8}};
constexpr Width kPtr{{4, 8}}; // pointers, handles and UINT_PTR
constexpr Width kImageSet{{16, 32}};
// With its 4-byte token a whole MODULE_VAR takes 28 bytes on i686 and 32 on x86-64, which is the
// step between source_var[0] and source_var[1] in the string layout.
constexpr Width kVarBeyondId{{24, 28}}; // MODULE_VAR after its token
// The bytes equal those of kPtr, so the width check in Record::field cannot tell the two apart.
constexpr Width kF32OrPtr{{4, 8}};      // lag_x and lag_y: a FLOAT32 on i686, a pointer on x86-64
constexpr Width kPad3{{3, 3}};
constexpr Width kGuid{{16, 16}};
constexpr Width kUserArea{{80, 80}};
constexpr Width kFontName{{32, 32}};
constexpr Width kThreeF64{{24, 24}};
constexpr Width kThreePtr{{12, 24}};

// A field of a host record at its offsets on i686 and on x86-64, both from
// the host's declarations, packed to 4 bytes.
struct Field {
    const char* name;
    Width width;
    // Because of the packing, 8-byte fields need not sit at multiples of 8: gauge_name is at 4 on
    // x86-64.
    uint32_t at[kMachines];
    Role role;
};

// A record's size on both machines, and its fields in offset order.
struct Layout {
    const char* name;
    uint32_t size[kMachines];
    const Field* fields;
    size_t count;
};

// Whether the fields cover the record on a machine byte for byte, in order,
// with no gap and no overlap: a mistyped offset or size fails the build.
template <size_t N> constexpr bool tiles(const Field (&fields)[N], const uint32_t (&size)[kMachines]) {
    for (size_t m = 0; m < kMachines; ++m) {
        uint32_t next = 0;
        for (size_t i = 0; i < N; ++i) {
            // next is the end of the previous field, so one comparison finds both gaps and
            // overlaps. For kLinkage on x86-64 it runs 0, 4, 12, 20, 24, 28 and ends at 32. Names
            // and roles are not part of the check: two neighbours of equal width may be swapped
            // and it still passes.
            if (fields[i].at[m] != next) return false;
            next += fields[i].width.bytes[m];
        }
        // Finds a field left off the end, which the loop over the fields cannot notice.
        if (next != size[m]) return false;
    }
    return true;
}

// Checks a field table and wraps it in a Layout. The size gets a named array of its own because
// tiles takes it by reference in a constant expression. The Layout keeps only a pointer to the
// fields, so the table must have static storage, and its name as text ends up in Record's error
// messages.
#define LAYOUT(name, fields, size32, size64)                                                                 \
    constexpr uint32_t name##_size[kMachines] = {size32, size64};                                            \
    static_assert(tiles(fields, name##_size), #name " fields do not tile the record");                       \
    constexpr Layout name = {#name, {size32, size64}, fields, sizeof fields / sizeof fields[0]}

constexpr Role S = Role::Set;
constexpr Role Z = Role::Zero;

constexpr Field kLinkageFields[] = {
    {"ModuleID", kU32, {0, 0}, S},         {"ModuleInit", kPtr, {4, 4}, S},
    {"ModuleDeinit", kPtr, {8, 12}, S},    {"ModuleFlags", kU32, {12, 20}, S},
    {"ModulePriority", kU32, {16, 24}, S}, {"ModuleVersion", kU32, {20, 28}, S},
};
LAYOUT(kLinkage, kLinkageFields, 24, 32); // the null-terminated gauge table follows

// The roles serve as description here: read_gauge_module does not run add_stray on this record but
// hands both fnptr values to the caller in import_pointers.
constexpr Field kImportTableFields[] = {
    {"first fnID", kU32, {0, 0}, S},
    {"first fnptr", kPtr, {4, 4}, Z},
    {"second fnID", kU32, {8, 12}, S},
    {"second fnptr", kPtr, {12, 16}, Z},
};
LAYOUT(kImportTable, kImportTableFields, 16, 24);

// Each field marked Z is tested for zero by add_stray, so changing a role here changes what is
// reported as stray.
constexpr Field kGaugeHeaderFields[] = {
    {"gauge_header_version", kU32, {0, 0}, S},
    {"gauge_name", kPtr, {4, 4}, S},
    {"elements_list", kPtr, {8, 12}, S},
    {"query_routine", kPtr, {12, 20}, S},
    {"install_routine", kPtr, {16, 28}, S},
    {"initialize_routine", kPtr, {20, 36}, S},
    {"update_routine", kPtr, {24, 44}, S},
    {"generate_routine", kPtr, {28, 52}, S},
    {"draw_routine", kPtr, {32, 60}, S},
    {"kill_routine", kPtr, {36, 68}, S},
    {"reserved1", kPtr, {40, 76}, Z},
    {"size_x_mm", kU32, {44, 84}, S},
    {"size_y_mm", kU32, {48, 88}, Z},
    {"x_adjust", kU32, {52, 92}, Z},
    {"y_adjust", kU32, {56, 96}, Z},
    {"reserved2", kPtr, {60, 100}, Z},
    {"reserved3", kPtr, {64, 108}, Z},
    {"position", kPoint, {68, 116}, Z},
    {"reserved4", kPtr, {76, 124}, Z},
    {"mouse_rect", kPtr, {80, 132}, S},
    {"gauge_callback", kPtr, {84, 140}, S},
    {"user_data", kPtr, {88, 148}, Z},
    {"parameters", kPtr, {92, 156}, Z},
    {"usage", kPtr, {96, 164}, Z},
    {"reserved5", kU32, {100, 172}, Z},
    {"reserved6", kPtr, {104, 176}, Z},
    {"size", kPoint, {108, 184}, Z},
    {"user_area", kUserArea, {116, 192}, Z},
    {"flags", kU32, {196, 272}, Z},
    {"reserved7", kPtr, {200, 276}, Z},
    {"guid", kGuid, {204, 284}, Z},
    {"key_id", kU32, {220, 300}, Z},
    {"serialize_size_callback", kPtr, {224, 304}, Z},
    {"serialize_callback", kPtr, {228, 312}, Z},
    {"deserialize_callback", kPtr, {232, 320}, Z},
    {"event_size_callback", kPtr, {236, 328}, Z},
    {"process_event_callback", kPtr, {240, 336}, Z},
    {"original_position", kPoint, {244, 344}, Z},
};
LAYOUT(kGaugeHeader, kGaugeHeaderFields, 252, 352);
// The order fixes the index of each routine in ReadGauge::routines, from 0 for query_routine to 6
// for kill_routine. The loop in Reader::gauge runs to 7, so a change in the number of names must
// be made there too.
const char* const kRoutines[] = {"query_routine",  "install_routine",  "initialize_routine",
                                 "update_routine", "generate_routine", "draw_routine",
                                 "kill_routine"};

// Every element kind starts with these fields, so an element can be read as a bare header before
// its kind is known, and the kind's own fields start at 60 on i686 and 76 on x86-64. The last
// entry has no comma after it, so that the macro can be used like a single item in a list.
#define ELEMENT_HEADER_FIELDS                                                                                \
    {"element_type", kU32, {0, 0}, S}, {"resource_id", kU32, {4, 4}, S}, {"position.x", kU32, {8, 8}, S},    \
        {"position.y", kU32, {12, 12}, S}, {"previous_position", kPoint, {16, 16}, Z},                       \
        {"ofs", kPoint, {24, 24}, Z}, {"gauge_header", kPtr, {32, 32}, S},                                   \
        {"previous_element", kPtr, {36, 40}, Z}, {"next_element", kPtr, {40, 48}, S},                        \
        {"failure_systems", kPtr, {44, 56}, S}, {"image_flags", kU32, {48, 64}, S},                          \
        {"aircraft_special_instrumentation", kU32, {52, 68}, Z}, {                                           \
        "reserved", kU32, {56, 72}, Z                                                                        \
    }

constexpr Field kElementHeaderFields[] = {ELEMENT_HEADER_FIELDS};
LAYOUT(kElementHeader, kElementHeaderFields, 60, 76);

// Values of element_type whose records go on past the common header. Reader::element reads an
// element of another kind as the header alone.
constexpr int32_t kKindStaticImage = 0;
constexpr int32_t kKindString      = 2;
constexpr int32_t kKindIcon        = 4;
constexpr int32_t kKindMovingImage = 5;

// Nothing past the header is the module's, so the longer record is read only to test the host's
// fields for zero and to note the full size.
constexpr Field kStaticImageFields[] = {
    ELEMENT_HEADER_FIELDS,
    {"image_data", kImageSet, {60, 76}, Z},
    {"save_buffer", kPtr, {76, 108}, Z},
    {"hdc", kPtr, {80, 116}, Z},
    {"hbmp", kPtr, {84, 124}, Z},
    {"reserved1", kPtr, {88, 132}, Z},
    {"reserved2", kPtr, {92, 140}, Z},
};
LAYOUT(kStaticImage, kStaticImageFields, 96, 148);

// A MODULE_VAR: the module fills the token, the host the rest.
#define MODULE_VAR_FIELDS(name, at32, at64)                                                                  \
    {name ".id", kU32, {at32, at64}, S}, {                                                                   \
        name " (beyond id)", kVarBeyondId, {at32 + 4, at64 + 4}, Z                                           \
    }

// Padding is a field of its own, since tiles allows no gaps: on i686 font_charset takes byte 284,
// the padding 285 to 287, and draw_text_flags follows at 288. Being marked Z, the padding is also
// tested for zero.
constexpr Field kStringFields[] = {
    ELEMENT_HEADER_FIELDS,
    MODULE_VAR_FIELDS("source_var[0]", 60, 76),
    MODULE_VAR_FIELDS("source_var[1]", 88, 108),
    MODULE_VAR_FIELDS("source_var[2]", 116, 140),
    {"save_var", kThreeF64, {144, 172}, Z},
    {"source_var_cb", kThreePtr, {168, 196}, Z},
    {"source_fn", kPtr, {180, 220}, Z},
    {"string", kPtr, {184, 228}, Z},
    {"string_old", kPtr, {188, 236}, Z},
    {"img_size.x", kU32, {192, 244}, S},
    {"img_size.y", kU32, {196, 248}, S},
    {"string_data", kPtr, {200, 252}, Z},
    {"save_buffer", kPtr, {204, 260}, Z},
    {"fg_color", kU32, {208, 268}, S},
    {"bg_color", kU32, {212, 272}, S},
    {"hilite_color", kU32, {216, 276}, S},
    {"hdc", kPtr, {220, 280}, Z},
    {"hfont", kPtr, {224, 288}, Z},
    {"reserved1", kPtr, {228, 296}, Z},
    {"hbmp", kPtr, {232, 304}, Z},
    {"reserved2", kPtr, {236, 312}, Z},
    {"hbrush", kPtr, {240, 320}, Z},
    {"reserved3", kPtr, {244, 328}, Z},
    {"font_name", kFontName, {248, 336}, S},
    {"font_weight", kU32, {280, 368}, S},
    {"font_charset", kU8, {284, 372}, S},
    {"font_charset padding", kPad3, {285, 373}, Z},
    {"draw_text_flags", kU32, {288, 376}, Z},
    {"max_string_length", kU16, {292, 380}, S},
    {"char_width", kU16, {294, 382}, Z},
    {"sel_str", kU16, {296, 384}, Z},
    {"sel_end", kU16, {298, 386}, Z},
    {"seq", kPtr, {300, 388}, S},
    {"save_global_seq", kU32, {304, 396}, Z},
    {"char_height", kU32, {308, 400}, S},
    {"update_cb", kPtr, {312, 404}, S},
    {"use_user_color", kU32, {316, 412}, Z},
    {"user_color", kU32, {320, 416}, Z},
};
LAYOUT(kString, kStringFields, 324, 420);
// Must equal the width of kFontName, because Reader::string indexes the font_name bytes up to this
// limit.
constexpr uint32_t kFontNameSize = 32;

constexpr Field kIconFields[] = {
    ELEMENT_HEADER_FIELDS,
    MODULE_VAR_FIELDS("source_var", 60, 76),
    {"source_var_cb", kPtr, {88, 108}, Z},
    {"switch_type", kU32, {92, 116}, S},
    {"switch_count", kU32, {96, 120}, Z},
    {"scale", kF64, {100, 124}, Z},
    {"offset", kU32, {108, 132}, Z},
    {"num_icons", kU32, {112, 136}, S},
    {"cur_icon", kU32, {116, 140}, Z},
    {"dst_icon", kU32, {120, 144}, Z},
    {"picon_data", kPtr, {124, 148}, Z},
    {"save_buffer", kPtr, {128, 156}, Z},
    {"update_cb", kPtr, {132, 164}, S},
    {"reserved1", kU32, {136, 172}, Z},
};
LAYOUT(kIcon, kIconFields, 140, 176);

// The x half comes before the y half in the record, but ReadElement keeps y in its general
// members; see drum.
constexpr Field kMovingImageFields[] = {
    ELEMENT_HEADER_FIELDS,
    MODULE_VAR_FIELDS("source_var_x", 60, 76),
    {"source_var_x_cb", kPtr, {88, 108}, Z},
    {"min_x", kF64, {92, 116}, S},
    {"max_x", kF64, {100, 124}, S},
    {"lag_x", kF32OrPtr, {108, 132}, Z},
    MODULE_VAR_FIELDS("source_var_y", 112, 140),
    {"source_var_y_cb", kPtr, {140, 172}, Z},
    {"min_y", kF64, {144, 180}, S},
    {"max_y", kF64, {152, 188}, S},
    {"lag_y", kF32OrPtr, {160, 196}, Z},
    {"scale_x", kF64, {164, 204}, Z},
    {"scale_y", kF64, {172, 212}, Z},
    {"offset_x", kF64, {180, 220}, Z},
    {"offset_y", kF64, {188, 228}, Z},
    {"save_position", kPoint, {196, 236}, Z},
    {"image_data", kImageSet, {204, 244}, Z},
    {"local_mask_data", kImageSet, {220, 276}, Z},
    {"mask_data", kPtr, {236, 308}, Z},
    {"save_buffer", kPtr, {240, 316}, Z},
    {"update_x_cb", kPtr, {244, 324}, S},
    {"update_y_cb", kPtr, {248, 332}, S},
    {"previous_x", kF64, {252, 340}, Z},
    {"previous_y", kF64, {260, 348}, Z},
};
LAYOUT(kMovingImage, kMovingImageFields, 268, 356);

#undef ELEMENT_HEADER_FIELDS
#undef MODULE_VAR_FIELDS

// FAILURE_RECORD, SEQ_REC and MOUSERECT: every field is the module's.
constexpr Field kFailureFields[] = {
    {"key", kU32, {0, 0}, S},
    {"action", kU32, {4, 4}, S},
    {"reserved", kPtr, {8, 8}, S},
};
LAYOUT(kFailure, kFailureFields, 12, 16);

// With no pointer in it, this record has the same size on both machines.
constexpr Field kHighlightFields[] = {
    {"seq_id", kU32, {0, 0}, S},
    {"sel_str", kU32, {4, 4}, S},
    {"sel_end", kU32, {8, 8}, S},
};
LAYOUT(kHighlight, kHighlightFields, 12, 12);

constexpr Field kMouseRectFields[] = {
    {"rect_type", kU32, {0, 0}, S},
    {"relative_box.x", kU32, {4, 4}, S},
    {"relative_box.y", kU32, {8, 8}, S},
    {"relative_box.size_x", kU32, {12, 12}, S},
    {"relative_box.size_y", kU32, {16, 16}, S},
    {"cursor", kU32, {20, 20}, S},
    {"help_id", kU32, {24, 24}, S},
    {"mouse_flags", kU32, {28, 28}, S},
    {"event_id", kU32, {32, 32}, S},
    {"mouse_function", kPtr, {36, 36}, S},
    {"api_data", kPtr, {40, 44}, S},
};
LAYOUT(kMouseRect, kMouseRectFields, 44, 52);
const char* const kMouseBox[] = {"relative_box.x", "relative_box.y", "relative_box.size_x",
                                 "relative_box.size_y"};

#undef LAYOUT

// Bounds far above any real module, so that a damaged file stops the walk.
constexpr size_t kMaxGauges      = 64;
// Counted over one gauge, as seen_ is cleared for each; the 256th element is accepted and the
// 257th throws.
constexpr size_t kMaxElements    = 256;
// The closing null must be among the first 64 pointers, so at most 63 children are accepted.
// kMaxGauges works the same way for the gauge table.
constexpr size_t kMaxChildren    = 64;
// The root is at depth 0 and depth 32 still passes, so a tree may have 33 levels.
constexpr size_t kMaxDepth       = 32;
// The end entry counts, which leaves room for 255 entries before it.
constexpr size_t kMaxListEntries = 256;
constexpr size_t kMaxNameLength  = 256;

std::string hex(uint64_t value) {
    // The longest result is "0x", 16 digits and the NUL, 19 characters in all.
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(value));
    return buf;
}

uint64_t little_endian(const std::vector<uint8_t>& b, uint32_t at, uint32_t size) {
    uint64_t value = 0;
    // Goes from the highest byte down, shifting as it goes: the bytes 34 12 give 0x12 and then
    // 0x1234. The test comes before the decrement so that the unsigned index stops at 0 instead of
    // wrapping. at() throws if the buffer is too short.
    for (uint32_t i = size; i-- > 0;)
        value = value << 8 | b.at(at + i);
    return value;
}

// A record's bytes read through its layout on one machine, by field name.
class Record {
  public:
    // Reads the whole record at once, so later field reads touch only this copy. what names the
    // record for the view's use.
    Record(const ImageView& view, uint64_t va, const Layout& layout, Machine machine, const std::string& what)
        : m_(static_cast<size_t>(machine)), layout_(layout), bytes_(view.read(va, size(), what)) {}

    uint32_t size() const { return layout_.size[m_]; }
    uint32_t u32(const char* name) const { return static_cast<uint32_t>(value(field(name, kU32))); }
    int32_t i32(const char* name) const { return static_cast<int32_t>(u32(name)); }
    uint32_t u16(const char* name) const { return static_cast<uint32_t>(value(field(name, kU16))); }
    uint32_t u8(const char* name) const { return static_cast<uint32_t>(value(field(name, kU8))); }
    uint64_t pointer(const char* name) const { return value(field(name, kPtr)); }
    // Copies the bit pattern into the double with memcpy, since reading an integer's storage as a
    // double directly is undefined behaviour in C++.
    double f64(const char* name) const {
        uint64_t bits = value(field(name, kF64));
        double v      = 0;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    std::vector<uint8_t> bytes(const char* name) const {
        // No width is asked for, so a field of any size can be fetched as raw bytes.
        const Field& f = field(name, std::nullopt);
        auto from      = bytes_.begin() + f.at[m_];
        return std::vector<uint8_t>(from, from + f.width.bytes[m_]);
    }
    // The fields left to the host that hold something.
    void add_stray(std::vector<std::string>& stray) const {
        for (size_t i = 0; i < layout_.count; ++i) {
            const Field& f = layout_.fields[i];
            if (f.role != Role::Zero) continue;
            // Tests bytes rather than values, so a double holding -0.0 counts as filled, its top
            // byte being 0x80. The break leaves only the byte loop: a field is named once however
            // many of its bytes are set, and the next field is still tested.
            for (uint32_t b = 0; b < f.width.bytes[m_]; ++b)
                if (bytes_.at(f.at[m_] + b) != 0) {
                    stray.push_back(f.name);
                    break;
                }
        }
    }

  private:
    uint64_t value(const Field& f) const { return little_endian(bytes_, f.at[m_], f.width.bytes[m_]); }
    // A field of the layout by name, of the width the caller reads it as.
    const Field& field(const char* name, std::optional<Width> width) const {
        // The first field with both the name and the width wins, so names must be unique within a
        // layout. The width is compared on both machines, which shows a wrong accessor even where
        // the sizes happen to agree on the machine being read.
        for (size_t i = 0; i < layout_.count; ++i) {
            const Field& f = layout_.fields[i];
            if (std::strcmp(f.name, name) == 0 &&
                (!width || (f.width.bytes[0] == width->bytes[0] && f.width.bytes[1] == width->bytes[1])))
                return f;
        }
        // A logic_error and not a PeError: the mistake is in a name or accessor used in this code,
        // not in the module being read.
        throw std::logic_error(std::string("no field ") + name + " of that width in " + layout_.name);
    }

    // m_ and layout_ must stay declared before bytes_. Members are initialised in declaration
    // order, and the read that fills bytes_ calls size(), which uses both.
    size_t m_;
    // Only a reference is held, so the layout must outlive the record; the constants above do.
    const Layout& layout_;
    std::vector<uint8_t> bytes_;
};

class Reader {
  public:
    Reader(const ImageView& view, Machine machine)
        : view_(view), machine_(machine), pointer_size_(kPtr.bytes[static_cast<size_t>(machine)]) {}

    // The pointer at va, of the machine's size.
    uint64_t pointer_at(uint64_t va, const std::string& what) const {
        // A 4-byte pointer comes back widened with zeros to 64 bits, so callers handle both
        // machines alike.
        return little_endian(view_.read(va, pointer_size_, what), 0, pointer_size_);
    }
    uint32_t pointer_size() const { return pointer_size_; }

    Record record(uint64_t va, const Layout& layout, const std::string& what) const {
        return Record(view_, va, layout, machine_, what);
    }

    // Reads one gauge from its header down. what gives the gauge's place in the Linkage table and
    // is used until the name is known; later messages use the name.
    ReadGauge gauge(uint64_t va, const std::string& what) {
        Record h = record(va, kGaugeHeader, what + " header");
        ReadGauge g;
        g.va              = va;
        g.version         = h.u32("gauge_header_version");
        g.name            = view_.text(h.pointer("gauge_name"), kMaxNameLength, what + " name");
        std::string label = "gauge " + g.name;
        for (size_t i = 0; i < 7; ++i)
            g.routines[i] = h.pointer(kRoutines[i]);
        g.width    = h.u32("size_x_mm");
        g.callback = h.pointer("gauge_callback");
        h.add_stray(g.stray);
        g.records.push_back({"header", va, h.size()});

        // elements_list leads to a list of pointers, not to an element, and only its first entry
        // is followed, as the root of the tree.
        uint64_t root = pointer_at(h.pointer("elements_list"), label + " elements_list");
        // Starts the check for repeated elements afresh, so two gauges may share an element but
        // one gauge may not reach it twice.
        seen_.clear();
        element(g, root, "1", 0);
        mouse(g, h.pointer("mouse_rect"), label);
        return g;
    }

  private:
    // Reads one element and then its children. Elements are stored parent first, in tree order,
    // and path gives the position: "1" is the root and "1.2" its second child.
    void element(ReadGauge& g, uint64_t va, const std::string& path, size_t depth) {
        std::string what = "gauge " + g.name + " element " + path;
        if (depth > kMaxDepth) throw PeError(what + ": the tree is deeper than " + std::to_string(kMaxDepth));
        // Stops a cycle as well as an element listed under two parents, so the recursion comes to
        // an end even on a damaged tree.
        if (!seen_.insert(va).second)
            throw PeError(what + ": the element at " + hex(va) + " is reached twice");
        if (seen_.size() > kMaxElements)
            throw PeError("gauge " + g.name + ": more than " + std::to_string(kMaxElements) + " elements");

        Record header = record(va, kElementHeader, what);
        ReadElement e;
        e.path          = path;
        e.va            = va;
        e.kind          = header.i32("element_type");
        uint32_t size   = header.size();
        // Reads the same address again with the longer layout of the kind, and as a side effect
        // sets size, so that the record noted below covers the whole element: on i686 an icon goes
        // from 60 bytes to 140.
        auto whole_kind = [&](const Layout& layout) {
            Record r = record(va, layout, what);
            size     = r.size();
            return r;
        };
        switch (e.kind) {
        case kKindStaticImage:
            fill(e, whole_kind(kStaticImage));
            break;
        case kKindString:
            string(g, e, whole_kind(kString), what);
            break;
        case kKindIcon:
            icon(e, whole_kind(kIcon));
            break;
        case kKindMovingImage:
            drum(e, whole_kind(kMovingImage));
            break;
        default:
            // Only the header's fields can be tested for stray bytes here, and size stays that of
            // the header.
            fill(e, header);
            break;
        }
        // A string element's highlight list is already in g.records by now, as string() ran first;
        // the failure list and the child list come after the element.
        g.records.push_back({"element " + path, va, size});
        if (uint64_t list = header.pointer("failure_systems")) {
            e.has_failures = true;
            failures(g, e, list, what);
        }
        // This stores a copy, so it must come after everything that changes e, failures()
        // included, and before the recursion to keep parents ahead of their children.
        g.elements.push_back(e);

        // Despite its name, next_element points to a null-terminated array of pointers to the
        // children. Zero means a leaf, for which no child list is noted.
        uint64_t children = header.pointer("next_element");
        if (children == 0) return;
        std::vector<uint64_t> listed;
        for (size_t i = 0;; ++i) {
            if (i == kMaxChildren)
                throw PeError(what + ": the child list has no end within " + std::to_string(kMaxChildren));
            uint64_t child = pointer_at(children + pointer_size_ * i, what + " next_element");
            if (child == 0) break;
            listed.push_back(child);
        }
        // The closing null is part of the size: three children on x86-64 give 4 * 8 = 32 bytes,
        // and a list holding only the null gives 8.
        g.records.push_back({"child list of element " + path, children,
                             static_cast<uint32_t>((listed.size() + 1) * pointer_size_)});
        for (size_t i = 0; i < listed.size(); ++i)
            element(g, listed[i], path + "." + std::to_string(i + 1), depth + 1);
    }

    // The part common to all kinds. It must be given the longest record read for the element,
    // because add_stray tests that record's whole layout, and it runs once per element so that no
    // stray field is named twice.
    static void fill(ReadElement& e, const Record& r) {
        e.bitmap       = r.i32("resource_id");
        e.x            = r.i32("position.x");
        e.y            = r.i32("position.y");
        e.gauge_header = r.pointer("gauge_header");
        e.flags        = r.u32("image_flags");
        r.add_stray(e.stray);
    }

    void string(ReadGauge& g, ReadElement& e, const Record& r, const std::string& what) {
        fill(e, r);
        e.sources[0]              = r.i32("source_var[0].id");
        e.sources[1]              = r.i32("source_var[1].id");
        e.sources[2]              = r.i32("source_var[2].id");
        e.box_width               = r.i32("img_size.x");
        e.box_height              = r.i32("img_size.y");
        e.foreground              = r.u32("fg_color");
        e.background              = r.u32("bg_color");
        e.highlight               = r.u32("hilite_color");
        e.weight                  = r.i32("font_weight");
        e.charset                 = static_cast<int32_t>(r.u8("font_charset"));
        e.characters              = static_cast<int32_t>(r.u16("max_string_length"));
        e.char_height             = r.i32("char_height");
        e.callback                = r.pointer("update_cb");
        std::vector<uint8_t> font = r.bytes("font_name");
        // Takes the characters up to the first NUL and then tests the rest of the buffer: for
        // "Arial" the NUL is at 5 and bytes 5 to 31 must be zero, or a single stray entry is
        // added. With no NUL in the 32 bytes, all of them go into font and font_terminated is not
        // set.
        for (uint32_t i = 0; i < kFontNameSize; ++i) {
            if (font[i] == 0) {
                e.font_terminated = true;
                for (uint32_t j = i; j < kFontNameSize; ++j)
                    if (font[j] != 0) {
                        e.stray.push_back("font_name after its NUL");
                        break;
                    }
                break;
            }
            e.font.push_back(static_cast<char>(font[i]));
        }
        uint64_t seq = r.pointer("seq");
        if (seq == 0) return;
        // Tells a list that holds only its end entry from no list at all; both leave highlights
        // empty.
        e.has_highlights = true;
        list(g, seq, kHighlight, "highlight list of element " + e.path, what + " highlight list",
             [&](const Record& h) {
                 ReadHighlight read{h.i32("seq_id"), h.i32("sel_str"), h.i32("sel_end")};
                 // An id of 0 ends the list. The end entry is not stored, but values in its other
                 // fields are noted as stray.
                 if (read.id != 0) {
                     e.highlights.push_back(read);
                     return false;
                 }
                 if (read.first != 0 || read.last != 0) e.stray.push_back("highlight list terminator");
                 return true;
             });
    }

    // Reads a list of records up to the one that entry (given each record in
    // turn) calls its end, and notes the whole list, its end included, as a
    // record the host may write.
    template <typename Entry>
    void list(ReadGauge& g, uint64_t va, const Layout& layout, const std::string& name,
              const std::string& what, Entry entry) {
        const uint32_t size = layout.size[static_cast<size_t>(machine_)];
        for (size_t i = 0; i < kMaxListEntries; ++i)
            if (entry(record(va + uint64_t{size} * i, layout, what))) {
                // i is the index of the end entry, so i + 1 entries are covered: two failures and
                // their end on i686 make 3 * 12 = 36 bytes.
                g.records.push_back({name, va, static_cast<uint32_t>((i + 1) * size)});
                return;
            }
        throw PeError(what + " has no end within " + std::to_string(kMaxListEntries) + " entries");
    }

    static void icon(ReadElement& e, const Record& r) {
        fill(e, r);
        e.sources[0]  = r.i32("source_var.id");
        e.switch_type = r.i32("switch_type");
        e.pictures    = r.i32("num_icons");
        e.callback    = r.pointer("update_cb");
    }

    static void drum(ReadElement& e, const Record& r) {
        fill(e, r);
        // The y side goes into sources[0] and callback, the members the other kinds use too, and
        // the x side into x_source and x_callback.
        e.sources[0] = r.i32("source_var_y.id");
        e.x_source   = r.i32("source_var_x.id");
        e.min_x      = r.f64("min_x");
        e.max_x      = r.f64("max_x");
        e.min_y      = r.f64("min_y");
        e.max_y      = r.f64("max_y");
        e.callback   = r.pointer("update_y_cb");
        e.x_callback = r.pointer("update_x_cb");
    }

    void failures(ReadGauge& g, ReadElement& e, uint64_t va, const std::string& what) {
        list(g, va, kFailure, "failure list of element " + e.path, what + " failure list",
             [&](const Record& r) {
                 ReadFailure f{r.i32("key"), r.i32("action"), r.pointer("reserved")};
                 // Only key decides the end. An entry with key 0 but a nonzero action or reserved
                 // still ends the list and is noted as stray.
                 if (f.key != 0) {
                     e.failures.push_back(f);
                     return false;
                 }
                 if (f.action != 0 || f.reserved != 0) e.stray.push_back("failure list terminator");
                 return true;
             });
    }

    void mouse(ReadGauge& g, uint64_t va, const std::string& label) {
        // A gauge without a mouse list gets no mouse entries and no record for the list.
        if (va == 0) return;
        list(g, va, kMouseRect, "mouse list", label + " mouse list", [&](const Record& r) {
            ReadMouseRect m;
            m.type = r.i32("rect_type");
            for (size_t k = 0; k < 4; ++k)
                m.box[k] = r.i32(kMouseBox[k]);
            m.cursor   = r.i32("cursor");
            m.help_id  = r.u32("help_id");
            m.flags    = r.u32("mouse_flags");
            m.event    = r.u32("event_id");
            m.function = r.pointer("mouse_function");
            m.api_data = r.pointer("api_data");
            g.mouse.push_back(m);
            // Unlike the failure and highlight lists, the entry is stored before the end test, so
            // the end entry of type 0 is the last item in g.mouse and its other fields can be
            // compared too.
            return m.type == 0;
        });
    }

    const ImageView& view_;
    Machine machine_;
    uint32_t pointer_size_;
    std::set<uint64_t> seen_;
};

// Finds an export by its exact name and turns its RVA into the virtual address the Reader works
// with. A missing export is an error, because both tables are needed.
uint64_t export_va(const ImageView& view, const PeImage& image, const char* name) {
    for (const Export& e : image.exports)
        if (e.name == name) return view.va_of(e.rva);
    throw PeError(std::string("no export ") + name);
}

} // namespace

Machine machine_of(const PeImage& image) {
    // The machine number and the optional header format must agree; an AMD64 machine number with a
    // PE32 header is refused, as the offsets to use would be in doubt.
    if (image.machine == kMachineI386 && !image.pe32_plus) return Machine::I686;
    if (image.machine == kMachineAmd64 && image.pe32_plus) return Machine::X86_64;
    throw PeError("machine " + hex(image.machine) + " with a " + (image.pe32_plus ? "PE32+" : "PE32") +
                  " optional header is neither i686 (0x14c, PE32) nor x86-64 (0x8664, PE32+)");
}

const char* machine_name(Machine machine) {
    return machine == Machine::I686 ? "i686" : "x86-64";
}

// Reads the whole module or throws; no partly read result is returned.
ReadModule read_gauge_module(const ImageView& view, const PeImage& image) {
    ReadModule m;
    m.machine = machine_of(image);
    Reader reader(view, m.machine);
    uint64_t linkage = export_va(view, image, "Linkage");
    Record l         = reader.record(linkage, kLinkage, "Linkage");
    m.id             = l.u32("ModuleID");
    m.init           = l.pointer("ModuleInit");
    m.deinit         = l.pointer("ModuleDeinit");
    m.flags          = l.u32("ModuleFlags");
    m.priority       = l.u32("ModulePriority");
    m.version        = l.u32("ModuleVersion");

    uint64_t imports     = export_va(view, image, "ImportTable");
    Record t             = reader.record(imports, kImportTable, "ImportTable");
    m.import_ids[0]      = t.u32("first fnID");
    m.import_pointers[0] = t.pointer("first fnptr");
    m.import_ids[1]      = t.u32("second fnID");
    m.import_pointers[1] = t.pointer("second fnptr");
    // Noted apart from the gauges' own records, since the import table belongs to the module as a
    // whole.
    m.import_table       = {"record", imports, t.size()};

    // The table starts right after the Linkage record, so the third gauge pointer is at 24 + 2 * 4
    // = 32 bytes from Linkage on i686 and at 32 + 2 * 8 = 48 on x86-64.
    uint64_t gauges = linkage + l.size();
    for (size_t i = 0;; ++i) {
        if (i == kMaxGauges)
            throw PeError("Linkage: the gauge table has no end within " + std::to_string(kMaxGauges));
        std::string what = "Linkage gauge " + std::to_string(i + 1);
        uint64_t header  = reader.pointer_at(gauges + uint64_t{reader.pointer_size()} * i, what);
        // A null first entry is accepted and gives a module with no gauges.
        if (header == 0) break;
        m.gauges.push_back(reader.gauge(header, what));
    }
    return m;
}

} // namespace pecheck
