// The host calculator. Expressions are postfix: words separated by blanks,
// run left to right on a stack.
//   (L:NAME, unit)    pushes a panel variable      (>L:NAME, unit)  pops into one
//   (A:NAME, unit)    pushes a sim variable        (M:Event)        pushes the mouse event's name
//   1.5               pushes a number              'text'           pushes a text
//   !                 1 for 0, else 0              ++ --            adds or takes 1
//   min max           the smaller, the larger      ==               1 when two numbers are equal
//   or                1 when either is not 0       scmp             compares two texts: 0 when equal
//   C if{ ... } els{ ... }                         runs the first block when C is not 0, else the second
// The result is the number left on top of the stack, 0 when it is empty.
// Units are not converted.
#pragma once

#include <string>

namespace sim {

// Where an expression's variables live.
class CalculatorContext {
  public:
    virtual ~CalculatorContext()                                           = default;
    virtual double panel_variable(const std::string& name)                 = 0;
    virtual void set_panel_variable(const std::string& name, double value) = 0;
    virtual double sim_variable(const std::string& name)                   = 0;
    // The mouse event being handled ("LeftSingle", "WheelUp" ...); empty outside a click.
    virtual std::string mouse_event() { return {}; }
};

// Longest expression text, deepest stack and deepest nesting of blocks accepted.
constexpr size_t kCalculatorMaxText   = 4096;
constexpr size_t kCalculatorMaxStack  = 64;
constexpr size_t kCalculatorMaxBlocks = 16;

// Runs the expression. False with a message naming the fault (an unknown word,
// a missing operand, a text where a number belongs ...); the whole text is
// read before anything runs, so a text that cannot be read changes nothing;
// a fault while running (a missing operand) keeps the writes made before it.
bool evaluate(const std::string& code, CalculatorContext& context, double& result, std::string& error);

// The three forms the module's own expressions take, for telling reads from
// writes: "(L:NAME, unit)", "V (>L:NAME, unit)" and "(A:NAME, unit)".
struct Expression {
    enum class Kind { ReadPanelVariable, WritePanelVariable, ReadSimVariable } kind = Kind::ReadPanelVariable;
    std::string name; // without the L: or A: prefix
    std::string unit;
    double value = 0.0; // the value written
};

// False for a text that is none of the forms above.
bool parse_expression(const std::string& text, Expression& out);

} // namespace sim
