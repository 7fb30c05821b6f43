// The module's boundary: what the host reads from Linkage and ImportTable,
// the gauge headers, and the lifecycle routines.
#include "support/host_fixture.h"

#include "sim/host/function_table.h"
#include "sim/host/panels_table.h"

#include <cstring>
#include <set>

namespace {

using avistack_test::HostTest;

// What the test of the gauge table expects of one gauge: width is compared with size_x_mm, face
// with the resource id of the root element, and has_callback with whether the header has a
// callback at all.
struct GaugeEntry {
    const char* name;
    UINT32 width;
    SINT32 face;
    bool has_callback;
};

// The gauge table in its order; gauges join it at their entry.
// clang-format off
const GaugeEntry kGaugeTable[] = {
//   name               width  face  callback
    {"RadioTrans",      400,   272,  true},
    {"RadioDME",        200,   312,  true},
    {"RadioAudio",      719,   282,  false},
    {"RadioCom1Nav1_1", 400,   294,  true},
    {"RadioCom2Nav2",   879,   294,  true},
    {"RadioAdf",        400,   330,  true},
    {"RadioCom1Nav1",   1050,  288,  true},
    {"FuelFlow",        205,   309,  true},
};
// clang-format on

using FrameTest = HostTest;

TEST_F(FrameTest, LinkageIdentifiesTheModule) {
    const GAUGESLINKAGE* l = host->module().linkage();
    EXPECT_EQ(l->ModuleID, 0x13u);
    EXPECT_EQ(l->ModuleVersion, 0x900u);
    EXPECT_EQ(l->ModuleFlags, 0u);
    EXPECT_EQ(l->ModulePriority, 0u);
    EXPECT_NE(l->ModuleInit, nullptr);
    EXPECT_NE(l->ModuleDeinit, nullptr);
    // The place after the last possible gauge is null, so a loop that runs to a null pointer ends
    // even when the table is full.
    EXPECT_EQ(l->gauge_header_ptr[GAUGE_TABLE_SIZE], nullptr);
}

TEST_F(FrameTest, ImportTableCarriesTheHostFunctionTable) {
    const GAUGESIMPORT* t = host->module().import_table();
    EXPECT_EQ(t->PANELSentry.fnID, 0x0Fu);
    // The same address, not an equal copy: the module calls through the host's own table. The null
    // entry checked next marks the end of the import list.
    EXPECT_EQ(t->PANELSentry.fnptr, host->panels());
    EXPECT_EQ(t->nullentry.fnID, 0u);
    EXPECT_EQ(t->nullentry.fnptr, nullptr);
}

// A lease points the module at its table for as long as it lives and then
// gives the module back to the table it found, leases inside leases too; a
// host that loads the module afresh takes it back only where it renews.
TEST_F(FrameTest, FunctionTableLeasesGiveTheModuleBack) {
    // The pointer is kept across host->reset() below, so the test also relies on the import table
    // staying at one address.
    GAUGESIMPORT* t = host->module().import_table();
    // Copies of the host's table at addresses of their own, so comparing pointers tells who holds
    // the module. They are declared outside the blocks because they must outlive the leases that
    // point at them.
    PANELS outer = *host->panels(), inner = *host->panels();
    {
        sim::FunctionTableLease first(host->module(), &outer);
        EXPECT_EQ(t->PANELSentry.fnptr, &outer);
        {
            sim::FunctionTableLease second(host->module(), &inner);
            EXPECT_EQ(t->PANELSentry.fnptr, &inner);
            // Resets the host while both leases are still alive. This puts the host's table back
            // under them, and the module stays with the host until a lease renews.
            host->reset();
            EXPECT_EQ(t->PANELSentry.fnptr, host->panels()) << "a reset host takes the module back";
            second.renew();
            EXPECT_EQ(t->PANELSentry.fnptr, &inner);
        }
        // The inner lease gives back the table it found when it was made, &outer, and not the
        // host's table that was in place when it renewed.
        EXPECT_EQ(t->PANELSentry.fnptr, &outer);
    }
    EXPECT_EQ(t->PANELSentry.fnptr, host->panels());
}

TEST_F(FrameTest, GaugeTableHoldsTheGaugesInOrder) {
    GAUGEHDR* const* table = host->module().linkage()->gauge_header_ptr;
    size_t n = 0, last_entry = 0;
    for (; table[n] != nullptr; ++n) {
        // Stops the walk if the closing null is missing, before n runs on beyond the table.
        ASSERT_LT(n, static_cast<size_t>(GAUGE_TABLE_SIZE));
        const GAUGEHDR* g = table[n];
        size_t entry      = 0;
        // Looks the name up in the expected table by its text. A name that isn't there leaves
        // entry at the table's size, which the next assertion catches before entry is used as an
        // index.
        while (entry < std::size(kGaugeTable) && std::string(kGaugeTable[entry].name) != g->gauge_name)
            ++entry;
        ASSERT_LT(entry, std::size(kGaugeTable)) << "unexpected gauge " << g->gauge_name;
        // Positions must rise strictly, so a gauge listed twice fails as well. Together with the
        // count after the loop, this means that each expected gauge appears exactly once.
        EXPECT_TRUE(n == 0 || entry > last_entry) << g->gauge_name << " is out of order";
        last_entry             = entry;
        const GaugeEntry& want = kGaugeTable[entry];
        SCOPED_TRACE(want.name);
        EXPECT_EQ(g->gauge_header_version, 800u);
        EXPECT_EQ(g->size_x_mm, want.width);
        EXPECT_EQ(g->size_y_mm, 0u);
        EXPECT_EQ(g->x_adjust, 0.0f);
        EXPECT_EQ(g->y_adjust, 0.0f);
        EXPECT_EQ(g->user_data, 0u);
        EXPECT_EQ(g->parameters, nullptr);
        EXPECT_EQ(g->flags, 0u);
        EXPECT_EQ(g->gauge_callback != nullptr, want.has_callback);
        ASSERT_NE(g->elements_list, nullptr);
        // elements_list points to a list of elements, and its first entry is the root, the gauge's
        // face.
        const ELEMENT_HEADER* root = *g->elements_list;
        EXPECT_EQ(root->element_type, static_cast<UINT32>(ELEMENT_TYPE_STATIC_IMAGE));
        EXPECT_EQ(root->resource_id, want.face);
        EXPECT_EQ(root->position.x, 0);
        EXPECT_EQ(root->position.y, 0);
        // The same seven routines in every header.
        EXPECT_EQ(g->query_routine, table[0]->query_routine);
        // Comparing with the first header is enough to show that all headers share one routine,
        // and needs no name for it.
        EXPECT_EQ(g->install_routine, table[0]->install_routine);
        EXPECT_EQ(g->initialize_routine, table[0]->initialize_routine);
        EXPECT_EQ(g->update_routine, table[0]->update_routine);
        EXPECT_EQ(g->generate_routine, table[0]->generate_routine);
        EXPECT_EQ(g->draw_routine, table[0]->draw_routine);
        EXPECT_EQ(g->kill_routine, table[0]->kill_routine);
    }
    EXPECT_EQ(n, std::size(kGaugeTable)) << "every gauge is in the table";
    EXPECT_STREQ(table[0]->gauge_name, "RadioTrans");
}

TEST_F(FrameTest, EveryMouseListIsWellFormed) {
    for (GAUGEHDR* const* g = host->module().linkage()->gauge_header_ptr; *g != nullptr; ++g) {
        SCOPED_TRACE((*g)->gauge_name);
        const MOUSERECT* r = (*g)->mouse_rect;
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->rect_type, static_cast<UINT32>(MOUSE_RECT_PARENT));
        EXPECT_EQ(r->relative_box.x, 0);
        EXPECT_EQ(r->relative_box.y, 0);
        EXPECT_EQ(r->relative_box.size_x, 0);
        EXPECT_EQ(r->relative_box.size_y, 0);
        // Counts open parents. The loop starts at the entry just checked, so a list of parent,
        // child, end, end-of-list gives 1, 1, 0 and ends at 0.
        int depth = 0;
        for (; r->rect_type != MOUSE_RECT_EOL; ++r) {
            if (r->rect_type == MOUSE_RECT_PARENT) ++depth;
            if (r->rect_type == MOUSE_RECT_END_PARENT) --depth;
            if (r->rect_type == MOUSE_RECT_CHILD) {
                EXPECT_GE(depth, 1);
                // Comparing the two answers with != demands exactly one of them: an entry with
                // both fails, and so does one with neither.
                EXPECT_TRUE((r->event_id != 0) != (r->mouse_function != nullptr))
                    << "a child names a key event or a function, never both";
            }
            // Catches an end without its parent at once. The final count alone would miss it if a
            // later parent brought the depth back to 0.
            ASSERT_GE(depth, 0);
        }
        EXPECT_EQ(depth, 0);
    }
}

