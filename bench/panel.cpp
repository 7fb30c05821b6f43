/*
 * Drives the module's gauges through a host table that answers from prepared values, and replays
 * the formatting of the same texts on its own, so that the two can be timed against each other.
 * Opening a panel fills the ring of input states, attaches the table, flattens the element trees
 * and runs one update. After that next_state moves the ring on, and the update calls run the
 * callbacks, which read the current state through lookup and calc. record_texts has to run before
 * the format calls, which pick its recipes by the same current state. States and table are
 * globals, so one panel can be open at a time.
 */
#include "bench/panel.h"

#include "module/text.h"
#include "sim/soak.h"
#include "sim/tokens.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace bench {

namespace {

constexpr size_t kTokenIds = 1024; // token numbers the table can hold
constexpr size_t kSlots    = 64;   // distinct tokens with values; slot 0 reads 0
constexpr size_t kCalcs    = 64;   // distinct expression texts remembered

enum class CalcKind { ReadPanel, ReadSim, Write };

struct InputState {
    VAR_VALUE token[kSlots];
    double panel_var = 0.0;
    double sim_var   = 0.0;
};

// Everything the minimal host reads, prepared before any timing.
struct HostState {
    unsigned short slot_of[kTokenIds] = {};
    std::vector<InputState> states;
    size_t current                = 0;
    double tick                   = 0.0;
    const char* calc_code[kCalcs] = {};
    CalcKind calc_kind[kCalcs]    = {};
    size_t calc_count             = 0;
};

HostState g_state;

CalcKind classify(PCSTRINGZ code) {
    if (std::strncmp(code, "(L:", 3) == 0) return CalcKind::ReadPanel;
    if (std::strncmp(code, "(A:", 3) == 0) return CalcKind::ReadSim;
    return CalcKind::Write;
}

// The module passes its own literals, so an expression is known by its address.
CalcKind calc_kind(PCSTRINGZ code) {
    for (size_t i = 0; i < g_state.calc_count; ++i)
        if (g_state.calc_code[i] == code) return g_state.calc_kind[i];
    CalcKind kind = classify(code);
    if (g_state.calc_count < kCalcs) {
        g_state.calc_code[g_state.calc_count] = code;
        g_state.calc_kind[g_state.calc_count] = kind;
        ++g_state.calc_count;
    }
    return kind;
}

// Answers from the current state and succeeds for any expression that is not null. A write is
// acknowledged with 1.0 but not stored, so the prepared states stay as they are and the module
// reads the same values however often it writes.
BOOL HOSTCALL calc(PCSTRINGZ code, FLOAT64* result, SINT32*, PCSTRINGZ*) {
    if (code == nullptr) return 0;
    const InputState& s = g_state.states[g_state.current];
    switch (calc_kind(code)) {
    case CalcKind::ReadPanel:
        if (result != nullptr) *result = s.panel_var;
        break;
    case CalcKind::ReadSim:
        if (result != nullptr) *result = s.sim_var;
        break;
    case CalcKind::Write:
        if (result != nullptr) *result = 1.0;
        break;
    }
    return 1;
}

ID HOSTCALL register_var(PCSTRINGZ) {
    return 1;
}

void HOSTCALL lookup(MODULE_VAR* v) {
    // The old value is saved before the new one lands, so a callback can compare the two.
    v->var_old = v->var_value;
    // The tick comes from its own counter, not from the ring, so it keeps growing when the states
    // start over.
    if (v->id == TICK18) {
        v->var_value.n = g_state.tick;
        return;
    }
    size_t slot  = v->id < kTokenIds ? g_state.slot_of[v->id] : 0;
    v->var_value = g_state.states[g_state.current].token[slot];
}

void HOSTCALL unregister_all() {}
void HOSTCALL element_op(ELEMENT_HEADER*) {}
void HOSTCALL element_install(ELEMENT_HEADER*, void*) {}
void HOSTCALL element_generate(ELEMENT_HEADER*, UINT32) {}

// The order must match the members of PANELS. Several entries share one signature, so the compiler
// would accept a swap of two of them without a word.
PANELS g_panels = {calc,       register_var, lookup,           unregister_all, element_op, element_install,
                   element_op, element_op,   element_generate, element_op,     element_op};

Panel* g_panel = nullptr;

// Input states: decimal-digit words of four digits, other tokens from 0 to
// 300 in hundredths, panel variables 1 to 4 (every radio on, the knob moving
// through its positions), sim variables from 0 to 500.
void prepare_states() {
    const std::vector<sim::TokenInfo>& tokens = sim::token_table();
    sim::SoakRandom rng(20240601);
    g_state.states.assign(kStates, InputState());
    size_t next_slot = 1;
    for (const sim::TokenInfo& t : tokens)
        if (t.id > 0 && static_cast<size_t>(t.id) < kTokenIds && next_slot < kSlots)
            g_state.slot_of[t.id] = static_cast<unsigned short>(next_slot++);
    for (size_t s = 0; s < kStates; ++s) {
        InputState& state = g_state.states[s];
        for (const sim::TokenInfo& t : tokens) {
            if (t.id <= 0 || static_cast<size_t>(t.id) >= kTokenIds) continue;
            VAR_VALUE& v = state.token[g_state.slot_of[t.id]];
            // Clears the number first, because a digit word overwrites only its first bytes.
            v.n          = 0.0;
            if (t.kind == sim::TokenKind::Bcd) {
                UINT32 word = 0;
                for (int d = 0; d < 4; ++d)
                    word = (word << 4) | static_cast<UINT32>(rng.below(10));
                std::memcpy(&v, &word, sizeof word);
            } else {
                v.n = static_cast<double>(rng.below(30001)) / 100.0;
            }
        }
        // The ring's 64 states divide by 4, so the cycle runs on without a jump: state 63 gets 4
        // and state 0 gets 1.
        state.panel_var = static_cast<double>(1 + s % 4);
        state.sim_var   = static_cast<double>(rng.below(50001)) / 100.0;
    }
}

// Writes the tree out in preorder, a parent before its children. A child list ends with a null
// pointer.
void flatten(ELEMENT_HEADER* e, std::vector<ELEMENT_HEADER*>& out) {
    out.push_back(e);
    if (e->next_element != nullptr)
        for (ELEMENT_HEADER* const* c = e->next_element; *c != nullptr; ++c)
            flatten(*c, out);
}

} // namespace

