/*
 * Turns the loader's record of where a library lies into a list of memory spans, then walks a
 * module's gauge tables against that list. A record is read only after the image is found to hold
 * it, so a pointer met in one record is tested before it is followed. The image has to be filled
 * by of_library first, since an empty one holds nothing and fails the first check. TableCheck
 * carries the gauge's name and the element's path as it goes down; the first fault writes them
 * into the caller's error string and ends the walk with false.
 */
#include "sim/host/module_tables.h"

#include <algorithm>
#include <cstring>
#include <set>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
#endif

namespace sim {

bool ModuleImage::holds(const void* p, size_t bytes, size_t align, bool writable) const {
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    // An align of 0 or 1 skips the test, which also keeps the remainder from dividing by 0.
    if (p == nullptr || (align > 1 && at % align != 0)) return false;
    // The size is compared with what the span has left after p, not added to p, so a huge size
    // cannot wrap round. In a span from 0x1000 to 0x2000, 16 bytes at 0x1FF0 fit and 17 do not. A
    // record that runs on into a neighbouring span is refused.
    for (const ImageSpan& s : spans_)
        if (at >= s.begin && at < s.end && bytes <= s.end - at) return !writable || s.writable;
    return false;
}

size_t ModuleImage::readable_from(const void* p) const {
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    // The count stops at the end of this span even where another adjoins it. Both forms of
    // of_library leave out memory that is not readable, so that many bytes can be read.
    for (const ImageSpan& s : spans_)
        if (at >= s.begin && at < s.end) return s.end - at;
    return 0;
}

#if defined(_WIN32)
// The sections of the DLL as its headers in memory place them; the loader
// mapped the headers and every section at the image's base.
bool ModuleImage::of_library(void* handle, ModuleImage& image, std::string& error) {
    const auto base = reinterpret_cast<std::uintptr_t>(handle);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(handle);
    // The headers' first page is mapped whatever they say; the PE header lies in it.
    constexpr LONG kFirstPage = 4096;
    // The offset is signed, hence the test against 0. The upper bound keeps the whole of
    // IMAGE_NT_HEADERS in the first page: where that takes 264 bytes, as in a 64-bit build, 3832
    // is the last offset accepted.
    if (dos == nullptr || dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew <= 0 ||
        dos->e_lfanew > kFirstPage - static_cast<LONG>(sizeof(IMAGE_NT_HEADERS))) {
        error = "its image in memory has no DOS header";
        return false;
    }
    const auto* nt =
        reinterpret_cast<const IMAGE_NT_HEADERS*>(base + static_cast<std::uintptr_t>(dos->e_lfanew));
    // Up to the test below only addresses are worked out, from fields within the first page. No
    // section header is read until the section table is known to end within the headers.
    const std::uintptr_t headers_end = base + nt->OptionalHeader.SizeOfHeaders;
    const auto* first                = IMAGE_FIRST_SECTION(nt);
    const std::uintptr_t sections_end =
        reinterpret_cast<std::uintptr_t>(first + nt->FileHeader.NumberOfSections);
    if (nt->Signature != IMAGE_NT_SIGNATURE || sections_end > headers_end ||
        nt->OptionalHeader.SizeOfHeaders > nt->OptionalHeader.SizeOfImage) {
        error = "its image in memory has no whole PE header";
        return false;
    }
    std::vector<ImageSpan> spans;
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
        const IMAGE_SECTION_HEADER& s = first[i];
        // A virtual size of 0 falls back on the raw size; a section with both 0 gets no span.
        const DWORD size              = s.Misc.VirtualSize != 0 ? s.Misc.VirtualSize : s.SizeOfRawData;
        if ((s.Characteristics & IMAGE_SCN_MEM_READ) == 0 || size == 0) continue;
        // The address is tested first so that the unsigned subtraction cannot wrap. In an image of
        // 0x5000 bytes a section at 0x4000 may take 0x1000 at most. One that does not fit is left
        // out, and pointers into it then count as outside the module.
        if (s.VirtualAddress > nt->OptionalHeader.SizeOfImage ||
            size > nt->OptionalHeader.SizeOfImage - s.VirtualAddress)
            continue;
        spans.push_back({base + s.VirtualAddress, base + s.VirtualAddress + size,
                         (s.Characteristics & IMAGE_SCN_MEM_WRITE) != 0});
    }
    // The caller's image is replaced only here, so a failure leaves it as it was.
    image = ModuleImage(std::move(spans));
    return true;
}
#else
namespace {
// Passed through dl_iterate_phdr's data pointer: of_library sets object before the search, and
// find_object fills spans on a match.
struct ImageSearch {
    const link_map* object = nullptr;
    std::vector<ImageSpan> spans;
};

// Splits the spans so that [begin, end) is read-only: the loader protects
// the relocated data there once it has written it.
void mark_read_only(std::vector<ImageSpan>& spans, std::uintptr_t begin, std::uintptr_t end) {
    // The pieces go into a new vector because the loop is still reading the old one.
    std::vector<ImageSpan> out;
    for (const ImageSpan& s : spans) {
        // Spans already read-only, and those the range misses or only touches at an end, stay as
        // they are.
        if (!s.writable || end <= s.begin || begin >= s.end) {
            out.push_back(s);
            continue;
        }
        // For a writable span 0x1000 to 0x5000 and a range 0x1000 to 0x3000, lo is 0x1000 and hi
        // 0x3000: nothing comes before, 0x1000 to 0x3000 turns read-only, and 0x3000 to 0x5000
        // stays writable.
        const std::uintptr_t lo = std::max(begin, s.begin), hi = std::min(end, s.end);
        if (s.begin < lo) out.push_back({s.begin, lo, true});
        out.push_back({lo, hi, false});
        if (hi < s.end) out.push_back({hi, s.end, true});
    }
    spans = std::move(out);
}

// Returning 0 makes dl_iterate_phdr go on to the next object; returning 1 stops it and tells
// of_library that the library was found.
int find_object(dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<ImageSearch*>(data);
    if (info->dlpi_addr != search->object->l_addr || info->dlpi_name == nullptr ||
        search->object->l_name == nullptr || std::strcmp(info->dlpi_name, search->object->l_name) != 0)
        return 0;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& p = info->dlpi_phdr[i];
        if (p.p_type != PT_LOAD || (p.p_flags & PF_R) == 0) continue;
        // The length is the size in memory, not in the file, so zero-filled data past the file's
        // contents belongs to the span too.
        const std::uintptr_t begin = info->dlpi_addr + p.p_vaddr;
        search->spans.push_back({begin, begin + p.p_memsz, (p.p_flags & PF_W) != 0});
    }
    // This needs a second pass: mark_read_only can split only spans already in the list, whatever
    // the order of the program headers.
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& p = info->dlpi_phdr[i];
        if (p.p_type == PT_GNU_RELRO)
            mark_read_only(search->spans, info->dlpi_addr + p.p_vaddr,
                           info->dlpi_addr + p.p_vaddr + p.p_memsz);
    }
    return 1;
}
} // namespace

