/*
 * Compares a gauge module, as read from its image, with the gauges it is expected to hold, and
 * returns one message per difference; an empty result means none was found. The walk goes from the
 * module's tables down to each gauge, then to its elements and its mouse list. Small helpers do
 * the comparing and report through one function that puts the current location in front, so each
 * level has to set that location before it compares anything. A difference does not end the walk,
 * though an element of the wrong kind has its remaining fields left out.
 */
#include "gauge_check.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

namespace pecheck {

namespace {

constexpr uint32_t kModuleId       = 0x13;
constexpr uint32_t kModuleVersion  = 0x900;
constexpr uint32_t kPanelsImportId = 0x0F;
constexpr uint32_t kGaugeVersion   = 800;
constexpr double kDrumLowest       = 0.0;
constexpr double kDrumHighest      = 9.0;
constexpr int32_t kSwitchOnValue   = 0; // an icon's picture is its callback's value
// The names below and the routines of a gauge are indexed by the same number, so both need this
// many entries in the same order.
constexpr size_t kRoutineCount     = 7;
const char* const kRoutineNames[]  = {"query", "install", "initialize", "update", "generate", "draw", "kill"};

std::string hex(uint64_t v) {
    // Room for "0x", sixteen digits and the NUL, 19 characters at the most.
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
    return buf;
}

// Takes the raw number rather than the enumeration, because the value read from an image may match
// none of the cases; it is then shown as a number.
std::string kind_name(int32_t kind) {
    switch (kind) {
    case static_cast<int32_t>(Kind::StaticImage):
        return "static image";
    case static_cast<int32_t>(Kind::String):
        return "string";
    case static_cast<int32_t>(Kind::Icon):
        return "icon";
    case static_cast<int32_t>(Kind::Drum):
        return "drum";
    default:
        return "kind " + std::to_string(kind);
    }
}

// Joins the items with commas, each put into words by the function passed in, as in "(3, 1), (5,
// 0)". The separator depends on the text so far, so it is left out before the first item.
template <typename T> std::string list_text(const std::vector<T>& items, std::string (*one)(const T&)) {
    if (items.empty()) return "none";
    std::string text;
    for (const T& item : items)
        text += (text.empty() ? "" : ", ") + one(item);
    return text;
}

std::string failure_text(const FailureEntry& f) {
    return "(" + std::to_string(f.key) + ", " + std::to_string(f.action) + ")";
}

std::string highlight_text(const Highlight& h) {
    return "(" + std::to_string(h.id) + ", " + std::to_string(h.first) + ", " + std::to_string(h.last) + ")";
}

// Returns its argument unchanged; it exists to give list_text a function for items that are
// already text.
std::string path_text(const std::string& p) {
    return p;
}

// Holds references to the image view and the message list, so both must outlive it. The location
// text is shared, changing state: whatever is reported carries the location set last.
class Checker {
  public:
    Checker(const ImageView& view, std::vector<std::string>& problems) : view_(view), problems_(problems) {}

    void module(const ReadModule& m, const std::vector<ExpectedGauge>& expected) {
        where_ = "Linkage";
        same("ModuleID", m.id, kModuleId, true);
        code("ModuleInit", m.init);
        code("ModuleDeinit", m.deinit);
        same("ModuleFlags", m.flags, 0u, true);
        same("ModulePriority", m.priority, 0u, true);
        same("ModuleVersion", m.version, kModuleVersion, true);
        where_ = "ImportTable";
        same("first fnID", m.import_ids[0], kPanelsImportId, true);
        same("first fnptr", m.import_pointers[0], uint64_t{0}, true);
        same("second fnID", m.import_ids[1], 0u, true);
        same("second fnptr", m.import_pointers[1], uint64_t{0}, true);
        writable(m.import_table);

        // Back to the first table, since the gauge count belongs to it and not to the import
        // table.
        where_ = "Linkage";
        same("gauge count", m.gauges.size(), expected.size(), false);
        // Stops at the shorter list, so a missing or surplus gauge shows up only in the count. The
        // first gauge is taken inside the loop, where the list cannot be empty. Entries are
        // numbered from 1 in messages.
        for (size_t i = 0; i < m.gauges.size() && i < expected.size(); ++i)
            gauge(m.gauges[i], expected[i], m.gauges.front(), i + 1);
    }