// A text as the module's formatters write it: one format with up to four
// numeric fields, all integers (wsprintfA) or all floating (the built-in
// formatter), or, for a text without digits, the text itself through "%s".
struct TextRecipe {
    enum class Kind { Plain, Int, Float } kind = Kind::Plain;
    std::string format;
    std::string plain;
    int ints[4]      = {};
    double floats[4] = {};
};

namespace {

// The arrays in TextRecipe and the argument lists in apply hold four as well; all of them have to
// change together.
constexpr int kFields = 4;

// Splits a text into literal characters and numeric fields ([-]digits[.digits]);
// a field keeps its width when it starts with a zero.
TextRecipe make_recipe(const char* text) {
    TextRecipe r;
    // Both formats are built side by side, because one decimal field late in the text turns the
    // whole text floating. "12 118.30" ends as "%.0f %.2f" with 12 and 118.3.
    std::string int_format, float_format;
    int fields = 0, float_fields = 0;
    size_t n = std::strlen(text);
    for (size_t i = 0; i < n;) {
        auto digit = [&](size_t k) {
            return k < n && std::isdigit(static_cast<unsigned char>(text[k])) != 0;
        };
        // A minus is a sign unless a digit or a point stands before it: "5 -3" holds 5 and -3, but
        // "12-34" holds 12 and 34 with a literal dash.
        bool sign = text[i] == '-' && digit(i + 1) && (i == 0 || (!digit(i - 1) && text[i - 1] != '.'));
        if (fields < kFields && (digit(i) || sign)) {
            size_t j = sign ? i + 1 : i, int_start = j;
            while (digit(j))
                ++j;
            size_t int_digits = j - int_start;
            int frac          = -1;
            if (j < n && text[j] == '.' && digit(j + 1)) {
                size_t f = ++j;
                while (digit(j))
                    ++j;
                frac = static_cast<int>(j - f);
            }
            std::string field(text + i, j - i);
            // The width spans sign, point and decimals: "-05" gives "%03d" and "007.50" gives
            // "%06.2f".
            std::string pad  = int_digits > 1 && text[int_start] == '0' ? "0" + std::to_string(j - i) : "";
            double value     = std::strtod(field.c_str(), nullptr);
            r.floats[fields] = value;
            // Nine digits fit an int of 32 bits; a longer number goes through the floating format.
            if (frac < 0 && int_digits <= 9) {
                r.ints[fields] = static_cast<int>(std::strtol(field.c_str(), nullptr, 10));
                int_format += "%" + pad + "d";
            } else {
                ++float_fields;
                int_format += "%" + pad + "d"; // unused: a floating field makes the text floating
            }
            float_format += "%" + pad + "." + std::to_string(frac < 0 ? 0 : frac) + "f";
            ++fields;
            i = j;
        } else {
            std::string literal = text[i] == '%' ? "%%" : std::string(1, text[i]);
            int_format += literal;
            float_format += literal;
            ++i;
        }
    }
    // Kept for every kind, so record_texts can fall back to the plain copy by changing kind alone.
    r.plain = text;
    if (fields == 0) {
        r.kind = TextRecipe::Kind::Plain;
    } else if (float_fields == 0) {
        r.kind   = TextRecipe::Kind::Int;
        r.format = int_format;
    } else {
        r.kind   = TextRecipe::Kind::Float;
        r.format = float_format;
    }
    return r;
}

void apply(const TextRecipe& r, ELEMENT_STRING* e) {
    switch (r.kind) {
    case TextRecipe::Kind::Plain:
        text_format_int(e, "%s", r.plain.c_str());
        break;
    case TextRecipe::Kind::Int:
        text_format_int(e, r.format.c_str(), r.ints[0], r.ints[1], r.ints[2], r.ints[3]);
        break;
    case TextRecipe::Kind::Float:
        text_format_float(e, r.format.c_str(), r.floats[0], r.floats[1], r.floats[2], r.floats[3]);
        break;
    }
}

} // namespace

