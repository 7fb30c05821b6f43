/*
 * Builds the table of function pointers that a module calls the host through. A template makes one
 * reporting routine per slot, panels_table puts these into all slots, and the operations the host
 * supplies then replace theirs. Slot numbers tie the parts together: the same k picks a slot's
 * name and its routine. The handler is a single global read at the time of the call, so changing
 * it also affects tables already handed out.
 */
#include "sim/host/panels_table.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace sim {
namespace {

#define SLOT_NAME(offset, type, name) #name,
// The names follow the order of the slot lists, so an entry's index is its slot number.
constexpr const char* kSlotNames[] = {PANELS_SLOTS(SLOT_NAME)
#if defined(HOST_ABI_X86_64)
                                          PANELS_SLOTS_X86_64_EXTRA(SLOT_NAME)
#endif
};
#undef SLOT_NAME
static_assert(sizeof kSlotNames / sizeof kSlotNames[0] == PANELS_SLOT_COUNT, "one name per slot");

[[noreturn]] void report_and_exit(const char* slot) {
    std::fprintf(stderr, "avistack-sim: the module called %s, which this host does not offer\n", slot);
    // _Exit need not flush the streams and runs no exit handlers, so the message is flushed by
    // hand.
    std::fflush(stderr);
    std::_Exit(kExitSlotNotOffered);
}

SlotNotOfferedHandler g_handler = report_and_exit;

// One routine per slot, so that each knows its name. It never returns, so the
// arguments a module pushed (whatever the slot's real signature) do not matter.
template <size_t K> void HOSTCALL slot_not_offered() {
    g_handler(kSlotNames[K]);
    // Reached only if the handler returns; the run ends here rather than going back into the
    // module.
    report_and_exit(kSlotNames[K]);
}

template <size_t... K>
constexpr std::array<PANELS_UNUSED_SLOT, sizeof...(K)> not_offered(std::index_sequence<K...>) {
    return {slot_not_offered<K>...};
}
constexpr auto kNotOffered = not_offered(std::make_index_sequence<PANELS_SLOT_COUNT>{});

// Slot k from its byte offset in the 32-bit layout or in the 64-bit one, and
// from a field's offset in this build's layout.
constexpr size_t slot_of_i686_offset(size_t offset) {
    // Offset 24 gives slot 0 and offset 32 slot 2; one below 24 would wrap round.
    return (offset - 24) / 4;
}
#if defined(HOST_ABI_X86_64)
constexpr size_t slot_of_x86_64_offset(size_t offset) {
    // Offset 32 gives slot 0 and offset 48 slot 2.
    return (offset - 32) / 8;
}
#endif
constexpr size_t slot_of_field_offset(size_t offset) {
    return (offset - offsetof(PANELS, reserved1)) / sizeof(PANELS_UNUSED_SLOT);
}

// The slot's given operation, or the routine that reports it.
template <typename T> T offered_or_not(T operation, size_t k) {
    return operation != nullptr ? operation : reinterpret_cast<T>(kNotOffered[k]);
}

void HOSTCALL ignore_element(ELEMENT_HEADER*) {}
void HOSTCALL ignore_install(ELEMENT_HEADER*, void*) {}
void HOSTCALL ignore_generate(ELEMENT_HEADER*, UINT32) {}

} // namespace

PanelsOperations element_lists_ignored() {
    // Operations not set here stay null, so panels_table makes them report.
    PanelsOperations ops;
    ops.element_list_query      = ignore_element;
    ops.element_list_install    = ignore_install;
    ops.element_list_initialize = ignore_element;
    ops.element_list_update     = ignore_element;
    ops.element_list_generate   = ignore_generate;
    ops.element_list_plot       = ignore_element;
    ops.element_list_kill       = ignore_element;
    return ops;
}

PanelsOperations minimal_operations(EXECUTE_CALCULATOR_CODE calculate,
                                    REGISTER_NAMED_VARIABLE register_variable, LOOKUP_VAR lookup,
                                    UNREGISTER_ALL_NAMED_VARS unregister_all) {
    PanelsOperations ops          = element_lists_ignored();
    ops.execute_calculator_code   = calculate;
    ops.register_named_variable   = register_variable;
    ops.lookup_var                = lookup;
    ops.unregister_all_named_vars = unregister_all;
    return ops;
}

PANELS panels_table(const PanelsOperations& ops) {
    PANELS table{};
#define FILL_SLOT(offset, type, name)                                                                        \
    table.name = reinterpret_cast<type>(kNotOffered[slot_of_i686_offset(offset)]);
    // The offsets of the 32-bit layout serve in a 64-bit build too: they only yield the slot
    // number, while the field is set by name.
    PANELS_SLOTS(FILL_SLOT)
#undef FILL_SLOT
#if defined(HOST_ABI_X86_64)
#define FILL_SLOT_64(offset, type, name)                                                                     \
    table.name = reinterpret_cast<type>(kNotOffered[slot_of_x86_64_offset(offset)]);
    PANELS_SLOTS_X86_64_EXTRA(FILL_SLOT_64)
#undef FILL_SLOT_64
#endif
#define OFFER(name) table.name = offered_or_not(ops.name, slot_of_field_offset(offsetof(PANELS, name)))
    OFFER(execute_calculator_code);
    OFFER(register_named_variable);
    OFFER(lookup_var);
    OFFER(unregister_all_named_vars);
    OFFER(element_list_query);
    OFFER(element_list_install);
    OFFER(element_list_initialize);
    OFFER(element_list_update);
    OFFER(element_list_generate);
    OFFER(element_list_plot);
    OFFER(element_list_kill);
#undef OFFER
    return table;
}

const char* panels_slot_name(size_t k) {
    return k < PANELS_SLOT_COUNT ? kSlotNames[k] : nullptr;
}

void set_slot_not_offered_handler(SlotNotOfferedHandler handler) {
    // Null brings the default back, so g_handler is never null when a slot calls it.
    g_handler = handler != nullptr ? handler : report_and_exit;
}

} // namespace sim