// Walks a tree depth first, calling visit for every element.
template <typename Visit> void walk(const ELEMENT_HEADER* e, Visit visit) {
    // An element is visited before its children, and children in list order. Nothing limits the
    // depth, so the module's trees must be finite and free of loops.
    visit(e);
    if (e->next_element != nullptr)
        for (ELEMENT_HEADER* const* c = e->next_element; *c != nullptr; ++c)
            walk(*c, visit);
}

// What a host may rely on beyond the fields each gauge sets: every element
// names its own gauge's header, host fields are null, failure records and
// mouse entries leave the host's field empty.
TEST_F(FrameTest, RecordsLeaveTheHostsFieldsAndNameTheirGauge) {
    for (GAUGEHDR* const* g = host->module().linkage()->gauge_header_ptr; *g != nullptr; ++g) {
        SCOPED_TRACE((*g)->gauge_name);
        EXPECT_EQ((*g)->position.x, 0);
        EXPECT_EQ((*g)->size.x, 0);
        EXPECT_EQ((*g)->usage, nullptr);
        EXPECT_EQ((*g)->key_id, 0u);
        walk(*(*g)->elements_list, [&](const ELEMENT_HEADER* e) {
            EXPECT_EQ(e->gauge_header, *g) << "element at (" << e->position.x << ", " << e->position.y << ")";
            EXPECT_EQ(e->previous_element, nullptr);
            EXPECT_EQ(e->previous_position.x, 0);
            EXPECT_EQ(e->ofs.x, 0);
            // A record with key 0 closes the list, and a null pointer means that the element has
            // no failure records.
            for (const FAILURE_RECORD* r = e->failure_systems; r != nullptr && r->key != 0; ++r) {
                EXPECT_EQ(r->reserved, nullptr);
            }
            if (e->element_type == ELEMENT_TYPE_STRING) {
                // The cast holds only for string elements, whose record begins with the common
                // header, so the type has to be tested first.
                const auto* s = reinterpret_cast<const ELEMENT_STRING*>(e);
                EXPECT_STREQ(s->font_name, "Quartz");
                EXPECT_EQ(s->char_height, 37);
                EXPECT_EQ(s->use_user_color, 0);
            }
        });
        // The loop has no end condition of its own, so the end-of-list entry is checked too before
        // the break.
        for (const MOUSERECT* r = (*g)->mouse_rect;; ++r) {
            EXPECT_EQ(r->api_data, nullptr);
            if (r->rect_type == MOUSE_RECT_EOL) break;
        }
    }
}