std::unique_ptr<Panel> Panel::open(std::string& error) {
    if (g_panel != nullptr) {
        error = "a panel is already open";
        return nullptr;
    }
    std::unique_ptr<Panel> panel(new Panel());
    panel->module_ = sim::Module::open(AVISTACK_MODULE_PATH, error);
    if (!panel->module_) return nullptr;
    // Set only once the module has loaded, so a failed open can be tried again.
    g_panel = panel.get();
    prepare_states();
    // Has to precede the services and the update below, since the callbacks they run may call back
    // through this table.
    panel->attach();
    for (GAUGEHDR* const* g = panel->module_->linkage()->gauge_header_ptr; *g != nullptr; ++g) {
        Gauge gauge;
        gauge.header = *g;
        std::vector<ELEMENT_HEADER*> elements;
        flatten(*(*g)->elements_list, elements);
        for (ELEMENT_HEADER* e : elements) {
            Entry entry;
            entry.element = e;
            if (e->element_type == ELEMENT_TYPE_STRING) {
                auto* s    = reinterpret_cast<ELEMENT_STRING*>(e);
                // One more than char_count for the terminating null; a negative count is taken as
                // 0.
                size_t len = static_cast<size_t>(s->char_count > 0 ? s->char_count : 0) + 1;
                entry.text.assign(len, '\0');
                entry.baseline_text.assign(len, '\0');
                std::memcpy(&entry.baseline, s, sizeof entry.baseline);
                gauge.string_entries.push_back(gauge.entries.size());
            }
            gauge.entries.push_back(std::move(entry));
        }
        // Moving a vector keeps its heap buffer, so these pointers still hold after the gauge is
        // moved into gauges_.
        for (Entry& entry : gauge.entries)
            if (entry.element->element_type == ELEMENT_TYPE_STRING)
                entry.baseline.string = entry.baseline_text.data();
        panel->gauges_.push_back(std::move(gauge));
    }
    // The services a host sends at load, then one update so that the
    // first-update latches have fired before anything is timed.
    for (Gauge& gauge : panel->gauges_)
        if (gauge.header->gauge_callback != nullptr)
            for (int s = PANEL_SERVICE_PRE_QUERY; s <= PANEL_SERVICE_POST_INITIALIZE; ++s)
                gauge.header->gauge_callback(gauge.header, s, 0);
    panel->update_panel();
    return panel;
}

Panel::~Panel() {
    g_panel = nullptr;
}

void Panel::attach() {
    module_->import_table()->PANELSentry.fnptr = &g_panels;
}

void Panel::next_state() {
    g_state.current = (g_state.current + 1) % kStates;
    g_state.tick += 1.0;
}