// The loadable segments of the library the handle names, as the loader
// mapped them (not those of a library it depends on).
bool ModuleImage::of_library(void* handle, ModuleImage& image, std::string& error) {
    ImageSearch search;
    link_map* object = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &object) != 0 || object == nullptr) {
        error = "the loader does not say where it mapped the library";
        return false;
    }
    search.object = object;
    // A result of 0 means that no object matched. A match without a readable segment is refused as
    // well.
    if (dl_iterate_phdr(find_object, &search) == 0 || search.spans.empty()) {
        error = "the loader does not say where it mapped the library";
        return false;
    }
    image = ModuleImage(std::move(search.spans));
    return true;
}
#endif

namespace {

// The check of one module's tables: where it is, for messages. A message is
// built only for a fault: the host checks a gauge at every placement.
class TableCheck {
  public:
    // Only references are kept, so the name, the image and the error string must outlive the
    // check.
    TableCheck(const std::string& module_name, const ModuleImage& image, std::string& error)
        : module_(module_name), image_(image), error_(error) {}

    // Returns false in every case, so that a check can end with it. With no gauge set, as for a
    // fault in the linkage, the gauge part is left out.
    bool fail(const std::string& what) {
        error_ = "module " + module_ + ": " + (gauge_.empty() ? "" : "gauge " + gauge_ + ": ") + what;
        return false;
    }
    void set_gauge(const std::string& gauge) { gauge_ = gauge; }

