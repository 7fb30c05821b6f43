// The checks the panel bench makes of every request before any handler sees
// it, and the safe way to put JSON into an answer or a message.
#pragma once

#include "sim/scenario/json_text.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

namespace sim {

// Why a request addressed to this Host header is refused, or empty when the
// header names the bench: 127.0.0.1, localhost or [::1] with the port it
// listens on, or the address it was bound to when that is not a wildcard.
// Anything else may be a page that had its own name resolved to this
// machine's address to reach the bench from a browser.
std::string host_refusal(const std::string& host, int port, const std::string& bind);

// Whether a Content-Type header says application/json (parameters such as
// charset allowed, letters in any case).
bool is_json_type(const std::string& content_type);

// Whether the brackets of a JSON text nest no deeper than max_depth; brackets
// inside strings do not count. Cheap enough to run before the parser, which
// (and whose dump) would otherwise recurse as deep as the text.
bool nests_within(const std::string& text, std::size_t max_depth);

} // namespace sim
