// What the panel bench's handlers make of a request's JSON body: each check
// throws a BadRequest whose message names the field and what it must be.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace sim {

constexpr size_t kMaxNameLength = 64;
// Of each kind, panel or sim, held at once; more new names through the API
// are refused, so that a script cannot grow the bench and its state without end.
constexpr size_t kMaxVariables = 1000;
constexpr size_t kMaxDepth     = 16; // of a body's brackets; the API's bodies need two

// A request the bench cannot act on; its message names what is wrong. 400
// for a fault in the request, 409 for one the bench's state refuses now, 503
// when no module is loaded.
struct BadRequest {
    std::string message;
    int status = 400;
};

// A POST's body: JSON, nested no deeper than the API's bodies need, or null
// when it is empty.
nlohmann::json parse_body(const std::string& body);

const nlohmann::json& object_body(const nlohmann::json& body, const std::string& what);
void only_fields(const nlohmann::json& body, std::initializer_list<const char*> fields);

// A whole number in text: an optional '-' and at most ten digits, nothing else.
bool parse_whole(const std::string& text, long long& out);
std::string range_text(long long lo, long long hi);

int whole_number(const nlohmann::json& j, const std::string& what, int lo, int hi);
int required_int(const nlohmann::json& body, const char* field, int lo, int hi);
double number(const nlohmann::json& j, const std::string& what);
bool boolean(const nlohmann::json& j, const std::string& what);

// Panel and sim variable names: letters, digits and _ (panel), also spaces,
// ':' and '.' (sim variables such as "GPS WP DISTANCE").
void check_name(const std::string& name, bool sim_variable);

// The names and numbers of a body such as {"SW_COM1_ON": 1}, all checked
// before any is used.
std::vector<std::pair<std::string, double>> named_values(const nlohmann::json& body, bool sim_variables);

// Refuses (409) values whose new names would take the variables held past
// kMaxVariables; values of names held already are always taken.
void check_variable_count(const std::map<std::string, double>& held,
                          const std::vector<std::pair<std::string, double>>& values, bool sim_variables);

} // namespace sim