    // `what` names the record: a text, or a callable that makes one.
    template <typename T, typename What> bool record(const T* p, const What& what, bool writable = false) {
        // This one test settles the good case; those below only choose the message. The second
        // call drops the writable condition to tell read-only memory from a pointer outside, and a
        // misaligned pointer counts as outside.
        if (image_.holds(p, sizeof(T), alignof(T), writable)) return true;
        if (p == nullptr) return fail(text(what) + " is null");
        if (!image_.holds(p, sizeof(T), alignof(T))) return fail(text(what) + " points outside the module");
        return fail(text(what) + " lies in read-only memory, where the host writes");
    }

    // A routine may be null only where `optional`; else it lies in the module.
    template <typename F, typename What> bool routine(F f, const What& what, bool optional) {
        if (f == nullptr) return optional || fail(text(what) + " is null");
        // A routine's length is not known and no alignment is asked of it, so only its first byte
        // is tested.
        if (!image_.holds(reinterpret_cast<const void*>(f), 1, 1))
            return fail(text(what) + " points outside the module");
        return true;
    }

    // A list whose records end with one that `ends`, within `limit` records.
    template <typename T, typename What, typename Ends, typename Each>
    bool list(const T* first, size_t limit, const What& what, Ends ends, Each each) {
        // The loop runs to n == limit because the ending record does not count against the limit:
        // with 256, the end may be the 257th record. Each record is tested before `ends` reads it.
        for (size_t n = 0; n <= limit; ++n) {
            if (!record(first + n, [&] { return text(what) + " record " + std::to_string(n + 1); }))
                return false;
            if (ends(first[n])) return true;
            // The record past the limit is looked at only as a possible end and never handed to
            // `each`.
            if (n == limit) break;
            if (!each(first[n], n)) return false;
        }
        return fail(text(what) + " has no end within " + std::to_string(limit) + " records");
    }

    bool name(PCSTRINGZ chars, std::string& out) {
        if (chars == nullptr) return fail("the name is null");
        // At most 257 bytes are searched, 256 for the name and one for its null, and fewer where
        // the span ends sooner, so memchr stays inside the module.
        const size_t room = std::min(image_.readable_from(chars), kMaxGaugeNameBytes + 1);
        if (room == 0) return fail("the name points outside the module");
        const void* nul = std::memchr(chars, '\0', room);
        if (nul == nullptr)
            return fail("the name has no end within " + std::to_string(kMaxGaugeNameBytes) + " bytes");
        out.assign(chars, static_cast<const char*>(nul));
        if (out.empty()) return fail("the name is empty");
        // Later messages carry the name and are one line each, which a line break in it would
        // split. Space (0x20) to tilde (0x7E) pass.
        for (unsigned char c : out)
            if (c < 0x20 || c > 0x7E) return fail("the name holds a byte that is not printable ASCII");
        return true;
    }

    bool gauge(const GAUGEHDR* g, size_t index) {
        // Until its name has passed, a gauge is known by its place: index 0 gives "gauge 1 of the
        // gauge table".
        set_gauge(std::to_string(index + 1) + " of the gauge table");
        if (!record(g, "the header")) return false;
        std::string gauge_name;
        if (!name(g->gauge_name, gauge_name)) return false;
        set_gauge(gauge_name);
        // Seven routines must be there; only the callback may be null.
        if (!routine(g->query_routine, "the query routine", false) ||
            !routine(g->install_routine, "the install routine", false) ||
            !routine(g->initialize_routine, "the initialize routine", false) ||
            !routine(g->update_routine, "the update routine", false) ||
            !routine(g->generate_routine, "the generate routine", false) ||
            !routine(g->draw_routine, "the draw routine", false) ||
            !routine(g->kill_routine, "the kill routine", false) ||
            !routine(g->gauge_callback, "the gauge callback", true))
            return false;
        // elements_list points to a pointer, so the memory holding that pointer is tested before
        // it is read, and element() then tests what it points to.
        if (!record(g->elements_list, "the element list")) return false;
        if (*g->elements_list == nullptr) return fail("the root element is null");
        // Both start afresh for each gauge. An element met in an earlier gauge is therefore no
        // repeat here, and the path of one entry, 1, names the root "element 1".
        visited_.clear();
        path_.assign(1, 1);
        if (!element(*g->elements_list)) return false;
        // A gauge may have no mouse list, and a mouse record no function.
        if (g->mouse_rect != nullptr &&
            !list(
                g->mouse_rect, kMaxMouseRects, "the mouse list",
                [](const MOUSERECT& r) { return r.rect_type == MOUSE_RECT_EOL; },
                [&](const MOUSERECT& r, size_t n) {
                    return routine(
                        r.mouse_function,
                        [n] { return "mouse record " + std::to_string(n + 1) + "'s function"; }, true);
                }))
            return false;
        return true;
    }

