// A request and its answer as the panel bench's handlers see them, whichever
// way the request came (a socket or BenchServer::handle): the transport
// decodes the path and the query and sends the answer back.
#pragma once

#include "sim/bench/bench_server.h"

#include <nlohmann/json.hpp>

#include <strings.h>

#include <cstddef>
#include <map>
#include <string>

namespace sim {

constexpr size_t kMaxBody = 64 * 1024;

// Header names compare without regard to case, as HTTP has them.
struct CaseBlind {
    bool operator()(const std::string& a, const std::string& b) const {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};

struct HttpRequest {
    std::string method;
    std::string path; // decoded, without the query
    std::multimap<std::string, std::string, CaseBlind> headers;
    std::multimap<std::string, std::string> params; // the query's, decoded

    bool has_param(const std::string& name) const { return params.count(name) > 0; }
    // The first value given, or empty.
    std::string param(const std::string& name) const;
    std::string header(const std::string& name) const;
    size_t header_count(const std::string& name) const { return headers.count(name); }
};

void set_content(BenchResponse& res, std::string body, std::string content_type);
void reply(BenchResponse& res, const nlohmann::json& body, int status = 200);
void reply_error(BenchResponse& res, int status, const std::string& message);
std::string too_large();

// A query parameter that must be a whole number from lo to hi; a BadRequest
// when it is missing or is not.
int query_int(const HttpRequest& req, const char* name, int lo, int hi);

} // namespace sim
