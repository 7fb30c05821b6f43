// The one pointer through which a module reaches its host: the function
// table its ImportTable names (PANELSentry.fnptr). Whoever answers the
// module's calls takes the module over with a FunctionTableLease, and the
// lease gives the module back to whoever had it before.
#pragma once

#include "host/panels.h"

namespace sim {

class Module;

class FunctionTableLease {
  public:
    // Points the module at table, keeping the table it pointed at.
    FunctionTableLease(Module& module, PANELS* table);
    // Points the module back at the table it had before the lease.
    ~FunctionTableLease();
    FunctionTableLease(const FunctionTableLease&)            = delete;
    FunctionTableLease& operator=(const FunctionTableLease&) = delete;

    // Points the module at the lease's table again, after another wrote the
    // pointer (a host loading the module afresh).
    void renew();
    PANELS* table() const { return table_; }

  private:
    GAUGESIMPORT* imports_;
    PANELS* table_;
    PANELS* previous_;
};

} // namespace sim