  private:
    // A literal fits both overloads equally and the one that is no template wins. A callable is
    // called only here, so its text is built only once there is a fault.
    static std::string text(const char* what) { return what; }
    template <typename What> static std::string text(const What& what) { return what(); }

    // How many bytes of an element must lie in the module, 0 for a kind to refuse. A kind whose
    // fields kind_fields reads needs its full size here, or those fields would be read untested.
    static size_t record_size(SINT32 kind) {
        switch (kind) {
        case ELEMENT_TYPE_STATIC_IMAGE:
            return sizeof(ELEMENT_STATIC_IMAGE);
        case ELEMENT_TYPE_STRING:
            return sizeof(ELEMENT_STRING);
        case ELEMENT_TYPE_ICON:
            return sizeof(ELEMENT_ICON);
        case ELEMENT_TYPE_MOVING_IMAGE:
            return sizeof(ELEMENT_MOVING_IMAGE);
        case ELEMENT_TYPE_NEEDLE:
        case ELEMENT_TYPE_SLIDER:
        case ELEMENT_TYPE_SPRITE:
            // Kinds this host does not draw: it reads their header only.
            return sizeof(ELEMENT_HEADER);
        default:
            return 0;
        }
    }

    // "element 1.2.1", the element the walk is at, with `more` after it.
    std::string element_name(const char* more = "") const {
        std::string name = "element ";
        for (size_t i = 0; i < path_.size(); ++i)
            name += (i > 0 ? "." : "") + std::to_string(path_[i]);
        return name + more;
    }

    // The element at path_ and the tree below it. The host writes into every
    // element (the values it looks up, a string's buffer), so each must be writable.
    bool element(const ELEMENT_HEADER* e) {
        // The kind stands in the header, so the header is tested alone before the kind decides how
        // long the whole record is.
        if (!record(
                e, [&] { return element_name(); }, true))
            return false;
        const size_t size = record_size(e->element_type);
        if (size == 0)
            return fail(element_name(" is of kind ") + std::to_string(e->element_type) +
                        ", which this host does not know");
        if (!image_.holds(e, size, alignof(ELEMENT_HEADER), true))
            return fail(element_name(" does not lie whole in the module's writable memory"));
        // The element is entered before its children are walked, so a child list that leads back
        // to an ancestor stops here instead of recursing without end. An element shared by two
        // parents is refused too.
        if (!visited_.insert(e).second)
            return fail(element_name(" appears twice in the tree (a child list holds an ancestor)"));
        if (visited_.size() > kMaxElementsPerGauge)
            return fail("the tree has more than " + std::to_string(kMaxElementsPerGauge) + " elements");
        // The path's length is the depth, 1 for the root: level 32 passes and level 33 is refused
        // before its children are read, which bounds the recursion.
        if (path_.size() > size_t(kMaxElementDepth))
            return fail(element_name(" lies deeper than ") + std::to_string(kMaxElementDepth) + " levels");
        // Key 0 ends the list. The records themselves are not judged, only that they lie in the
        // module up to that end.
        if (e->failure_systems != nullptr &&
            !list(
                e->failure_systems, kMaxFailureRecords, [&] { return element_name("'s failure list"); },
                [](const FAILURE_RECORD& r) { return r.key == 0; },
                [](const FAILURE_RECORD&, size_t) { return true; }))
            return false;
        if (!kind_fields(e)) return false;
        if (e->next_element == nullptr) return true;
        // next_element leads to an array of child pointers ended by a null, so element() is not
        // handed a null from here.
        return list(
            e->next_element, kMaxElementsPerGauge, [&] { return element_name("'s child list"); },
            [](ELEMENT_HEADER* const& child) { return child == nullptr; },
            [&](ELEMENT_HEADER* const& child, size_t n) {
                path_.push_back(n + 1);
                const bool sound = element(child);
                // Any message was built while the child's number was still on the path, so it can
                // come off after a failure too.
                path_.pop_back();
                return sound;
            });
    }

