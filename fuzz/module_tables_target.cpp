// avistack_fuzz_module_tables: the module's tables as hostile input. At the
// start the real module's gauge table and everything it reaches (headers,
// names, element trees, child, failure, highlight and mouse lists) are copied
// into one buffer, with every pointer rewritten to the copy; that buffer is
// the image the check sees, and its routines point into a small read-only
// stretch beside it. Each input is a list of edits to a fresh copy: pointers
// aimed at other records, at null, at read-only or unmapped memory, at odd
// addresses, and bytes and small words written anywhere. The check must
// refuse what it cannot vouch for; whatever it passes, the host's walks
// (the gauge table, the element trees in the host's order, the failure and
// highlight lists, the mouse lists) must cover without a fault, with ASan and
// UBSan watching.
#include "sim/host/gauge_face.h"
#include "sim/host/module_loader.h"
#include "sim/host/module_tables.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Larger than the real module's tables (about 40 KiB).
constexpr size_t kArenaBytes = 256 * 1024;
constexpr size_t kEditBytes  = 5;
// Routines are never called here; they point into this.
alignas(16) const unsigned char kCode[64] = {};

[[noreturn]] void stop(const std::string& message) {
    std::fprintf(stderr, "avistack_fuzz_module_tables: %s\n", message.c_str());
    std::abort();
}

// One pointer field of the copy: where it lies and what it pointed at.
struct PointerSlot {
    size_t at     = 0;
    size_t target = 0;
};

class Arena {
  public:
    Arena() : memory_(new std::max_align_t[kArenaBytes / sizeof(std::max_align_t)]) {
        std::memset(base(), 0, kArenaBytes);
    }
    unsigned char* base() { return reinterpret_cast<unsigned char*>(memory_.get()); }

    // Copies count records into the arena; their offset.
    template <typename T> size_t add(const T* records, size_t count) {
        used_              = (used_ + alignof(T) - 1) / alignof(T) * alignof(T);
        const size_t bytes = sizeof(T) * count;
        if (bytes > kArenaBytes - used_) stop("the module's tables do not fit the arena");
        std::memcpy(base() + used_, records, bytes);
        size_t at = used_;
        used_ += bytes;
        return at;
    }
    size_t add_bytes(const void* bytes, size_t count) {
        return add(static_cast<const unsigned char*>(bytes), count);
    }
    template <typename T> T* at(size_t offset) { return reinterpret_cast<T*>(base() + offset); }

    // Aims the pointer field at offset `field` at the record at `target`.
    void point(size_t field, size_t target) {
        void* address = base() + target;
        std::memcpy(base() + field, &address, sizeof address);
        slots_.push_back({field, target});
    }
    // A routine field: at the code stretch when it was set, else null.
    void point_code(size_t field) {
        void* now = nullptr;
        std::memcpy(&now, base() + field, sizeof now);
        const void* code = now != nullptr ? kCode : nullptr;
        std::memcpy(base() + field, &code, sizeof code);
    }
    void clear(size_t field) { std::memset(base() + field, 0, sizeof(void*)); }

    const std::vector<PointerSlot>& slots() const { return slots_; }
    size_t used() const { return used_; }

  private:
    std::unique_ptr<std::max_align_t[]> memory_;
    size_t used_ = 0;
    std::vector<PointerSlot> slots_;
};

template <typename T, typename Ends> size_t list_length(const T* first, Ends ends) {
    size_t n = 0;
    while (!ends(first[n]))
        ++n;
    return n + 1;
}

#define FIELD(offset, type, field) ((offset) + offsetof(type, field))

size_t copy_element(Arena& arena, const ELEMENT_HEADER* e);

size_t copy_children(Arena& arena, ELEMENT_HEADER* const* children) {
    const size_t count = list_length(children, [](ELEMENT_HEADER* const& c) { return c == nullptr; });
    const size_t list  = arena.add(children, count);
    for (size_t i = 0; i + 1 < count; ++i)
        arena.point(list + i * sizeof(ELEMENT_HEADER*), copy_element(arena, children[i]));
    return list;
}

