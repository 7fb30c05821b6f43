#include "gauge_reader.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <stdexcept>

namespace pecheck {

namespace {

// Whether the module fills a field, or leaves it zero for the host.
enum class Role { Set, Zero };

struct Field {
    uint32_t offset, size;
    const char* name;
    Role role;
};

constexpr Role S = Role::Set;
constexpr Role Z = Role::Zero;

// The host's records on i686, packed to 4 bytes.
constexpr uint32_t kLinkageSize     = 24;
constexpr uint32_t kLinkageGauges   = 24;
constexpr uint32_t kImportTableSize = 16;

constexpr uint32_t kGaugeHeaderSize = 252;
const Field kGaugeHeader[]          = {
             {0, 4, "gauge_header_version", S},
             {4, 4, "gauge_name", S},
             {8, 4, "elements_list", S},
             {12, 4, "query_routine", S},
             {16, 4, "install_routine", S},
             {20, 4, "initialize_routine", S},
             {24, 4, "update_routine", S},
             {28, 4, "generate_routine", S},
             {32, 4, "draw_routine", S},
             {36, 4, "kill_routine", S},
             {40, 4, "reserved1", Z},
             {44, 4, "size_x_mm", S},
             {48, 4, "size_y_mm", Z},
             {52, 4, "x_adjust", Z},
             {56, 4, "y_adjust", Z},
             {60, 4, "reserved2", Z},
             {64, 4, "reserved3", Z},
             {68, 8, "position", Z},
             {76, 4, "reserved4", Z},
             {80, 4, "mouse_rect", S},
             {84, 4, "gauge_callback", S},
             {88, 4, "user_data", Z},
             {92, 4, "parameters", Z},
             {96, 4, "usage", Z},
             {100, 4, "reserved5", Z},
             {104, 4, "reserved6", Z},
             {108, 8, "size", Z},
             {116, 80, "user_area", Z},
             {196, 4, "flags", Z},
             {200, 4, "reserved7", Z},
             {204, 16, "guid", Z},
             {220, 4, "key_id", Z},
             {224, 4, "serialize_size_callback", Z},
             {228, 4, "serialize_callback", Z},
             {232, 4, "deserialize_callback", Z},
             {236, 4, "event_size_callback", Z},
             {240, 4, "process_event_callback", Z},
             {244, 8, "original_position", Z},
};
const char* const kRoutines[] = {"query_routine",  "install_routine",  "initialize_routine",
                                 "update_routine", "generate_routine", "draw_routine",
                                 "kill_routine"};

constexpr uint32_t kElementHeaderSize = 60;
#define ELEMENT_HEADER_FIELDS                                                                                \
    {0, 4, "element_type", S}, {4, 4, "resource_id", S}, {8, 4, "position.x", S}, {12, 4, "position.y", S},  \
        {16, 8, "previous_position", Z}, {24, 8, "ofs", Z}, {32, 4, "gauge_header", S},                      \
        {36, 4, "previous_element", Z}, {40, 4, "next_element", S}, {44, 4, "failure_systems", S},           \
        {48, 4, "image_flags", S}, {52, 4, "aircraft_special_instrumentation", Z}, {                         \
        56, 4, "reserved", Z                                                                                 \
    }

const Field kElementHeader[] = {ELEMENT_HEADER_FIELDS};

constexpr int32_t kKindStaticImage = 0;
constexpr int32_t kKindString      = 2;
constexpr int32_t kKindIcon        = 4;
constexpr int32_t kKindMovingImage = 5;

constexpr uint32_t kStaticImageSize = 96;
const Field kStaticImage[]          = {
             ELEMENT_HEADER_FIELDS, {60, 16, "image_data", Z}, {76, 4, "save_buffer", Z}, {80, 4, "hdc", Z},
             {84, 4, "hbmp", Z},    {88, 4, "reserved1", Z},   {92, 4, "reserved2", Z},
};

// A MODULE_VAR: the module fills the token, the host the rest.
#define MODULE_VAR_FIELDS(at, name)                                                                          \
    {at, 4, name ".id", S}, {                                                                                \
        at + 4, 24, name " (beyond id)", Z                                                                   \
    }

constexpr uint32_t kStringSize = 324;
const Field kString[]          = {
             ELEMENT_HEADER_FIELDS,
             MODULE_VAR_FIELDS(60, "source_var[0]"),
             MODULE_VAR_FIELDS(88, "source_var[1]"),
             MODULE_VAR_FIELDS(116, "source_var[2]"),
             {144, 24, "save_var", Z},
             {168, 12, "source_var_cb", Z},
             {180, 4, "source_fn", Z},
             {184, 4, "string", Z},
             {188, 4, "string_old", Z},
             {192, 4, "img_size.x", S},
             {196, 4, "img_size.y", S},
             {200, 4, "string_data", Z},
             {204, 4, "save_buffer", Z},
             {208, 4, "fg_color", S},
             {212, 4, "bg_color", S},
             {216, 4, "hilite_color", S},
             {220, 4, "hdc", Z},
             {224, 4, "hfont", Z},
             {228, 4, "reserved1", Z},
             {232, 4, "hbmp", Z},
             {236, 4, "reserved2", Z},
             {240, 4, "hbrush", Z},
             {244, 4, "reserved3", Z},
             {248, 32, "font_name", S},
             {280, 4, "font_weight", S},
             {284, 1, "font_charset", S},
             {285, 3, "font_charset padding", Z},
             {288, 4, "draw_text_flags", Z},
             {292, 2, "max_string_length", S},
             {294, 2, "char_width", Z},
             {296, 2, "sel_str", Z},
             {298, 2, "sel_end", Z},
             {300, 4, "seq", S},
             {304, 4, "save_global_seq", Z},
             {308, 4, "char_height", S},
             {312, 4, "update_cb", S},
             {316, 4, "use_user_color", Z},
             {320, 4, "user_color", Z},
};
constexpr uint32_t kFontNameSize = 32;

constexpr uint32_t kIconSize = 140;
const Field kIcon[]          = {
             ELEMENT_HEADER_FIELDS,       MODULE_VAR_FIELDS(60, "source_var"),
             {88, 4, "source_var_cb", Z}, {92, 4, "switch_type", S},
             {96, 4, "switch_count", Z},  {100, 8, "scale", Z},
             {108, 4, "offset", Z},       {112, 4, "num_icons", S},
             {116, 4, "cur_icon", Z},     {120, 4, "dst_icon", Z},
             {124, 4, "picon_data", Z},   {128, 4, "save_buffer", Z},
             {132, 4, "update_cb", S},    {136, 4, "reserved1", Z},
};

constexpr uint32_t kMovingImageSize = 268;
const Field kMovingImage[]          = {
             ELEMENT_HEADER_FIELDS,
             MODULE_VAR_FIELDS(60, "source_var_x"),
             {88, 4, "source_var_x_cb", Z},
             {92, 8, "min_x", S},
             {100, 8, "max_x", S},
             {108, 4, "lag_x", Z},
             MODULE_VAR_FIELDS(112, "source_var_y"),
             {140, 4, "source_var_y_cb", Z},
             {144, 8, "min_y", S},
             {152, 8, "max_y", S},
             {160, 4, "lag_y", Z},
             {164, 8, "scale_x", Z},
             {172, 8, "scale_y", Z},
             {180, 8, "offset_x", Z},
             {188, 8, "offset_y", Z},
             {196, 8, "save_position", Z},
             {204, 16, "image_data", Z},
             {220, 16, "local_mask_data", Z},
             {236, 4, "mask_data", Z},
             {240, 4, "save_buffer", Z},
             {244, 4, "update_x_cb", S},
             {248, 4, "update_y_cb", S},
             {252, 8, "previous_x", Z},
             {260, 8, "previous_y", Z},
};

#undef ELEMENT_HEADER_FIELDS
#undef MODULE_VAR_FIELDS

// FAILURE_RECORD, SEQ_REC and MOUSERECT: every field is the module's.
constexpr uint32_t kFailureSize   = 12;
constexpr uint32_t kHighlightSize = 12;
constexpr uint32_t kMouseRectSize = 44;
constexpr uint32_t kMouseBox      = 4;
constexpr uint32_t kMouseCursor   = 20;
constexpr uint32_t kMouseHelp     = 24;
constexpr uint32_t kMouseFlags    = 28;
constexpr uint32_t kMouseEvent    = 32;
constexpr uint32_t kMouseFunction = 36;
constexpr uint32_t kMouseApiData  = 40;

// Bounds far above any real module, so that a damaged file stops the walk.
constexpr size_t kMaxGauges      = 64;
constexpr size_t kMaxElements    = 256;
constexpr size_t kMaxChildren    = 64;
constexpr size_t kMaxDepth       = 32;
constexpr size_t kMaxListEntries = 256;
constexpr size_t kMaxNameLength  = 256;

std::string hex(uint64_t value) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(value));
    return buf;
}