  private:
    void gauge(const ReadGauge& g, const ExpectedGauge& want, const ReadGauge& first, size_t entry) {
        where_ = "gauge " + std::to_string(entry) + " (" + want.name + ")";
        if (g.name != want.name) problem("gauge_name is \"" + g.name + "\", expected \"" + want.name + "\"");
        same("gauge_header_version", g.version, kGaugeVersion, false);
        same("size_x_mm", g.width, want.width, false);
        if (want.callback)
            code("gauge_callback", g.callback);
        else
            same("gauge_callback", g.callback, uint64_t{0}, true);
        // Each routine must lie in code and be the very one the first gauge uses. For the first
        // gauge itself the second test always passes.
        for (size_t r = 0; r < kRoutineCount; ++r) {
            std::string name = std::string(kRoutineNames[r]) + "_routine";
            code(name, g.routines[r]);
            if (g.routines[r] != first.routines[r])
                problem(name + " is " + hex(g.routines[r]) + ", not the one of the first gauge (" +
                        hex(first.routines[r]) + ")");
        }
        strays(g.stray);
        for (const HostRecord& r : g.records)
            writable(r);

        std::vector<std::string> got_paths, want_paths;
        for (const ReadElement& e : g.elements)
            got_paths.push_back(e.path);
        for (const ExpectedElement& e : want.elements)
            want_paths.push_back(e.path);
        // The paths are compared as ordered lists, so the same elements in another order are
        // reported too.
        if (got_paths != want_paths)
            problem("the element tree is " + list_text(got_paths, path_text) + "; expected " +
                    list_text(want_paths, path_text));
        // Looking elements up by path keeps one missing or moved element from shifting the
        // comparison of those after it. The pointers refer into the gauge's own list, which does
        // not change here.
        std::map<std::string, const ReadElement*> by_path;
        for (const ReadElement& e : g.elements)
            by_path[e.path] = &e;
        // Kept aside because element() appends the kind to the location; each round starts again
        // from this text.
        std::string gauge_where = where_;
        for (const ExpectedElement& e : want.elements) {
            auto found = by_path.find(e.path);
            where_     = gauge_where + " element " + e.path;
            // An expected element that is not found gets no message of its own, as the tree
            // message above already covers it.
            if (found != by_path.end()) element(*found->second, e, g.va);
        }

        where_ = gauge_where + " mouse list";
        same("entry count", g.mouse.size(), want.mouse.size(), false);
        // Mouse entries have no path and are matched by position, so one left out in the middle
        // makes the later ones differ as well.
        for (size_t i = 0; i < g.mouse.size() && i < want.mouse.size(); ++i) {
            where_ = gauge_where + " mouse entry " + std::to_string(i + 1);
            mouse(g.mouse[i], want.mouse[i]);
        }
    }

    void element(const ReadElement& e, const ExpectedElement& want, uint64_t header) {
        int32_t kind = static_cast<int32_t>(want.kind);
        where_ += " (" + kind_name(kind) + ")";
        if (e.kind != kind) {
            problem("element_type is " + kind_name(e.kind) + ", expected " + kind_name(kind));
            // The fields compared further down are chosen by the expected kind, so against an
            // element of another kind they would yield only misleading messages.
            return;
        }
        same("resource_id", e.bitmap, want.bitmap, false);
        same("position.x", e.x, want.x, false);
        same("position.y", e.y, want.y, false);
        same("image_flags", e.flags, want.flags, true);
        // Every element must point back to the header of the gauge it was found in.
        if (e.gauge_header != header)
            problem("gauge_header is " + hex(e.gauge_header) + ", not its gauge's header " + hex(header));
        // Copied without the reserved field, so that the list can be compared with the expected
        // one; that field is checked here on its own.
        std::vector<FailureEntry> failures;
        for (const ReadFailure& f : e.failures) {
            failures.push_back({f.key, f.action});
            if (f.reserved != 0) problem("a failure record's reserved field is " + hex(f.reserved));
        }
        // A pointer to a list with no entries would compare equal to an expected empty list, so it
        // is told apart here.
        if (e.has_failures && failures.empty())
            problem("failure_systems points at an empty list, expected none");
        if (!same_list(failures, want.failures))
            problem("failure list is " + list_text(failures, failure_text) + ", expected " +
                    list_text(want.failures, failure_text));
        strays(e.stray);

        switch (want.kind) {
        case Kind::StaticImage:
            break;
        case Kind::Drum:
            // at() throws when the expected element names no source, so a drum or an icon needs at
            // least one in the expected data.
            same("source_var_y.id", e.sources[0], want.sources.at(0), false);
            // The x side of a drum must be unused: no source, a range of 0 to 0 and no callback.
            same("source_var_x.id", e.x_source, 0, false);
            same("min_y", e.min_y, kDrumLowest, false);
            same("max_y", e.max_y, kDrumHighest, false);
            same("min_x", e.min_x, 0.0, false);
            same("max_x", e.max_x, 0.0, false);
            code("update_y_cb", e.callback);
            same("update_x_cb", e.x_callback, uint64_t{0}, true);
            break;
        case Kind::Icon:
            same("source_var.id", e.sources[0], want.sources.at(0), false);
            // The expected count means pictures for an icon, but the longest text for a string.
            same("num_icons", e.pictures, want.count, false);
            same("switch_type", e.switch_type, kSwitchOnValue, false);
            code("update_cb", e.callback);
            break;
        case Kind::String:
            string(e, want);
            break;
        }
    }