size_t copy_element(Arena& arena, const ELEMENT_HEADER* e) {
    size_t at = 0;
    switch (e->element_type) {
    case ELEMENT_TYPE_STRING: {
        at = arena.add(reinterpret_cast<const ELEMENT_STRING*>(e), 1);
        arena.point_code(FIELD(at, ELEMENT_STRING, update_cb));
        for (size_t i = 0; i < STRING_SOURCE_COUNT; ++i)
            arena.clear(FIELD(at, ELEMENT_STRING, source_var_cb) + i * sizeof(MODULE_VAR_CALLBACK));
        if (const SEQ_REC* seq = reinterpret_cast<const ELEMENT_STRING*>(e)->seq)
            arena.point(FIELD(at, ELEMENT_STRING, seq),
                        arena.add(seq, list_length(seq, [](const SEQ_REC& r) { return r.seq_id == 0; })));
        break;
    }
    case ELEMENT_TYPE_ICON:
        at = arena.add(reinterpret_cast<const ELEMENT_ICON*>(e), 1);
        arena.point_code(FIELD(at, ELEMENT_ICON, update_cb));
        arena.clear(FIELD(at, ELEMENT_ICON, source_var_cb));
        break;
    case ELEMENT_TYPE_MOVING_IMAGE:
        at = arena.add(reinterpret_cast<const ELEMENT_MOVING_IMAGE*>(e), 1);
        arena.point_code(FIELD(at, ELEMENT_MOVING_IMAGE, update_x_cb));
        arena.point_code(FIELD(at, ELEMENT_MOVING_IMAGE, update_y_cb));
        arena.clear(FIELD(at, ELEMENT_MOVING_IMAGE, source_var_x_cb));
        arena.clear(FIELD(at, ELEMENT_MOVING_IMAGE, source_var_y_cb));
        break;
    default:
        at = arena.add(reinterpret_cast<const ELEMENT_STATIC_IMAGE*>(e), 1);
        break;
    }
    arena.clear(FIELD(at, ELEMENT_HEADER, gauge_header));
    if (e->failure_systems != nullptr)
        arena.point(
            FIELD(at, ELEMENT_HEADER, failure_systems),
            arena.add(e->failure_systems,
                      list_length(e->failure_systems, [](const FAILURE_RECORD& r) { return r.key == 0; })));
    if (e->next_element != nullptr)
        arena.point(FIELD(at, ELEMENT_HEADER, next_element), copy_children(arena, e->next_element));
    return at;
}

size_t copy_gauge(Arena& arena, const GAUGEHDR* g) {
    const size_t at = arena.add(g, 1);
    arena.point(FIELD(at, GAUGEHDR, gauge_name),
                arena.add_bytes(g->gauge_name, std::strlen(g->gauge_name) + 1));
    const size_t root = arena.add(g->elements_list, 1);
    arena.point(root, copy_element(arena, *g->elements_list));
    arena.point(FIELD(at, GAUGEHDR, elements_list), root);
    for (size_t field : {FIELD(at, GAUGEHDR, query_routine), FIELD(at, GAUGEHDR, install_routine),
                         FIELD(at, GAUGEHDR, initialize_routine), FIELD(at, GAUGEHDR, update_routine),
                         FIELD(at, GAUGEHDR, generate_routine), FIELD(at, GAUGEHDR, draw_routine),
                         FIELD(at, GAUGEHDR, kill_routine), FIELD(at, GAUGEHDR, gauge_callback)})
        arena.point_code(field);
    if (g->mouse_rect != nullptr) {
        const size_t count =
            list_length(g->mouse_rect, [](const MOUSERECT& r) { return r.rect_type == MOUSE_RECT_EOL; });
        const size_t list = arena.add(g->mouse_rect, count);
        for (size_t i = 0; i < count; ++i)
            arena.point_code(list + i * sizeof(MOUSERECT) + offsetof(MOUSERECT, mouse_function));
        arena.point(FIELD(at, GAUGEHDR, mouse_rect), list);
    }
    return at;
}

// The copy as the module left it, and the one each input edits.
Arena* g_work = nullptr;
std::vector<unsigned char> g_pristine;
size_t g_linkage = 0;
sim::ModuleImage g_image;

class SquareFaces : public sim::BitmapSource {
  public:
    const sim::Bitmap* bitmap(int) override { return &face_; }

  private:
    sim::Bitmap face_{200, 200, std::vector<unsigned char>(size_t(200) * 200 * 3)};
};

// What the walks read, kept so that the reads stay.
volatile int g_sink = 0;

