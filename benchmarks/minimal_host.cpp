/*
 * Calls a module's gauge callbacks directly through a small function table whose answers are
 * prepared in advance, and can replay the module's text formatting alone as a baseline.
 * MinimalHost::open loads the module, collects its elements and runs one update; next_state then
 * moves to the next input state, and update_panel or format_panel works on it. format_panel has
 * nothing to do until record_texts has run a second, recording build through the states and stored
 * its formatter calls. The inputs live in one g_state for the process, so moving on in one host
 * moves all of them.
 */
#include "benchmarks/minimal_host.h"

#include "benchmarks/text_log.h"

#include "module/definition/text.h"
#include "sim/host/element_tree.h"
#include "sim/host/panels_table.h"
#include "sim/check/soak.h"
#include "sim/host/tokens.h"

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <utility>

namespace benchmarks {

namespace {

constexpr size_t kTokenIds = 1024; // token numbers the table can hold
constexpr size_t kSlots    = 64;   // distinct tokens with values; slot 0 reads 0
constexpr size_t kCalcs    = 64;   // distinct expression texts remembered

enum class CalcKind { ReadPanel, ReadSim, Write };

struct InputState {
    // Indexed by slot, not by token number; slot_of translates.
    VAR_VALUE token[kSlots];
    double panel_var = 0.0;
    double sim_var   = 0.0;
};

// Everything the minimal host reads, prepared before any timing.
struct HostState {
    // An entry left at 0 sends its token number to slot 0.
    unsigned short slot_of[kTokenIds] = {};
    std::vector<InputState> states;
    size_t current                = 0;
    double tick                   = 0.0;
    // A null address marks a free place, which is where a probe for an unknown expression stops.
    const char* calc_code[kCalcs] = {};
    CalcKind calc_kind[kCalcs]    = {};
};

// The table functions receive no host pointer, so what they answer from has to be global.
HostState g_state;

// Goes by the first three characters alone; whatever starts with neither prefix counts as a write.
CalcKind classify(PCSTRINGZ code) {
    if (std::strncmp(code, "(L:", 3) == 0) return CalcKind::ReadPanel;
    if (std::strncmp(code, "(A:", 3) == 0) return CalcKind::ReadSim;
    return CalcKind::Write;
}

// The module passes its own literals, so an expression is known by its address:
// a small open-addressed table of addresses, filled as expressions first come.
CalcKind calc_kind(PCSTRINGZ code) {
    // The shift drops the low three bits, which differ little between aligned addresses. Address
    // 0x1008 gives 513, and 513 % 64 starts the probe at place 1.
    size_t slot = (reinterpret_cast<uintptr_t>(code) >> 3) % kCalcs;
    for (size_t probe = 0; probe < kCalcs; ++probe, slot = (slot + 1) % kCalcs) {
        if (g_state.calc_code[slot] == code) return g_state.calc_kind[slot];
        if (g_state.calc_code[slot] == nullptr) {
            g_state.calc_code[slot] = code;
            g_state.calc_kind[slot] = classify(code);
            return g_state.calc_kind[slot];
        }
    }
    // With the table full, a new expression is classified afresh on each call: the same answer,
    // only slower.
    return classify(code);
}

// Answers from the current state, which must exist by then: open prepares the states before it
// hands out the table. A write stores nothing and reports 1.0. The last two outputs stay
// untouched, and a null result pointer is accepted.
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

// Each name gets the same nonzero id, as calc never looks at ids.
ID HOSTCALL register_var(PCSTRINGZ) {
    return 1;
}

void HOSTCALL lookup(MODULE_VAR* v) {
    // The previous value is kept before the new one overwrites it, so a callback can compare the
    // two.
    v->var_old = v->var_value;
    // The tick comes from its own counter, so it keeps rising when the input states wrap round to
    // the first.
    if (v->id == TICK18) {
        v->var_value.n = g_state.tick;
        return;
    }
    size_t slot  = v->id < kTokenIds ? g_state.slot_of[v->id] : 0;
    v->var_value = g_state.states[g_state.current].token[slot];
}

void HOSTCALL unregister_all() {}

PANELS g_panels = sim::panels_table(sim::minimal_operations(calc, register_var, lookup, unregister_all));

// Input states: decimal-digit words of four digits, other tokens from 0 to
// 300 in hundredths, panel variables 1 to 4 (every radio on, the knob moving
// through its positions), sim variables from 0 to 500.
void prepare_states() {
    const std::vector<sim::TokenInfo>& tokens = sim::token_table();
    // The seed is fixed, so with the same token table each run sees the same states, and timings
    // of different builds compare like with like.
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
            // Clears the whole double first, so the bytes that the four-byte word below doesn't
            // cover are zero.
            v.n          = 0.0;
            if (t.kind == sim::TokenKind::Bcd) {
                UINT32 word = 0;
                // The first digit drawn ends up highest: 1, 2, 3, 4 become 0x1234.
                for (int d = 0; d < 4; ++d)
                    word = (word << 4) | static_cast<UINT32>(rng.below(10));
                std::memcpy(&v, &word, sizeof word);
            } else {
                v.n = static_cast<double>(rng.below(30001)) / 100.0;
            }
        }
        // States 0 to 3 give 1 to 4, and state 4 starts again at 1.
        state.panel_var = static_cast<double>(1 + s % 4);
        state.sim_var   = static_cast<double>(rng.below(50001)) / 100.0;
    }
}

} // namespace