uint32_t le32(const std::vector<uint8_t>& b, uint32_t at) {
    return static_cast<uint32_t>(b.at(at)) | static_cast<uint32_t>(b.at(at + 1)) << 8 |
           static_cast<uint32_t>(b.at(at + 2)) << 16 | static_cast<uint32_t>(b.at(at + 3)) << 24;
}

// A record's bytes read through its layout, by field name.
class Record {
  public:
    template <size_t N>
    Record(const ImageView& view, uint32_t va, uint32_t size, const Field (&fields)[N],
           const std::string& what)
        : bytes_(view.read(va, size, what)), fields_(fields), count_(N) {}

    uint32_t u32(const char* name) const { return le32(bytes_, field(name, 4).offset); }
    int32_t i32(const char* name) const { return static_cast<int32_t>(u32(name)); }
    uint32_t u16(const char* name) const {
        uint32_t at = field(name, 2).offset;
        return static_cast<uint32_t>(bytes_.at(at) | bytes_.at(at + 1) << 8);
    }
    uint32_t u8(const char* name) const { return bytes_.at(field(name, 1).offset); }
    double f64(const char* name) const {
        uint32_t at   = field(name, 8).offset;
        uint64_t bits = le32(bytes_, at) | static_cast<uint64_t>(le32(bytes_, at + 4)) << 32;
        double v      = 0;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    std::vector<uint8_t> bytes(const char* name) const {
        const Field& f = field(name, 0);
        return std::vector<uint8_t>(bytes_.begin() + f.offset, bytes_.begin() + f.offset + f.size);
    }
    // The fields left to the host that hold something.
    void add_stray(std::vector<std::string>& stray) const {
        for (size_t i = 0; i < count_; ++i) {
            const Field& f = fields_[i];
            if (f.role != Role::Zero) continue;
            for (uint32_t b = 0; b < f.size; ++b)
                if (bytes_.at(f.offset + b) != 0) {
                    stray.push_back(f.name);
                    break;
                }
        }
    }

  private:
    // size 0: any size.
    const Field& field(const char* name, uint32_t size) const {
        for (size_t i = 0; i < count_; ++i)
            if (std::strcmp(fields_[i].name, name) == 0 && (size == 0 || fields_[i].size == size))
                return fields_[i];
        throw std::logic_error(std::string("no field ") + name + " of that size in the layout");
    }

    std::vector<uint8_t> bytes_;
    const Field* fields_;
    size_t count_;
};

class Reader {
  public:
    explicit Reader(const ImageView& view) : view_(view) {}

