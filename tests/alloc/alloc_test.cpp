// The module allocates nothing while the host updates it. A minimal host that
// itself never allocates drives every gauge of the table through many
// updates, with the failures each element lists (frozen and zeroed), failing
// calculator reads, clicks and held clicks, and every service, while the
// sanitizer's allocation hooks count what is allocated.
#include "host/panels.h"
#include "sim/module_loader.h"
#include "sim/panels_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*))
    __attribute__((weak));

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

void count_malloc(const volatile void*, size_t) {
    if (g_counting.load()) ++g_allocations;
}
void count_free(const volatile void*) {}

double g_tick   = 0.0;
unsigned g_step = 0;

// Host values that change from update to update, hostile ones included.
double varying_value(unsigned salt) {
    static const double values[] = {0.0, 1.0, -1.0, 0.5, 12.96, 649.99, 65637.0, 1e300, -0.0, 99.991, 600.0};
    return values[(g_step + salt) % (sizeof values / sizeof values[0])];
}

BOOL HOSTCALL calc(PCSTRINGZ code, FLOAT64* f, SINT32*, PCSTRINGZ*) {
    if (f != nullptr) *f = varying_value(static_cast<unsigned>(std::strlen(code)));
    return (g_step % 7) != 3;
}
ID HOSTCALL register_var(PCSTRINGZ) {
    return 1;
}
void HOSTCALL lookup(MODULE_VAR* v) {
    v->var_old = v->var_value;
    if (v->id == TICK18) {
        v->var_value.n = g_tick;
    } else if ((g_step + v->id) % 2 == 0) {
        v->var_value.n = varying_value(v->id);
    } else {
        UINT32 word    = 0x1895u + g_step * 0x1111u;
        v->var_value.n = 0.0;
        std::memcpy(&v->var_value, &word, sizeof word);
    }
}
void HOSTCALL unregister_all() {}

PANELS g_panels = sim::panels_table(sim::minimal_operations(calc, register_var, lookup, unregister_all));

char g_text[64][1100];
int g_next_text = 0;

// The failure actions of the element's list whose keys are active at this
// step: each listed key is active for a stretch of steps now and then.
struct Failure {
    bool freeze = false, zero = false;
};
Failure failure(const ELEMENT_HEADER* e) {
    Failure f;
    if (e->failure_systems == nullptr) return f;
    for (const FAILURE_RECORD* r = e->failure_systems; r->key != 0; ++r) {
        if ((g_step / 17 + static_cast<unsigned>(r->key)) % 3 != 0) continue;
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
        s->string = g_text[g_next_text++ % 64];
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

TEST(Allocation, UpdatesOfEveryGaugeAllocateNothing) {
    if (__sanitizer_install_malloc_and_free_hooks == nullptr) GTEST_SKIP() << "needs the sanitizer build";
    std::string error;
    std::unique_ptr<sim::Module> module = sim::Module::open(AVISTACK_MODULE_PATH, error);
    ASSERT_TRUE(module) << error;
    module->import_table()->PANELSentry.fnptr = &g_panels;
    GAUGEHDR* const* table                    = module->linkage()->gauge_header_ptr;
    __sanitizer_install_malloc_and_free_hooks(count_malloc, count_free);

    g_counting = true;
    for (GAUGEHDR* const* g = table; *g != nullptr; ++g)
        for (int s = PANEL_SERVICE_PRE_QUERY; s <= PANEL_SERVICE_POST_INITIALIZE; ++s)
            if ((*g)->gauge_callback != nullptr) (*g)->gauge_callback(*g, s, 0);
    for (g_step = 0; g_step < 5000; ++g_step) {
        g_tick = g_step % 300 == 0 ? g_tick + 200.0 : g_tick + 1.0;
        for (GAUGEHDR* const* g = table; *g != nullptr; ++g) {
            if ((*g)->gauge_callback != nullptr) (*g)->gauge_callback(*g, PANEL_SERVICE_PRE_UPDATE, 0);
            update_tree(*(*g)->elements_list);
            (*g)->update_routine();
            if ((*g)->gauge_callback != nullptr)
                for (int s = PANEL_SERVICE_POST_UPDATE; s <= PANEL_SERVICE_POST_DRAW; ++s)
                    (*g)->gauge_callback(*g, s, 0);
            if (g_step % 13 == 0) click_all((*g)->mouse_rect);
            // Now and then every service, in number order, as a host might send them out of turn.
            if (g_step % 97 == 0 && (*g)->gauge_callback != nullptr)
                for (int s = PANEL_SERVICE_PRE_QUERY; s <= PANEL_SERVICE_POST_KILL + 1; ++s)
                    (*g)->gauge_callback(*g, s, 0);
        }
    }
    for (GAUGEHDR* const* g = table; *g != nullptr; ++g)
        if ((*g)->gauge_callback != nullptr) {
            (*g)->gauge_callback(*g, PANEL_SERVICE_PRE_KILL, 0);
            (*g)->gauge_callback(*g, PANEL_SERVICE_POST_KILL, 0);
        }
    g_counting = false;
    __sanitizer_install_malloc_and_free_hooks(nullptr, nullptr);
    EXPECT_EQ(g_allocations.load(), 0);
}

// The hooks see allocations at all: a check that the count above means something.
TEST(Allocation, CounterSeesAnAllocation) {
    if (__sanitizer_install_malloc_and_free_hooks == nullptr) GTEST_SKIP() << "needs the sanitizer build";
    g_allocations = 0;
    __sanitizer_install_malloc_and_free_hooks(count_malloc, count_free);
    g_counting       = true;
    void* volatile p = std::malloc(16);
    g_counting       = false;
    std::free(p);
    __sanitizer_install_malloc_and_free_hooks(nullptr, nullptr);
    EXPECT_GE(g_allocations.load(), 1);
}

} // namespace