    // The casts below rely on element() having tested the record at its kind's full size.
    bool kind_fields(const ELEMENT_HEADER* e) {
        switch (e->element_type) {
        case ELEMENT_TYPE_STRING: {
            auto* s = reinterpret_cast<const ELEMENT_STRING*>(e);
            if (!routine(
                    s->update_cb, [&] { return element_name("'s callback"); }, true))
                return false;
            return s->seq == nullptr ||
                   list(
                       s->seq, kMaxHighlightRecords, [&] { return element_name("'s highlight list"); },
                       [](const SEQ_REC& r) { return r.seq_id == 0; },
                       [](const SEQ_REC&, size_t) { return true; });
        }
        case ELEMENT_TYPE_ICON: {
            auto* i = reinterpret_cast<const ELEMENT_ICON*>(e);
            // Refusing a negative count here also keeps the subtraction below from overflowing.
            // With 4 pictures, the highest resource_id that passes is 2147483643.
            if (i->num_icons < 0 || i->num_icons > kMaxIconPictures)
                return fail(element_name(" has ") + std::to_string(i->num_icons) + " pictures, not 0 to " +
                            std::to_string(kMaxIconPictures));
            if (e->resource_id > INT32_MAX - i->num_icons)
                return fail(element_name("'s pictures run past the last bitmap identifier"));
            return routine(
                i->update_cb, [&] { return element_name("'s callback"); }, true);
        }
        case ELEMENT_TYPE_MOVING_IMAGE: {
            auto* m = reinterpret_cast<const ELEMENT_MOVING_IMAGE*>(e);
            return routine(
                       m->update_x_cb, [&] { return element_name("'s x callback"); }, true) &&
                   routine(
                       m->update_y_cb, [&] { return element_name("'s y callback"); }, true);
        }
        default:
            return true;
        }
    }

    const std::string& module_;
    const ModuleImage& image_;
    std::string& error_;
    // Empty outside a gauge; otherwise its name, or its place while the name is not yet read.
    std::string gauge_;
    std::vector<size_t> path_; // of the element the walk is at, from 1
    // Its size doubles as the gauge's element count.
    std::set<const ELEMENT_HEADER*> visited_;
};

} // namespace

bool check_module_tables(const std::string& module_name, const ModuleImage& image,
                         const GAUGESLINKAGE* linkage, std::string& error) {
    TableCheck check(module_name, image, error);
    // No field of the linkage is read before the whole record is found in the module.
    if (!check.record(linkage, "Linkage")) return false;
    if (!check.routine(linkage->ModuleInit, "the init routine", true) ||
        !check.routine(linkage->ModuleDeinit, "the deinit routine", true))
        return false;
    for (size_t i = 0; i < kGaugeTableEntries; ++i) {
        const GAUGEHDR* g = linkage->gauge_header_ptr[i];
        // The first null ends the table, so one that starts with a null passes with no gauge
        // checked.
        if (g == nullptr) return true;
        if (!check.gauge(g, i)) return false;
        // Without this, a table with no end would be blamed on its last gauge.
        check.set_gauge("");
    }
    return check.fail("the gauge table holds no null within its " + std::to_string(kGaugeTableEntries) +
                      " entries");
}

// table_index counts from 0 and serves only to name the gauge until its own name is read. A null
// header fails like any other record.
bool check_gauge_tables(const std::string& module_name, const ModuleImage& image, const GAUGEHDR* gauge,
                        size_t table_index, std::string& error) {
    TableCheck check(module_name, image, error);
    return check.gauge(gauge, table_index);
}

} // namespace sim