// Sources with id 0 are unused and skipped. The others are refreshed before the callback, which
// works from them.
void Panel::update_entry(Entry& entry) {
    ELEMENT_HEADER* e = entry.element;
    switch (e->element_type) {
    case ELEMENT_TYPE_MOVING_IMAGE: {
        auto* m = reinterpret_cast<ELEMENT_MOVING_IMAGE*>(e);
        if (m->source_var_y.id != 0) lookup(&m->source_var_y);
        if (m->update_y_callback != nullptr) m->update_y_callback(m);
        break;
    }
    case ELEMENT_TYPE_ICON: {
        auto* i = reinterpret_cast<ELEMENT_ICON*>(e);
        if (i->source_var.id != 0) lookup(&i->source_var);
        if (i->update_icon_callback != nullptr) i->update_icon_callback(i);
        break;
    }
    case ELEMENT_TYPE_STRING: {
        auto* s = reinterpret_cast<ELEMENT_STRING*>(e);
        for (MODULE_VAR& v : s->source_var)
            if (v.id != 0) lookup(&v);
        // The buffer is lent for the callback alone. The text stays in entry.text, where
        // record_texts reads it.
        s->string = entry.text.data();
        if (s->update_string_callback != nullptr) s->update_string_callback(s);
        s->string = nullptr;
        break;
    }
    default:
        break;
    }
}

void Panel::update_gauge(size_t g) {
    Gauge& gauge = gauges_[g];
    if (gauge.header->gauge_callback != nullptr)
        gauge.header->gauge_callback(gauge.header, PANEL_SERVICE_PRE_UPDATE, 0);
    for (Entry& entry : gauge.entries)
        update_entry(entry);
}

void Panel::update_panel() {
    for (size_t g = 0; g < gauges_.size(); ++g)
        update_gauge(g);
}

size_t Panel::record_texts() {
    size_t total = 0;
    recipe_offset_.clear();
    for (const Gauge& gauge : gauges_) {
        // Position of the gauge's first string within one state: counts of 3, 0 and 2 give 0, 3
        // and 3, with a total of 5.
        recipe_offset_.push_back(total);
        total += gauge.string_entries.size();
    }
    recipes_.assign(kStates * total, TextRecipe());
    size_t fallbacks = 0;
    std::vector<char> check(WSPRINTF_LIMIT + 1);
    // As many steps as there are states, so each state is visited once wherever the ring stood,
    // and the ring ends where it began.
    for (size_t s = 0; s < kStates; ++s) {
        next_state();
        update_panel();
        for (size_t g = 0; g < gauges_.size(); ++g) {
            size_t k = 0;
            for (Entry& entry : gauges_[g].entries) {
                if (entry.element->element_type != ELEMENT_TYPE_STRING) continue;
                TextRecipe r = make_recipe(entry.text.data());
                // The recipe must give the module's text back, else the text is copied as it is.
                ELEMENT_STRING probe = entry.baseline;
                // A separate, larger buffer, so that a recipe whose text comes out too long shows
                // up as different and is not cut to the element's length first.
                probe.string         = check.data();
                probe.char_count     = WSPRINTF_LIMIT;
                apply(r, &probe);
                // "-0" is such a case: it is read as the integer 0 and would print as "0".
                if (std::strcmp(check.data(), entry.text.data()) != 0) {
                    r.kind = TextRecipe::Kind::Plain;
                    ++fallbacks;
                }
                // With 5 strings in all, state 2, offset 3 and the gauge's second string give 2 *
                // 5 + 3 + 1 = 14. The strings are numbered in entry order, which format_gauge
                // relies on.
                recipes_[g_state.current * total + recipe_offset_[g] + k++] = r;
            }
        }
    }
    return fallbacks;
}

void Panel::format_gauge(size_t g) {
    size_t total = recipes_.size() / kStates;
    // Nothing is written until record_texts has run, or when the module has no strings.
    if (total == 0) return;
    const TextRecipe* r = &recipes_[g_state.current * total + recipe_offset_[g]];
    for (size_t k : gauges_[g].string_entries)
        apply(*r++, &gauges_[g].entries[k].baseline);
}

void Panel::format_panel() {
    for (size_t g = 0; g < gauges_.size(); ++g)
        format_gauge(g);
}

} // namespace bench