// Every slot the module has no business calling ends the run with its name;
// a call through a wrong slot can never pass as a silent no-op.
TEST(PanelsTable, SlotsNotOfferedEndTheRunNamingTheSlot) {
    // In this style the child process starts the test binary afresh instead of continuing from a
    // fork, which avoids trouble with threads already running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    PANELS table          = sim::panels_table(sim::element_lists_ignored());
    const char* offered[] = {"element_list_query",  "element_list_install",  "element_list_initialize",
                             "element_list_update", "element_list_generate", "element_list_plot",
                             "element_list_kill"};
    size_t not_offered    = 0;
    // Goes through the table by number, so a slot added to PANELS is covered without a change
    // here.
    for (size_t k = 0; k < PANELS_SLOT_COUNT; ++k) {
        const char* name = sim::panels_slot_name(k);
        ASSERT_NE(name, nullptr) << k;
        bool is_offered = std::any_of(std::begin(offered), std::end(offered),
                                      [&](const char* o) { return std::strcmp(o, name) == 0; });
        PANELS_UNUSED_SLOT slot;
        // Reads slot k as if the table were an array of equal pointers starting at reserved1.
        // memcpy copies the bytes, so a member of another function type is not read through the
        // wrong one.
        std::memcpy(&slot, reinterpret_cast<const char*>(&table.reserved1) + k * sizeof slot, sizeof slot);
        if (is_offered) continue;
        // Counted for the check after the loop. A misspelled name in offered would match no slot,
        // and the count would come out too high.
        ++not_offered;
        // The call is expected to end the process, so it runs in a child whose exit code and
        // message are then compared.
        EXPECT_EXIT(slot(), ::testing::ExitedWithCode(sim::kExitSlotNotOffered),
                    std::string("the module called ") + name + ", which this host does not offer")
            << "slot " << k;
    }
    // The table above leaves out the four data operations as well.
    EXPECT_EQ(not_offered, static_cast<size_t>(PANELS_SLOT_COUNT) - std::size(offered));
    EXPECT_STREQ(sim::panels_slot_name(0), "reserved1");
    // The slot's byte offset 276, less the 24 bytes ahead of the first slot, divided by 4 bytes a
    // pointer, gives slot 63.
    EXPECT_STREQ(sim::panels_slot_name((276 - 24) / 4), "execute_calculator_code");
    EXPECT_STREQ(sim::panels_slot_name(PANELS_SLOT_COUNT - 1), "is_master");
    // One past the last slot gives null instead of reading beyond the names.
    EXPECT_EQ(sim::panels_slot_name(PANELS_SLOT_COUNT), nullptr);
}