// The host's own order of walking a tree (as it flattens it for a placement),
// reading what it reads of each element; the elements it met.
size_t walk_tree(const ELEMENT_HEADER* e, int depth) {
    if (depth > sim::kMaxElementDepth) stop("a tree deeper than the check allows passed it");
    size_t elements = 1;
    if (e->failure_systems != nullptr)
        for (const FAILURE_RECORD* r = e->failure_systems; r->key != 0; ++r)
            g_sink = g_sink ^ r->action;
    if (e->element_type == ELEMENT_TYPE_STRING) {
        auto* s = reinterpret_cast<const ELEMENT_STRING*>(e);
        if (s->seq != nullptr)
            for (const SEQ_REC* q = s->seq; q->seq_id != 0; ++q)
                g_sink = g_sink ^ q->sel_end;
    }
    if (e->next_element != nullptr)
        for (ELEMENT_HEADER* const* c = e->next_element; *c != nullptr; ++c)
            elements += walk_tree(*c, depth + 1);
    return elements;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string error;
    // Kept open: libFuzzer counts coverage in the library for the whole run.
    static std::unique_ptr<sim::Module> module = sim::Module::open(AVISTACK_MODULE_PATH, error);
    if (!module) stop(error);
    g_work                        = new Arena();
    Arena& arena                  = *g_work;
    const GAUGESLINKAGE* original = module->linkage();
    g_linkage                     = arena.add(original, 1);
    arena.point_code(FIELD(g_linkage, GAUGESLINKAGE, ModuleInit));
    arena.point_code(FIELD(g_linkage, GAUGESLINKAGE, ModuleDeinit));
    for (size_t i = 0; original->gauge_header_ptr[i] != nullptr; ++i)
        arena.point(FIELD(g_linkage, GAUGESLINKAGE, gauge_header_ptr) + i * sizeof(GAUGEHDR*),
                    copy_gauge(arena, original->gauge_header_ptr[i]));
    g_pristine.assign(arena.base(), arena.base() + arena.used());
    const auto base = reinterpret_cast<std::uintptr_t>(arena.base());
    const auto code = reinterpret_cast<std::uintptr_t>(kCode);
    g_image = sim::ModuleImage({{base, base + arena.used(), true}, {code, code + sizeof kCode, false}});
    if (!sim::check_module_tables("copy", g_image, arena.at<GAUGESLINKAGE>(g_linkage), error))
        stop("the copy of the real module's tables fails the check: " + error);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Arena& arena = *g_work;
    std::memcpy(arena.base(), g_pristine.data(), g_pristine.size());
    const std::vector<PointerSlot>& slots = arena.slots();
    const size_t used                     = arena.used();
    for (size_t i = 0; i + kEditBytes <= size; i += kEditBytes) {
        const uint8_t* e     = data + i;
        const size_t a       = size_t(e[1]) << 16 | size_t(e[2]) << 8 | e[3];
        const PointerSlot& s = slots[a % slots.size()];
        const void* target   = nullptr;
        switch (e[0] % 6) {
        case 0: // at another record of the copy: lists that meet, trees with cycles
            target = arena.base() + slots[(size_t(e[3]) << 8 | e[4]) % slots.size()].target;
            break;
        case 1: // anywhere in the copy or a little past it, at any alignment
            target = arena.base() + (size_t(e[3]) << 8 | e[4]) * 4 % (used + 64) + e[2] % 8;
            break;
        case 2: // null, the routines' read-only stretch, or nowhere mapped
            target = e[4] % 3 == 0   ? nullptr
                     : e[4] % 3 == 1 ? static_cast<const void*>(kCode + e[3] % sizeof kCode)
                                     : reinterpret_cast<const void*>(std::uintptr_t(e[3]) << 12 | e[4]);
            break;
        case 3: // a byte anywhere
            arena.base()[a % used] = e[4];
            continue;
        default: { // a small word at a word's place: kinds, counts, list ends
            const int32_t word = static_cast<int8_t>(e[4]);
            std::memcpy(arena.base() + a % (used / 4) * 4, &word, sizeof word);
            continue;
        }
        }
        std::memcpy(arena.base() + s.at, &target, sizeof target);
    }
    std::string error;
    const auto* linkage = arena.at<GAUGESLINKAGE>(g_linkage);
    if (!sim::check_module_tables("copy", g_image, linkage, error)) {
        if (error.rfind("module copy: ", 0) != 0) stop("a refusal that does not name the module: " + error);
        return 0;
    }
    SquareFaces faces;
    for (GAUGEHDR* const* g = linkage->gauge_header_ptr; *g != nullptr; ++g) {
        const std::string name = (*g)->gauge_name;
        if (walk_tree(*(*g)->elements_list, 1) > sim::kMaxElementsPerGauge)
            stop("gauge " + name + ": a tree larger than the check allows passed it");
        sim::FaceSize face = sim::face_size(faces, **g);
        size_t areas       = 0;
        sim::walk_mouse_list((*g)->mouse_rect, face, [&](const sim::MouseArea&) { ++areas; });
        if (areas > sim::kMaxMouseRects)
            stop("gauge " + name + ": a mouse list longer than the check allows");
    }
    return 0;
}