// One formatter call of the module, made again with the same format and
// arguments: integers through wsprintfA, doubles through the built-in
// formatter, one string through "%s", or a copy of the text.
struct Replay {
    using Call   = void (*)(ELEMENT_STRING*, const Replay&);
    Call call    = nullptr;
    size_t entry = 0;   // the string's position among its gauge's entries
    std::string format; // or the text copied
    std::string text;   // the string argument
    int ints[kTextArgs]       = {};
    double doubles[kTextArgs] = {};
};

namespace {

// Expands the array into separate variadic arguments: with two indices the call passes ints[0] and
// ints[1]. The number of arguments is fixed at compile time, hence one function for each count.
template <size_t... I> void call_ints(ELEMENT_STRING* e, const Replay& r, std::index_sequence<I...>) {
    text_format_int(e, r.format.c_str(), r.ints[I]...);
}
template <size_t... I> void call_doubles(ELEMENT_STRING* e, const Replay& r, std::index_sequence<I...>) {
    text_format_float(e, r.format.c_str(), r.doubles[I]...);
}
template <size_t N> void ints(ELEMENT_STRING* e, const Replay& r) {
    call_ints(e, r, std::make_index_sequence<N>{});
}
template <size_t N> void doubles(ELEMENT_STRING* e, const Replay& r) {
    call_doubles(e, r, std::make_index_sequence<N>{});
}
template <size_t... N> constexpr std::array<Replay::Call, sizeof...(N)> int_calls(std::index_sequence<N...>) {
    return {ints<N>...};
}
template <size_t... N>
constexpr std::array<Replay::Call, sizeof...(N)> double_calls(std::index_sequence<N...>) {
    return {doubles<N>...};
}
// One entry more than kTextArgs, because the argument count is itself the index and a format
// without arguments uses entry 0.
constexpr auto kIntCalls    = int_calls(std::make_index_sequence<kTextArgs + 1>{});
constexpr auto kDoubleCalls = double_calls(std::make_index_sequence<kTextArgs + 1>{});

void call_string(ELEMENT_STRING* e, const Replay& r) {
    text_format_int(e, r.format.c_str(), r.text.c_str());
}
void call_copy(ELEMENT_STRING* e, const Replay& r) {
    text_copy(e, r.format.c_str());
}

// True for an empty argument list, so a plain format with no arguments can be replayed as well.
bool all_of_type(const TextCall& c, char type) {
    for (int i = 0; i < c.arg_count; ++i)
        if (c.args[i].type != type) return false;
    return true;
}

// False for a call whose arguments the log did not follow. (Unused in the
// Windows build, which records nothing.)
[[maybe_unused]] bool make_replay(const TextCall& c, Replay& r) {
    // Set even when the call is then refused; record_texts overwrites it with the finished text in
    // that case.
    r.format = c.format;
    if (!c.complete) return false;
    switch (c.formatter) {
    case Formatter::Copy:
        r.call = call_copy;
        return true;
    case Formatter::Int:
        // A string is replayed only as the sole argument; mixed with others, it fails the test
        // below and the call becomes a copy.
        if (c.arg_count == 1 && c.args[0].type == 's') {
            r.text = c.args[0].s;
            r.call = call_string;
            return true;
        }
        if (!all_of_type(c, 'i')) return false;
        for (int i = 0; i < c.arg_count; ++i)
            r.ints[i] = static_cast<int>(c.args[i].i);
        r.call = kIntCalls[static_cast<size_t>(c.arg_count)];
        return true;
    case Formatter::Float:
        if (!all_of_type(c, 'd')) return false;
        for (int i = 0; i < c.arg_count; ++i)
            r.doubles[i] = c.args[i].d;
        r.call = kDoubleCalls[static_cast<size_t>(c.arg_count)];
        return true;
    }
    return false;
}

} // namespace

