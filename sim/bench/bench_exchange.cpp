/*
 * Reads a request's parameters and headers and fills in its response. JSON answers and errors
 * share one path: reply_error wraps its message and calls reply, which serialises through
 * json_text and hands the text to set_content. query_int throws BadRequest instead of writing a
 * response itself.
 */
#include "sim/bench/bench_exchange.h"

#include "sim/bench/bench_body.h"
#include "sim/scenario/json_text.h"

namespace sim {

using nlohmann::json;

std::string HttpRequest::param(const std::string& name) const {
    auto it = params.find(name);
    // Absent and empty parameters both give an empty string, which is why query_int asks has_param
    // first.
    return it == params.end() ? std::string() : it->second;
}

std::string HttpRequest::header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

void set_content(BenchResponse& res, std::string body, std::string content_type) {
    res.body         = std::move(body);
    res.content_type = std::move(content_type);
}

void reply(BenchResponse& res, const json& body, int status) {
    res.status = status;
    set_content(res, json_text(body), "application/json");
}

void reply_error(BenchResponse& res, int status, const std::string& message) {
    // The nested braces build an object with one pair, not an array.
    reply(res, json{{"error", message}}, status);
}

std::string too_large() {
    return "the bench takes request bodies of at most " + std::to_string(kMaxBody) + " bytes";
}

int query_int(const HttpRequest& req, const char* name, int lo, int hi) {
    if (!req.has_param(name)) throw BadRequest{std::string("the query needs ") + name};
    std::string text = req.param(name);
    long long v      = 0;
    if (!parse_whole(text, v) || v < lo || v > hi)
        throw BadRequest{std::string(name) + " must be " + range_text(lo, hi) + ", not " + shown(json(text))};
    // Cannot truncate, as v already lies between two ints.
    return static_cast<int>(v);
}

} // namespace sim
