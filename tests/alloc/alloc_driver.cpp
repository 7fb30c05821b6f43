#include "tests/alloc/alloc_driver.h"

#include "sim/host/panels_table.h"

#include <cstring>
#include <limits>

namespace alloc_test {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Where the gauges' branches change: the transponder knob's positions (OFF,
// SBY, ON, ALT, TST 4.0) and the values between and beyond them, the DME's
// distance limit and speed band, the fuel display's range and the values
// that stand for no value, the limits of the integer conversions, and the
// values no gauge expects.
const double kValues[] = {
    0.0,           1.0,
    2.0,           3.0,
    4.0,           5.0,
    0.5,           3.5,
    4.5,           -1.0,
    -0.0,          -0.01,
    0.004,         99.99,
    99.995,        100.0,
    999.99,        1000.0,
    649.0,         650.0,
    65535.0,       65536.0,
    65637.0,       9999.0,
    12.96,         600.0,
    2147483647.0,  2147483648.0,
    4294967295.0,  4294967296.0,
    -2147483649.0, 1e300,
    -1e300,        kInf,
    -kInf,         kNaN,
    -kNaN,         std::numeric_limits<double>::denorm_min(),
};
// Decimal-digit words, in band and out: every digit 0 or 9, digits of 10 to
// 15, bits above the four digits.
const UINT32 kWords[] = {
    0x0000u, 0x1895u, 0x9999u,     0x1200u,     0x7777u,  0xAAAAu,
    0xFFFFu, 0x0A0Au, 0x12345678u, 0xFFFFFFFFu, 0x10000u,
};
constexpr unsigned kValueCount = sizeof kValues / sizeof kValues[0];
constexpr unsigned kWordCount  = sizeof kWords / sizeof kWords[0];

// Each held value lasts longer than the longest tick timer (the reply blink's 80 ticks).
constexpr unsigned kHoldSteps    = 100;
constexpr unsigned kVaryingSteps = 5000;
// A failing calculator read now and then, a click round, all services out of turn.
constexpr unsigned kCalcFailEvery  = 7;
constexpr unsigned kClickEvery     = 13;
constexpr unsigned kServicesEvery  = 97;
constexpr unsigned kFailureStretch = 17;
constexpr unsigned kTickJumpEvery  = 300;
constexpr double kTickJump         = 200.0;
constexpr size_t kTexts = 64, kTextBytes = 1100;

double g_tick   = 0.0;
unsigned g_step = 0;
bool g_holding  = false; // every input holds kValues[g_held] and kWords[g_held % kWordCount]
unsigned g_held = 0;
char g_text[kTexts][kTextBytes];
unsigned g_next_text = 0;

double value_for(unsigned salt) {
    return g_holding ? kValues[g_held] : kValues[(g_step + salt) % kValueCount];
}
UINT32 word_for(unsigned salt) {
    return g_holding ? kWords[g_held % kWordCount] : kWords[(g_step + salt) % kWordCount];
}

BOOL HOSTCALL calc(PCSTRINGZ code, FLOAT64* f, SINT32*, PCSTRINGZ*) {
    if (f != nullptr) *f = value_for(static_cast<unsigned>(std::strlen(code)));
    return g_holding || (g_step % kCalcFailEvery) != 3;
}
ID HOSTCALL register_var(PCSTRINGZ) {
    return 1;
}
// Held: even steps give the value, odd ones the word, so that every source
// sees both; varying: the source's number decides.
void HOSTCALL lookup(MODULE_VAR* v) {
    v->var_old = v->var_value;
    if (v->id == TICK18) {
        v->var_value.n = g_tick;
        return;
    }
    bool as_value = g_holding ? g_step % 2 == 0 : (g_step + v->id) % 2 == 0;
    if (as_value) {
        v->var_value.n = value_for(v->id);
    } else {
        UINT32 word    = word_for(v->id);
        v->var_value.n = 0.0;
        std::memcpy(&v->var_value, &word, sizeof word);
    }
}
void HOSTCALL unregister_all() {}

PANELS g_panels = sim::panels_table(sim::minimal_operations(calc, register_var, lookup, unregister_all));

// The failure actions of the element's list whose keys are active at this
// step: each listed key is active for a stretch of steps now and then.
struct Failure {
    bool freeze = false, zero = false;
};
Failure failure(const ELEMENT_HEADER* e) {
    Failure f;
    if (e->failure_systems == nullptr) return f;
    for (const FAILURE_RECORD* r = e->failure_systems; r->key != 0; ++r) {
        if ((g_step / kFailureStretch + static_cast<unsigned>(r->key)) % 3 != 0) continue;
        f.freeze |= r->action == FAIL_ACTION_FREEZE;
        f.zero |= r->action == FAIL_ACTION_ZERO;
    }
    return f;
}

// A source as the host refreshes it, zeroed under a zero failure.
void refresh(MODULE_VAR& v, const Failure& f) {
    lookup(&v);
    if (f.zero) v.var_value.n = 0.0;
}

void update_tree(ELEMENT_HEADER* e) {
    Failure f = failure(e);
    switch (e->element_type) {
    case ELEMENT_TYPE_MOVING_IMAGE: {
        auto* m = reinterpret_cast<ELEMENT_MOVING_IMAGE*>(e);
        refresh(m->source_var_y, f);
        if (m->update_y_cb != nullptr && !f.freeze) m->update_y_cb(m);
        break;
    }
    case ELEMENT_TYPE_ICON: {
        auto* i = reinterpret_cast<ELEMENT_ICON*>(e);
        refresh(i->source_var, f);
        if (i->update_cb != nullptr && !f.freeze) i->update_cb(i);
        break;
    }
    case ELEMENT_TYPE_STRING: {
        auto* s = reinterpret_cast<ELEMENT_STRING*>(e);
        for (MODULE_VAR& v : s->source_var)
            refresh(v, f);
        s->string = g_text[g_next_text++ % kTexts];
        if (s->update_cb != nullptr && !f.freeze) s->update_cb(s);
        s->string = nullptr;
        break;
    }
    default:
        break;
    }
    if (e->next_element != nullptr)
        for (ELEMENT_HEADER* const* c = e->next_element; *c != nullptr; ++c)
            update_tree(*c);
}

// Every mouse function of the list, pressed once or, where it repeats, held a few times.
void click_all(const MOUSERECT* r) {
    for (; r->rect_type != MOUSE_RECT_EOL; ++r) {
        if (r->mouse_function == nullptr) continue;
        PIXPOINT p  = {static_cast<SINT32>(g_step % 5), 1};
        int presses = (r->mouse_flags & MOUSE_DOWN_REPEAT) != 0 ? 3 : 1;
        for (int i = 0; i < presses; ++i)
            r->mouse_function(&p, r->mouse_flags);
    }
}

void services(GAUGEHDR* g, int first, int last) {
    if (g->gauge_callback != nullptr)
        for (int s = first; s <= last; ++s)
            g->gauge_callback(g, s, 0);
}

void step(GAUGEHDR* const* table) {
    g_tick = g_step % kTickJumpEvery == 0 ? g_tick + kTickJump : g_tick + 1.0;
    for (GAUGEHDR* const* g = table; *g != nullptr; ++g) {
        services(*g, PANEL_SERVICE_PRE_UPDATE, PANEL_SERVICE_PRE_UPDATE);
        update_tree(*(*g)->elements_list);
        (*g)->update_routine();
        services(*g, PANEL_SERVICE_POST_UPDATE, PANEL_SERVICE_POST_DRAW);
        if (g_step % kClickEvery == 0) click_all((*g)->mouse_rect);
        // Now and then every service, in number order, as a host might send them out of turn.
        if (g_step % kServicesEvery == 0) services(*g, PANEL_SERVICE_PRE_QUERY, PANEL_SERVICE_POST_KILL + 1);
    }
}

} // namespace

PANELS* panels() {
    return &g_panels;
}

unsigned value_count() {
    return kValueCount;
}

unsigned word_count() {
    return kWordCount;
}

void run_all_gauges(GAUGEHDR* const* table) {
    for (GAUGEHDR* const* g = table; *g != nullptr; ++g)
        services(*g, PANEL_SERVICE_PRE_QUERY, PANEL_SERVICE_POST_INITIALIZE);
    g_step    = 0;
    g_holding = true;
    for (g_held = 0; g_held < kValueCount; ++g_held)
        for (unsigned i = 0; i < kHoldSteps; ++i, ++g_step)
            step(table);
    g_holding = false;
    for (unsigned i = 0; i < kVaryingSteps; ++i, ++g_step)
        step(table);
    for (GAUGEHDR* const* g = table; *g != nullptr; ++g) {
        services(*g, PANEL_SERVICE_PRE_KILL, PANEL_SERVICE_PRE_KILL);
        services(*g, PANEL_SERVICE_POST_KILL, PANEL_SERVICE_POST_KILL);
    }
}

} // namespace alloc_test
