// Watches a loaded module from the host's side, for long randomised runs:
// which calculator expressions it evaluates and what they return, and the
// rules every element keeps whatever the module is fed. Nothing in it knows
// a particular gauge; it reads the gauge table.
#pragma once

#include "sim/host/function_table.h"
#include "sim/host/host.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace sim {

class ModuleWatch {
  public:
    // Routes the module's calculator calls through the watch (the rest of the
    // host's function table stays as it is) and records the element records'
    // fixed fields. One watch at a time.
    explicit ModuleWatch(Host& host);
    ~ModuleWatch();
    // Starts watching afresh, for a module whose data has been put back as it
    // was loaded and a host that has been reset: forgets the expressions and
    // values seen, keeps the records' fixed fields, and routes the
    // calculator through the watch again.
    void restart();
    ModuleWatch(const ModuleWatch&)            = delete;
    ModuleWatch& operator=(const ModuleWatch&) = delete;

    // Distinct expression texts the module has evaluated, in the order first seen.
    const std::vector<std::string>& expressions() const { return expressions_; }
    // Panel variables (L:) and sim variables (A:) those expressions name, in the order first seen.
    const std::vector<std::string>& panel_variables() const { return panel_variables_; }
    const std::vector<std::string>& sim_variables() const { return sim_variables_; }
    // Failure keys listed by any element of any gauge of the table, ascending.
    const std::vector<int>& failure_keys() const { return failure_keys_; }
    // Highlight selection identifiers listed by any string, ascending.
    const std::vector<int>& selections() const { return selections_; }

    // Checks what the host holds for every placement; false with a message
    // naming the gauge, placement and element at the first broken rule:
    // - a drum's value is a whole number from 0 to 15 (a decimal digit's nibble);
    // - an icon without a source token (its value comes from module state) shows
    //   a whole number from -1 to its picture count less one, or a value the
    //   module was handed by a calculator read and still holds; an icon with a
    //   source may show that source transformed, which the host resolves to a
    //   picture or to none;
    // - a string's text ends with a NUL inside its buffer and holds no control character;
    // - of an element record the module changes only the hidden flag (and the
    //   host its source values and text buffer); gauge headers not at all.
    bool check(std::string& error);

  private:
    static BOOL HOSTCALL watched_calculator(PCSTRINGZ code, FLOAT64* fvalue, SINT32* ivalue,
                                            PCSTRINGZ* svalue);
    void saw(PCSTRINGZ code, BOOL ok, const FLOAT64* fvalue);
    bool read_value_held(double v) const;
    bool check_element(size_t placement, size_t index, std::string& error);

    struct Expression {
        bool read       = false; // a read, whose result the module may hold
        bool has_result = false;
        double result   = 0.0; // last successful read
    };

    Host& host_;
    PANELS table_;                             // the host's, with the calculator watched
    FunctionTableLease lease_;                 // the module calls table_
    std::map<const char*, size_t> by_address_; // the module passes its own literals
    std::map<std::string, size_t> by_text_;
    std::vector<std::string> expressions_;
    std::vector<Expression> results_;
    std::vector<std::string> panel_variables_, sim_variables_;
    std::vector<int> failure_keys_, selections_;
    std::map<const void*, std::vector<unsigned char>> fixed_; // element or header -> its fixed bytes
    std::map<std::pair<size_t, size_t>, double>
        last_icon_value_; // (placement, element) -> value last checked
};

} // namespace sim
