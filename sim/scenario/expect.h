// A scenario's expect step: what elements and panel variables hold at that
// point of the run, checked against the host.
//   {"expect": {"gauge": "RadioTrans", "elements": {"1.1": {"text": "7000", "hidden": false}},
//               "vars": {"SW_TRANS_POS": 3}}}
#pragma once

#include "sim/host/host.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sim {

struct ElementExpectation {
    std::string path; // tree position, "1.2.1", or the name of the element's callback
    bool value_given = false;
    std::optional<double> value; // empty: the element has no value (a static image)
    std::optional<std::string> text;
    std::optional<bool> hidden, drawn;
    std::optional<int> picture;
};

struct Expectation {
    std::string gauge; // empty when only variables are checked
    int placement = 0;
    std::vector<ElementExpectation> elements;
    std::vector<std::pair<std::string, double>> vars;
};

bool read_expectation(const nlohmann::json& body, Expectation& out, std::string& error);

// Empty when everything holds; otherwise each difference, naming the element
// or variable, what was wanted and what the host has.
std::string check_expectation(const Host& host, const Expectation& expectation);

} // namespace sim