TEST_F(FrameTest, GaugeNamesMatchExactly) {
    // Near misses in letter case, surrounding spaces, a missing or added last character, an unused
    // variant number, and the empty name. A lookup by prefix or without regard to case would
    // accept some of them.
    const char* wrong[] = {"radiotrans",      "RADIOTRANS", "RadioTrans ",
                           " RadioTrans",     "RadioTran",  "RadioTrans2",
                           "RadioCom1Nav1_2", "",           "Radio"};
    for (const char* name : wrong) {
        std::string error;
        EXPECT_FALSE(host->place(name, error)) << name;
        EXPECT_NE(error.find("unknown gauge"), std::string::npos) << error;
    }
    for (const std::string& name : host->gauge_names()) {
        std::string error;
        EXPECT_TRUE(host->place(name, error)) << error;
        // A new placement goes to the end of the list, so the last one must be the gauge just
        // placed.
        EXPECT_EQ(host->placement(host->placement_count() - 1).name, name);
    }
}

TEST_F(FrameTest, LifecycleRoutinesAlwaysPassTheTransponderRoot) {
    GAUGEHDR* const* table     = host->module().linkage()->gauge_header_ptr;
    // The first gauge in the table is the transponder. Its root is the element expected below,
    // whichever gauge's routines are called, so a host can't tell from the element which gauge is
    // meant.
    ELEMENT_HEADER* trans_root = *table[0]->elements_list;
    for (GAUGEHDR* const* g = table; *g != nullptr; ++g) {
        // The host's record of calls keeps growing across gauges, so the seven calls of this round
        // are found by counting from here.
        size_t before = host->element_list_calls().size();
        (*g)->query_routine();
        (*g)->install_routine(host->module().resource_handle());
        (*g)->initialize_routine();
        (*g)->update_routine();
        (*g)->generate_routine(0);
        (*g)->draw_routine();
        (*g)->kill_routine();
        const auto& calls = host->element_list_calls();
        // Stops before the loop below would read past the record.
        ASSERT_EQ(calls.size() - before, 7u) << (*g)->gauge_name;
        // The operations in the order of the calls above. The draw routine shows up as "plot",
        // after the name of the host's function.
        const char* operations[] = {"query", "install", "initialize", "update", "generate", "plot", "kill"};
        for (size_t i = 0; i < 7; ++i) {
            EXPECT_EQ(calls[before + i].operation, operations[i]) << (*g)->gauge_name;
            EXPECT_EQ(calls[before + i].element, trans_root) << (*g)->gauge_name << " " << operations[i];
        }
    }
}

TEST_F(FrameTest, HostRunsTheLifecycleRoutinesInOrder) {
    place({"RadioTrans"});
    update(1);
    std::vector<std::string> ops;
    for (const auto& c : host->element_list_calls())
        ops.push_back(c.operation);
    // One placement and one update give the three setup calls and then a single round of drawing.
    // "kill" is absent until the host unloads.
    const std::vector<std::string> expected = {"query",  "install",  "initialize",
                                               "update", "generate", "plot"};
    EXPECT_EQ(ops, expected);
    host->unload();
    EXPECT_EQ(host->element_list_calls().back().operation, "kill");
}

TEST_F(FrameTest, ModuleStateStartsFreshWithEachLoad) {
    // The transponder's latch registers its variable at the first update of a load.
    place({"RadioTrans"});
    update(1);
    double v = 0;
    // The test looks at whether the variable exists; its value does not matter here.
    EXPECT_TRUE(host->var("SW_TRANS_POS", v));
    // This resets the pointer and so destroys the host, unlike host->reset() in the lease test. It
    // comes before create() so that the old host is gone when the new one loads the module;
    // otherwise both would exist at once.
    host.reset();
    std::string error;
    host = sim::Host::create(avistack_test::module_path(), error);
    ASSERT_TRUE(host) << error;
    // The new host starts without placements, so the gauge has to be placed again before an update
    // can reach it.
    place({"RadioTrans"});
    update(1);
    EXPECT_TRUE(host->var("SW_TRANS_POS", v)) << "the latch fires again after the module is loaded again";
}

} // namespace
