/*
 * Swaps a module's function table pointer for the lifetime of a lease; nested leases must end in
 * reverse order to restore the right table.
 */
#include "sim/host/function_table.h"

#include "sim/host/module_loader.h"

namespace sim {

FunctionTableLease::FunctionTableLease(Module& module, PANELS* table)
    : imports_(module.import_table()), table_(table), previous_(imports_->PANELSentry.fnptr) {
    imports_->PANELSentry.fnptr = table_;
}

FunctionTableLease::~FunctionTableLease() {
    imports_->PANELSentry.fnptr = previous_;
}

void FunctionTableLease::renew() {
    imports_->PANELSentry.fnptr = table_;
}

} // namespace sim