std::unique_ptr<MinimalHost> MinimalHost::open(std::string& error, const std::string& path) {
    std::unique_ptr<MinimalHost> panel(new MinimalHost());
    panel->module_ = sim::Module::open(path, error);
    if (!panel->module_) return nullptr;
    // Done once for the process; a later host finds the states ready and goes on from the current
    // one.
    if (g_state.states.empty()) prepare_states();
    panel->lease_.emplace(*panel->module_, &g_panels);
    for (GAUGEHDR* const* g = panel->module_->linkage()->gauge_header_ptr; *g != nullptr; ++g) {
        Gauge gauge;
        gauge.header = *g;
        std::vector<ELEMENT_HEADER*> elements;
        sim::for_each_element(*(*g)->elements_list,
                              [&elements](ELEMENT_HEADER* e, const std::string&) { elements.push_back(e); });
        for (ELEMENT_HEADER* e : elements) {
            Entry entry;
            entry.element = e;
            if (e->element_type == ELEMENT_TYPE_STRING) {
                auto* s    = reinterpret_cast<ELEMENT_STRING*>(e);
                size_t len = static_cast<size_t>(s->max_string_length) + 1;
                // The extra byte holds the terminator: a maximum length of 20 needs 21.
                entry.text.assign(len, '\0');
                entry.baseline_text.assign(len, '\0');
                // A byte copy of the element, so that replayed calls can write text without
                // touching the module's own element.
                std::memcpy(&entry.baseline, s, sizeof entry.baseline);
                // Taken before the push_back below, so the size is the position this entry is
                // about to get.
                gauge.string_entries.push_back(gauge.entries.size());
            }
            gauge.entries.push_back(std::move(entry));
        }
        // The buffer pointers are set only once entries has stopped growing, since growth
        // relocates the Entry objects. Moving the gauge into gauges_ hands over the vector's
        // storage and leaves the entries in place.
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

// Defaulted here, below the definition of Replay, because destroying the stored replays needs the
// complete type.
MinimalHost::~MinimalHost() = default;

// Renews the lease that open took. record_texts needs this after its second host, which leased the
// same table, is gone.
void MinimalHost::take_module() {
    lease_->renew();
}

void MinimalHost::next_state() {
    // Wraps after kStates states, while the tick below doesn't.
    g_state.current = (g_state.current + 1) % kStates;
    g_state.tick += 1.0;
}

// Refreshes an element's variables before its callback runs, because the callback works from them.
// An id of 0 means no source, and a missing callback is skipped.
void MinimalHost::update_entry(Entry& entry) {
    ELEMENT_HEADER* e = entry.element;
    switch (e->element_type) {
    case ELEMENT_TYPE_MOVING_IMAGE: {
        auto* m = reinterpret_cast<ELEMENT_MOVING_IMAGE*>(e);
        if (m->source_var_y.id != 0) lookup(&m->source_var_y);
        if (m->update_y_cb != nullptr) m->update_y_cb(m);
        break;
    }
    case ELEMENT_TYPE_ICON: {
        auto* i = reinterpret_cast<ELEMENT_ICON*>(e);
        if (i->source_var.id != 0) lookup(&i->source_var);
        if (i->update_cb != nullptr) i->update_cb(i);
        break;
    }
    case ELEMENT_TYPE_STRING: {
        auto* s = reinterpret_cast<ELEMENT_STRING*>(e);
        for (MODULE_VAR& v : s->source_var)
            if (v.id != 0) lookup(&v);
        // The element points at the entry's buffer only during the callback. The text stays in the
        // buffer afterwards, where record_texts can read it.
        s->string = entry.text.data();
        if (s->update_cb != nullptr) s->update_cb(s);
        s->string = nullptr;
        break;
    }
    default:
        break;
    }
}

void MinimalHost::update_gauge(size_t g) {
    Gauge& gauge = gauges_[g];
    if (gauge.header->gauge_callback != nullptr)
        gauge.header->gauge_callback(gauge.header, PANEL_SERVICE_PRE_UPDATE, 0);
    for (Entry& entry : gauge.entries)
        update_entry(entry);
}

void MinimalHost::update_panel() {
    for (size_t g = 0; g < gauges_.size(); ++g)
        update_gauge(g);
}

bool MinimalHost::record_texts(std::string& error) {
#if defined(_WIN32)
    // The recording build is a native library: the Windows build times the
    // module's updates alone.
    error = "the formatting baseline is recorded natively only";
    return false;
#else
    std::unique_ptr<MinimalHost> recording = MinimalHost::open(error, AVISTACK_RECORDING_MODULE_PATH);
    if (!recording) return false;
    // RTLD_NOLOAD yields a handle only if the library is already loaded, so the log found is the
    // one the recording host writes to.
    void* handle = dlopen(AVISTACK_RECORDING_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD);
    auto* log    = handle ? static_cast<TextLog*>(dlsym(handle, AVISTACK_TEXT_LOG_SYMBOL)) : nullptr;
    // Gives back just the reference taken above; the recording host still holds the library, so
    // the log pointer stays good until that host is reset.
    if (handle != nullptr) dlclose(handle);
    if (log == nullptr) {
        error = "the recording build has no text log";
        return false;
    }
    // The recording build's strings, by address, as (gauge, entry) of this panel.
    std::map<const ELEMENT_STRING*, std::pair<size_t, size_t>> where;
    if (recording->gauges_.size() != gauges_.size()) {
        error = "the recording build has other gauges than the module";
        return false;
    }
    // Entry positions found in the recording build are later used to index this panel's entries,
    // so the counts must agree gauge by gauge.
    for (size_t g = 0; g < gauges_.size(); ++g) {
        if (recording->gauges_[g].entries.size() != gauges_[g].entries.size()) {
            error = std::string("the recording build's ") + gauge_name(g) + " differs from the module's";
            return false;
        }
        for (size_t k : recording->gauges_[g].string_entries)
            where[reinterpret_cast<const ELEMENT_STRING*>(recording->gauges_[g].entries[k].element)] = {g, k};
    }
    // One list for each pair of state and gauge, at state * gauges + gauge: with 5 gauges, state 2
    // and gauge 3 use list 13. Recording again discards the earlier lists.
    replays_.assign(kStates * gauges_.size(), {});
    calls_recorded_ = calls_copied_ = 0;
    // Stepping kStates times visits each state once, wherever the count stood, and ends on the
    // state it started from.
    for (size_t s = 0; s < kStates; ++s) {
        recording->next_state();
        // Emptied before each update, so the log holds the calls of this state alone.
        log->count = 0;
        recording->update_panel();
        for (size_t i = 0; i < log->count; ++i) {
            auto found = where.find(log->calls[i].element);
            // A call on a string outside the collected entries is dropped and not counted.
            if (found == where.end()) continue;
            auto [g, k] = found->second;
            Replay r;
            r.entry = k;
            if (!make_replay(log->calls[i], r)) {
                // The text as the recording build wrote it, copied.
                r.format = recording->gauges_[g].entries[k].text.data();
                r.call   = call_copy;
                ++calls_copied_;
            }
            ++calls_recorded_;
            replays_[g_state.current * gauges_.size() + g].push_back(std::move(r));
        }
    }
    // The host goes first, then the remembered addresses: once its library is unloaded, another
    // expression could appear at an old address and be given the wrong kind.
    recording.reset();
    // The recording build's expressions leave the host's memory of them.
    std::fill(std::begin(g_state.calc_code), std::end(g_state.calc_code), nullptr);
    take_module();
    return true;
#endif
}

void MinimalHost::format_gauge(size_t g) {
    // Without a recording there is nothing to replay, and indexing the empty list would be out of
    // bounds.
    if (replays_.empty()) return;
    Gauge& gauge = gauges_[g];
    // Replays the calls in the order they were logged, for the same state that an update would use
    // now.
    for (const Replay& r : replays_[g_state.current * gauges_.size() + g])
        r.call(&gauge.entries[r.entry].baseline, r);
}

void MinimalHost::format_panel() {
    for (size_t g = 0; g < gauges_.size(); ++g)
        format_gauge(g);
}

} // namespace benchmarks