    void string(const ReadElement& e, const ExpectedElement& want) {
        // All three source slots are checked, and those beyond the expected list must be 0: with
        // one expected source, slots 1 and 2 must be empty.
        for (size_t i = 0; i < 3; ++i)
            same("source_var[" + std::to_string(i) + "].id", e.sources[i],
                 i < want.sources.size() ? want.sources[i] : 0, false);
        same("img_size.x", e.box_width, want.box_width, false);
        same("img_size.y", e.box_height, want.box_height, false);
        // The foreground colour comes from the expected element, whereas the other colours and the
        // font settings come from the one style shared by all strings.
        same("fg_color", e.foreground, want.foreground, true);
        same("bg_color", e.background, kTextStyle.background, true);
        same("hilite_color", e.highlight, kTextStyle.highlight, true);
        // Without a terminator the name is not compared at all, so only one of the two messages
        // can appear.
        if (!e.font_terminated)
            problem("font_name has no NUL within its 32 bytes");
        else if (e.font != kTextStyle.font)
            problem("font_name is \"" + e.font + "\", expected \"" + kTextStyle.font + "\"");
        same("font_weight", e.weight, kTextStyle.weight, false);
        same("font_charset", e.charset, kTextStyle.charset, false);
        same("char_height", e.char_height, kTextStyle.height, false);
        same("max_string_length", e.characters, want.count, false);
        std::vector<Highlight> highlights;
        for (const ReadHighlight& h : e.highlights)
            highlights.push_back({h.id, h.first, h.last});
        if (e.has_highlights && highlights.empty()) problem("seq points at an empty list, expected none");
        if (!same_list(highlights, want.highlights))
            problem("highlight list is " + list_text(highlights, highlight_text) + ", expected " +
                    list_text(want.highlights, highlight_text));
        code("update_cb", e.callback);
    }

    void mouse(const ReadMouseRect& m, const ExpectedMouse& want) {
        same("rect_type", m.type, want.type, false);
        static const char* const box[] = {"relative_box.x", "relative_box.y", "relative_box.size_x",
                                          "relative_box.size_y"};
        for (size_t k = 0; k < 4; ++k)
            same(box[k], m.box[k], want.box[k], false);
        same("cursor", m.cursor, want.cursor, false);
        same("help_id", m.help_id, want.help_id, false);
        same("mouse_flags", m.flags, want.flags, true);
        same("event_id", m.event, want.event, true);
        if (want.function)
            code("mouse_function", m.function);
        else
            same("mouse_function", m.function, uint64_t{0}, true);
        same("api_data", m.api_data, uint64_t{0}, true);
    }

    // Compares the entries byte by byte, padding included, so T must be a plain struct without
    // gaps between its fields; otherwise equal entries could be taken for different ones. Order
    // matters, and two empty lists are equal.
    template <typename T> static bool same_list(const std::vector<T>& a, const std::vector<T>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (std::memcmp(&a[i], &b[i], sizeof(T)) != 0) return false;
        return true;
    }

    // Both values must have exactly the same type for T to be deduced, which is why callers write
    // uint64_t{0} or 0u instead of a bare 0. Doubles are compared exactly, without tolerance.
    // Hexadecimal output widens to 64 bits first, so a negative value of a signed type would show
    // leading f digits.
    template <typename T> void same(const std::string& field, T got, T want, bool as_hex) {
        if (got == want) return;
        std::ostringstream text;
        text << field << " is ";
        if (as_hex)
            text << hex(static_cast<uint64_t>(got)) << ", expected " << hex(static_cast<uint64_t>(want));
        else
            text << got << ", expected " << want;
        problem(text.str());
    }

    // The host stores into its fields of these records: read-only memory
    // would fault on its first write.
    void writable(const HostRecord& r) {
        const Section* s = view_.section_of(r.va, r.size);
        // A record for which no section is found gives no message here.
        if (s == nullptr || s->writable()) return;
        problem("the " + r.what + " (" + std::to_string(r.size) + " bytes at " + hex(r.va) +
                ") lies in read-only section " + s->name + ", but the host may write into it");
    }

    // Reports at most one problem: a null address has its own message and is not looked up in the
    // image.
    void code(const std::string& field, uint64_t va) {
        if (va == 0)
            problem(field + " is null, expected a routine");
        else if (!view_.executable(va))
            problem(field + " is " + hex(va) + ", which is not in a section of code");
    }

    // Takes the names of fields already found to be non-zero, so each one given is a problem.
    void strays(const std::vector<std::string>& fields) {
        for (const std::string& f : fields)
            problem(f + " is not zero, but is the host's to fill");
    }

    void problem(const std::string& text) { problems_.push_back(where_ + ": " + text); }

    const ImageView& view_;
    std::vector<std::string>& problems_;
    std::string where_;
};

} // namespace

// The messages come in the order of the walk, module tables first and then gauge by gauge. Each
// call starts with a fresh checker, so no location carries over from an earlier module.
std::vector<std::string> check_gauge_module(const ReadModule& module, const ImageView& view,
                                            const std::vector<ExpectedGauge>& expected) {
    std::vector<std::string> problems;
    Checker(view, problems).module(module, expected);
    return problems;
}

} // namespace pecheck
