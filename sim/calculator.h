// The host calculator, for the expression forms gauges use:
// "(L:NAME, unit)" reads a panel variable, "V (>L:NAME, unit)" writes one,
// "(A:NAME, unit)" reads a sim variable.
#pragma once

#include <string>

namespace sim {

struct Expression {
    enum class Kind { ReadPanelVariable, WritePanelVariable, ReadSimVariable } kind = Kind::ReadPanelVariable;
    std::string name; // without the L: or A: prefix
    std::string unit;
    double value = 0.0; // the value written
};

// False for a text that is none of the forms above.
bool parse_expression(const std::string& text, Expression& out);

} // namespace sim