    ReadGauge gauge(uint32_t va, const std::string& what) {
        Record h(view_, va, kGaugeHeaderSize, kGaugeHeader, what + " header");
        ReadGauge g;
        g.va              = va;
        g.version         = h.u32("gauge_header_version");
        g.name            = view_.text(h.u32("gauge_name"), kMaxNameLength, what + " name");
        std::string label = "gauge " + g.name;
        for (size_t i = 0; i < 7; ++i)
            g.routines[i] = h.u32(kRoutines[i]);
        g.width    = h.u32("size_x_mm");
        g.callback = h.u32("gauge_callback");
        h.add_stray(g.stray);

        uint32_t root = le32(view_.read(h.u32("elements_list"), 4, label + " elements_list"), 0);
        seen_.clear();
        element(g, root, "1", 0);
        mouse(g, h.u32("mouse_rect"), label);
        return g;
    }

  private:
    void element(ReadGauge& g, uint32_t va, const std::string& path, size_t depth) {
        std::string what = "gauge " + g.name + " element " + path;
        if (depth > kMaxDepth) throw PeError(what + ": the tree is deeper than " + std::to_string(kMaxDepth));
        if (!seen_.insert(va).second)
            throw PeError(what + ": the element at " + hex(va) + " is reached twice");
        if (seen_.size() > kMaxElements)
            throw PeError("gauge " + g.name + ": more than " + std::to_string(kMaxElements) + " elements");

        Record header(view_, va, kElementHeaderSize, kElementHeader, what);
        ReadElement e;
        e.path = path;
        e.va   = va;
        e.kind = header.i32("element_type");
        switch (e.kind) {
        case kKindStaticImage:
            fill(e, Record(view_, va, kStaticImageSize, kStaticImage, what));
            break;
        case kKindString:
            string(e, Record(view_, va, kStringSize, kString, what), what);
            break;
        case kKindIcon:
            icon(e, Record(view_, va, kIconSize, kIcon, what));
            break;
        case kKindMovingImage:
            drum(e, Record(view_, va, kMovingImageSize, kMovingImage, what));
            break;
        default:
            fill(e, header);
            break;
        }
        if (uint32_t list = header.u32("failure_systems")) {
            e.has_failures = true;
            failures(e, list, what);
        }
        g.elements.push_back(e);

        uint32_t children = header.u32("next_element");
        if (children == 0) return;
        for (size_t i = 0;; ++i) {
            if (i == kMaxChildren)
                throw PeError(what + ": the child list has no end within " + std::to_string(kMaxChildren));
            uint32_t child =
                le32(view_.read(static_cast<uint32_t>(children + 4 * i), 4, what + " next_element"), 0);
            if (child == 0) break;
            element(g, child, path + "." + std::to_string(i + 1), depth + 1);
        }
    }

