// The whole function table a host hands a module. The operations the module
// uses sit in their slots; every other slot is a routine that ends the run
// with the slot's name, so that a call through a wrong slot cannot pass
// unseen.
#pragma once

#include "host/panels.h"

#include <cstddef>

namespace sim {

// The operations this host offers, as the module calls them.
struct PanelsOperations {
    EXECUTE_CALCULATOR_CODE execute_calculator_code     = nullptr;
    REGISTER_NAMED_VARIABLE register_named_variable     = nullptr;
    LOOKUP_VAR lookup_var                               = nullptr;
    UNREGISTER_ALL_NAMED_VARS unregister_all_named_vars = nullptr;
    ELEMENT_LIST_OPERATION element_list_query           = nullptr;
    ELEMENT_LIST_INSTALL element_list_install           = nullptr;
    ELEMENT_LIST_OPERATION element_list_initialize      = nullptr;
    ELEMENT_LIST_OPERATION element_list_update          = nullptr;
    ELEMENT_LIST_GENERATE element_list_generate         = nullptr;
    ELEMENT_LIST_OPERATION element_list_plot            = nullptr;
    ELEMENT_LIST_OPERATION element_list_kill            = nullptr;
};

// Element-list operations that do nothing, and no other operation: the start
// of a minimal host that only updates gauges.
PanelsOperations element_lists_ignored();
// Those, and the four operations a minimal host supplies itself.
PanelsOperations minimal_operations(EXECUTE_CALCULATOR_CODE calculate,
                                    REGISTER_NAMED_VARIABLE register_variable, LOOKUP_VAR lookup,
                                    UNREGISTER_ALL_NAMED_VARS unregister_all);

// A table with every slot filled: the given operations (a null one counts as
// not offered) and, everywhere else, the routine that reports the slot.
PANELS panels_table(const PanelsOperations& operations);

// The host's name of slot k (0 to PANELS_SLOT_COUNT - 1), or null.
const char* panels_slot_name(size_t k);

// The exit status of a run that a module ended by calling a slot this host
// does not offer.
constexpr int kExitSlotNotOffered = 3;

// What a call through a slot not offered does: by default it prints
// "the module called NAME, which this host does not offer" and ends the
// process with kExitSlotNotOffered. The handler must not return.
using SlotNotOfferedHandler = void (*)(const char* slot);
void set_slot_not_offered_handler(SlotNotOfferedHandler handler);

} // namespace sim