    static void fill(ReadElement& e, const Record& r) {
        e.bitmap       = r.i32("resource_id");
        e.x            = r.i32("position.x");
        e.y            = r.i32("position.y");
        e.gauge_header = r.u32("gauge_header");
        e.flags        = r.u32("image_flags");
        r.add_stray(e.stray);
    }

    void string(ReadElement& e, const Record& r, const std::string& what) {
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
        e.callback                = r.u32("update_cb");
        std::vector<uint8_t> font = r.bytes("font_name");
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
        if (uint32_t seq = r.u32("seq")) {
            e.has_highlights = true;
            for (size_t i = 0;; ++i) {
                if (i == kMaxListEntries) throw PeError(what + ": the highlight list has no end");
                std::vector<uint8_t> b = view_.read(static_cast<uint32_t>(seq + kHighlightSize * i),
                                                    kHighlightSize, what + " highlight list");
                ReadHighlight h{static_cast<int32_t>(le32(b, 0)), static_cast<int32_t>(le32(b, 4)),
                                static_cast<int32_t>(le32(b, 8))};
                if (h.id == 0) {
                    if (h.first != 0 || h.last != 0) e.stray.push_back("highlight list terminator");
                    break;
                }
                e.highlights.push_back(h);
            }
        }
    }

    static void icon(ReadElement& e, const Record& r) {
        fill(e, r);
        e.sources[0]  = r.i32("source_var.id");
        e.switch_type = r.i32("switch_type");
        e.pictures    = r.i32("num_icons");
        e.callback    = r.u32("update_cb");
    }

    static void drum(ReadElement& e, const Record& r) {
        fill(e, r);
        e.sources[0] = r.i32("source_var_y.id");
        e.x_source   = r.i32("source_var_x.id");
        e.min_x      = r.f64("min_x");
        e.max_x      = r.f64("max_x");
        e.min_y      = r.f64("min_y");
        e.max_y      = r.f64("max_y");
        e.callback   = r.u32("update_y_cb");
        e.x_callback = r.u32("update_x_cb");
    }

    void failures(ReadElement& e, uint32_t list, const std::string& what) {
        for (size_t i = 0;; ++i) {
            if (i == kMaxListEntries) throw PeError(what + ": the failure list has no end");
            std::vector<uint8_t> b = view_.read(static_cast<uint32_t>(list + kFailureSize * i), kFailureSize,
                                                what + " failure list");
            ReadFailure f{static_cast<int32_t>(le32(b, 0)), static_cast<int32_t>(le32(b, 4)), le32(b, 8)};
            if (f.key == 0) {
                if (f.action != 0 || f.reserved != 0) e.stray.push_back("failure list terminator");
                return;
            }
            e.failures.push_back(f);
        }
    }

    void mouse(ReadGauge& g, uint32_t list, const std::string& label) {
        if (list == 0) return;
        for (size_t i = 0;; ++i) {
            if (i == kMaxListEntries) throw PeError(label + ": the mouse list has no end-of-list entry");
            std::vector<uint8_t> b = view_.read(static_cast<uint32_t>(list + kMouseRectSize * i),
                                                kMouseRectSize, label + " mouse list");
            ReadMouseRect m;
            m.type = static_cast<int32_t>(le32(b, 0));
            for (uint32_t k = 0; k < 4; ++k)
                m.box[k] = static_cast<int32_t>(le32(b, kMouseBox + 4 * k));
            m.cursor   = static_cast<int32_t>(le32(b, kMouseCursor));
            m.help_id  = le32(b, kMouseHelp);
            m.flags    = le32(b, kMouseFlags);
            m.event    = le32(b, kMouseEvent);
            m.function = le32(b, kMouseFunction);
            m.api_data = le32(b, kMouseApiData);
            g.mouse.push_back(m);
            if (m.type == 0) return;
        }
    }

    const ImageView& view_;
    std::set<uint32_t> seen_;
};

uint32_t export_va(const ImageView& view, const PeImage& image, const char* name) {
    for (const Export& e : image.exports)
        if (e.name == name) return view.va_of(e.rva);
    throw PeError(std::string("no export ") + name);
}

} // namespace

ReadModule read_gauge_module(const ImageView& view, const PeImage& image) {
    uint32_t linkage       = export_va(view, image, "Linkage");
    std::vector<uint8_t> l = view.read(linkage, kLinkageSize, "Linkage");
    ReadModule m;
    m.id       = le32(l, 0);
    m.init     = le32(l, 4);
    m.deinit   = le32(l, 8);
    m.flags    = le32(l, 12);
    m.priority = le32(l, 16);
    m.version  = le32(l, 20);
    std::vector<uint8_t> imports =
        view.read(export_va(view, image, "ImportTable"), kImportTableSize, "ImportTable");
    for (uint32_t i = 0; i < 4; ++i)
        m.import_words[i] = le32(imports, 4 * i);

    Reader reader(view);
    for (size_t i = 0;; ++i) {
        if (i == kMaxGauges)
            throw PeError("Linkage: the gauge table has no end within " + std::to_string(kMaxGauges));
        std::string what = "Linkage gauge " + std::to_string(i + 1);
        uint32_t header =
            le32(view.read(static_cast<uint32_t>(linkage + kLinkageGauges + 4 * i), 4, what), 0);
        if (header == 0) break;
        m.gauges.push_back(reader.gauge(header, what));
    }
    return m;
}

} // namespace pecheck
