// The bench's API: which path runs which handler, the checks every request
// passes first, the handlers themselves (run on the simulation thread), and
// the page's files from memory.
#include "sim/bench/bench_server_impl.h"

#include "sim/bench/assets.h"
#include "sim/bench/bench_request.h"
#include "sim/host/element_inspect.h"
#include "sim/host/tokens.h"
#include "sim/scenario/scenario.h"

#include <climits>
#include <map>
#include <set>

namespace sim {

using nlohmann::json;

// A request to a placement whose module's host is gone is refused with why.
void BenchServer::Impl::refuse_down(int placement) const {
    // An empty string means that the placement runs. The index must be in range already, so
    // handlers check it against last_placement before they call this.
    std::string down = host->placement_down(placement);
    if (!down.empty())
        throw BadRequest{"placement " + std::to_string(placement) + " does not run: " + down, 409};
}

// Only tests the host pointer and never follows it, because api_state calls this with no module
// loaded too. The generation goes up by one with each successful reload and is also part of
// api_panel's answer, so a client can tell that the panel it read belongs to an earlier load.
json BenchServer::Impl::module_state() const {
    return {
        {"path", module_path},       {"build", build},
        {"loaded", host != nullptr}, {"generation", generation},
        {"message", module_message}, {"error", module_error.empty() ? json(nullptr) : json(module_error)}};
}

namespace {

// The name the page knows a token's terms by: how it shows the value in
// its units beside the raw word.
json terms_name(TokenTerms terms) {
    // There is no default case, so a compiler can warn when a new enumerator is not handled. None
    // leaves the switch and gives null.
    switch (terms) {
    case TokenTerms::Megahertz:
        return "mhz";
    case TokenTerms::AdfKilohertz:
        return "adf";
    case TokenTerms::AdfExtendedKilohertz:
        return "adf_extended";
    case TokenTerms::Squawk:
        return "squawk";
    case TokenTerms::None:
        break;
    }
    return nullptr;
}

// The host's failure keys, each with the gauges whose elements list it and
// what those elements then do, from the failure lists the host walks; keys a
// module lists that the host has no name for come last.
json failure_keys(const json& placements) {
    // Maps key to gauge to actions. The set merges repeats: two elements of one gauge that list
    // the same key with the same action give a single entry.
    std::map<int, std::map<std::string, std::set<std::string>>> listed;
    for (const json& p : placements)
        for (const json& e : p.value("elements", json::array()))
            for (const json& f : e.value("failures", json::array()))
                listed[f.value("key", 0)][p.value("gauge", "")].insert(f.value("action", ""));
    json keys = json::array();
    // Indexing listed creates an empty entry for a key that no gauge lists, so a named key still
    // appears, with an empty gauges array. The erase at the end is what leaves only the keys
    // without a name for the loop below.
    auto add  = [&](int key, const std::string& name) {
        json gauges = json::array();
        for (const auto& g : listed[key])
            gauges.push_back({{"gauge", g.first}, {"actions", g.second}});
        keys.push_back({{"key", key}, {"name", name}, {"gauges", gauges}});
        listed.erase(key);
    };
    for (const FailureKeyInfo& k : failure_key_table())
        add(k.key, k.name);
    // Ends because add erases the key it was given, so begin() moves on to the next higher one.
    // The key is passed by value and the name is a string of its own, so neither depends on the
    // erased entry. A leftover key 7 is named "key 7".
    while (!listed.empty())
        add(listed.begin()->first, "key " + std::to_string(listed.begin()->first));
    return keys;
}

} // namespace

json BenchServer::Impl::api_panel(const HttpRequest&, const json&) {
    json placements = json::array();
    // The position in this list is the number that hover and press requests send back as
    // "placement".
    for (size_t i = 0; i < host->placement_count(); ++i) {
        BenchPlacement p = host->placement(i);
        placements.push_back({{"placement", i},
                              {"gauge", p.name},
                              {"index", p.index},
                              {"width", p.width},
                              {"height", p.height}});
    }
    json tokens = json::array();
    for (const TokenInfo& t : token_table())
        tokens.push_back({{"id", t.id},
                          {"name", t.name},
                          {"kind", t.kind == TokenKind::Bcd ? "bcd" : "float"},
                          {"terms", terms_name(t.terms)},
                          {"meaning", t.meaning}});
    // Reasons change when a module's host dies.
    if (from_panel) layout = describe_layout();
    return {{"gauges", host->gauge_names()},
            {"placements", placements},
            {"layout", layout},
            {"tokens", tokens},
            {"failure_keys", failure_keys(host->elements())},
            {"generation", generation},
            {"updates_per_second", kUpdatesPerSecond}};
}

// The one handler in the route table that runs without a host, so it must test the pointer itself
// before each use. The parts that need no host are put in the answer first, and both branches then
// add the same fields, except "down", which is present only with a host.
json BenchServer::Impl::api_state(const HttpRequest&, const json&) {
    json tokens = json::object(), frame_seqs = json::array();
    for (size_t i = 0; i < frames.size(); ++i) {
        // The refresh comes before the sequence number is read, so the answer carries the number
        // as the refresh left it. Without a host the frames keep the numbers they had.
        if (host) refresh_frame(i);
        frame_seqs.push_back(frames[i].seq);
    }
    json answer = {{"paused", paused},
                   {"speed", speed},
                   {"frames", frame_seqs},
                   {"events", events.to_json()},
                   {"module", module_state()},
                   {"recording", recording_state()},
                   {"error", run_error.empty() ? json(nullptr) : json(run_error)}};
    if (!host) {
        // Nothing runs until a rebuilt module loads; the page shows why.
        answer.update({{"update", 0},
                       {"tick", 0},
                       {"night", false},
                       {"selection", 0},
                       {"holding", false},
                       {"vars", json::object()},
                       {"sim", json::object()},
                       {"tokens", tokens},
                       {"failures", json::array()}});
        return answer;
    }
    // JSON object keys are strings, so token 12 is found under "12". Values are read through
    // token() for both kinds, the decimal-digit ones included.
    for (const TokenInfo& t : token_table())
        tokens[std::to_string(t.id)] = host->token(t.id);
    // Lists just the placements that do not run, by index, with the reason; an empty object means
    // that all of them run.
    json down = json::object();
    for (size_t i = 0; i < host->placement_count(); ++i) {
        std::string why = host->placement_down(static_cast<int>(i));
        if (!why.empty()) down[std::to_string(i)] = why;
    }
    answer["down"] = down;
    answer.update({{"update", host->updates_run()},
                   {"tick", host->tick()},
                   {"night", host->night()},
                   {"selection", host->selection()},
                   {"holding", host->holding()},
                   {"vars", host->vars()},
                   {"sim", host->sim_vars()},
                   {"tokens", tokens},
                   {"failures", host->failures()}});
    return answer;
}

// Every element of every placement as the host holds it, as the trace shows
// them, with its type and the names of its callbacks where the module's
// symbol table has them.
json BenchServer::Impl::api_elements(const HttpRequest&, const json&) {
    return {{"update", host->updates_run()}, {"placements", host->elements()}};
}

// Every key and value is checked and collected before the host is touched, so one bad entry
// refuses the whole request and leaves the earlier ones unset.
json BenchServer::Impl::api_tokens(const HttpRequest&, const json& body) {
    object_body(body, "the body");
    refuse_while_held();
    std::vector<std::pair<int, double>> values;
    for (auto it = body.begin(); it != body.end(); ++it) {
        long long id = -1;
        // The range is tested before the cast to int: 4294967297 would otherwise be cut to 1 on a
        // 32-bit int and pass as a different token. The order of the conditions matters, since
        // find_token must see only an id that fits.
        if (!parse_whole(it.key(), id) || id < 0 || id > INT_MAX ||
            find_token(static_cast<int>(id)) == nullptr)
            throw BadRequest{"unknown token " + shown(json(it.key())) +
                             "; GET /api/panel lists the host's tokens"};
        values.emplace_back(static_cast<int>(id), number(it.value(), "token " + it.key()));
    }
    std::string why;
    if (!host->set_tokens(values, why)) throw BadRequest{why};
    std::vector<int> ids;
    for (const auto& v : values)
        ids.push_back(v.first);
    // Comes after set_tokens has succeeded. The recorder gets the ids and the host rather than the
    // values sent, so what it reads there is the state after the change.
    recorder.tokens(*host, ids);
    return {{"ok", true}};
}

// Both fields are optional, and one left out keeps its present value. The new values are held in
// locals until both are checked, so a refused speed does not leave the bench paused or resumed by
// the same request.
json BenchServer::Impl::api_run(const HttpRequest&, const json& body) {
    only_fields(object_body(body, "the body"), {"paused", "speed"});
    bool now_paused  = body.contains("paused") ? boolean(body["paused"], "\"paused\"") : paused;
    double now_speed = body.contains("speed") ? number(body["speed"], "\"speed\"") : speed;
    // Written as a negated range so that NaN, for which every comparison is false, is refused as
    // well.
    if (!(now_speed >= kMinSpeed && now_speed <= kMaxSpeed))
        throw BadRequest{"\"speed\" must lie from " + trace_number(kMinSpeed) + " to " +
                         trace_number(kMaxSpeed) + ", not " + shown(body["speed"])};
    // Done only on the change from paused to running: the old error is dropped and the next update
    // is due now, not at a time set before the pause. Sending false to a bench that already runs
    // leaves both alone.
    if (paused && !now_paused) {
        run_error.clear();
        next_update = Clock::now();
    }
    paused = now_paused;
    speed  = now_speed;
    return {{"paused", paused}, {"speed", speed}};
}

json BenchServer::Impl::api_hover(const HttpRequest& req, const json&) {
    // The placement is checked against the host's count, while x and y may be any int, so a point
    // off the gauge reaches the host. refuse_down follows because it needs a valid index.
    int p = query_int(req, "placement", 0, last_placement(*host));
    int x = query_int(req, "x", INT_MIN, INT_MAX);
    int y = query_int(req, "y", INT_MIN, INT_MAX);
    refuse_down(p);
    Hover h = host->hover(p, x, y);
    return {{"help_id", h.help_id}, {"text", h.text}, {"cursor", h.cursor}};
}

// All the checks come before set_vars, and the recorder is told last, so a refused request changes
// neither the host nor the recording. The answer holds all of the host's variables, not just those
// sent.
json BenchServer::Impl::api_vars(const HttpRequest&, const json& body) {
    auto values = named_values(body, false);
    check_variable_count(host->vars(), values, false);
    refuse_while_held();
    host->set_vars(values);
    recorder.vars(values);
    return {{"vars", host->vars()}};
}

// Keeps the same order as api_vars, with the flag that the two helpers take set to true for
// simulation variables.
json BenchServer::Impl::api_sim(const HttpRequest&, const json& body) {
    auto values = named_values(body, true);
    check_variable_count(host->sim_vars(), values, true);
    refuse_while_held();
    host->set_sim_vars(values);
    recorder.sim(values);
    return {{"ok", true}};
}

json BenchServer::Impl::api_failures(const HttpRequest&, const json& body) {
    only_fields(object_body(body, "the body"), {"keys"});
    if (!body.contains("keys") || !body["keys"].is_array())
        throw BadRequest{"\"keys\" must list the active failure keys"};
    // The set drops repeats, so [3, 3, 5] becomes {3, 5}. An empty array is accepted and hands the
    // host an empty set. A bad key throws before set_failures, so the earlier keys of the list
    // take no effect.
    std::set<int> keys;
    for (const json& k : body["keys"])
        keys.insert(whole_number(k, "a failure key", 1, INT_MAX));
    refuse_while_held();
    host->set_failures(keys);
    recorder.failures(keys);
    return {{"failures", keys}};
}

json BenchServer::Impl::api_light(const HttpRequest&, const json& body) {
    only_fields(object_body(body, "the body"), {"night"});
    if (!body.contains("night")) throw BadRequest{"\"night\" is needed"};
    bool night = boolean(body["night"], "\"night\"");
    refuse_while_held();
    host->set_night(night);
    recorder.light(night);
    // The answer is read back from the host rather than echoed from the body.
    return {{"night", host->night()}};
}

json BenchServer::Impl::api_selection(const HttpRequest&, const json& body) {
    only_fields(object_body(body, "the body"), {"selection"});
    int selection = required_int(body, "selection", 0, INT_MAX);
    refuse_while_held();
    host->set_selection(selection);
    recorder.selection(selection);
    return {{"selection", host->selection()}};
}

json BenchServer::Impl::api_step(const HttpRequest&, const json& body) {
    // A null body and an object without "count" both ask for one update.
    int count = 1;
    if (!body.is_null()) {
        only_fields(object_body(body, "the body"), {"count"});
        if (body.contains("count")) count = required_int(body, "count", 1, kMaxStep);
    }
    std::string why;
    if (!step(count, why)) throw BadRequest{why};
    return {{"update", host->updates_run()}};
}

json BenchServer::Impl::api_press(const HttpRequest&, const json& body) {
    only_fields(object_body(body, "the body"), {"placement", "x", "y"});
    int p = required_int(body, "placement", 0, last_placement(*host));
    int x = required_int(body, "x", INT_MIN, INT_MAX);
    int y = required_int(body, "y", INT_MIN, INT_MAX);
    refuse_down(p);
    std::string why;
    // The recorder is reached only when the press succeeded. When it fails because the module's
    // host went down, refuse_down answers with 409 and that reason instead of the message in why.
    if (!host->press(p, x, y, why)) {
        refuse_down(p); // the press took the module's host down
        throw BadRequest{why};
    }
    recorder.release(); // the host let go of a button that was down before it pressed
    recorder.press(host->placement(static_cast<size_t>(p)), x, y, host->holding());
    return {{"holding", host->holding()}};
}

// Takes a null body or an empty object; any field is refused. Nothing here tests whether a button
// is held, so a release without a press is accepted.
json BenchServer::Impl::api_release(const HttpRequest&, const json& body) {
    if (!body.is_null()) only_fields(object_body(body, "the body"), {});
    host->release();
    recorder.release();
    return {{"holding", false}};
}

// Each entry gives the path, whether it takes POST, the handler and, for the state route alone,
// false for needs_host. Handlers such as api_tokens follow host without a test and rely on
// dispatch having made it, so a route may be given false only if its handler copes with a null
// host. dispatch compares whole paths, so the order of entries does not matter while no path
// repeats.
void BenchServer::Impl::add_routes() {
    // clang-format off
    routes = {
        {"/api/panel",     false, &Impl::api_panel},
        {"/api/state",     false, &Impl::api_state, false},
        {"/api/hover",     false, &Impl::api_hover},
        {"/api/vars",      true,  &Impl::api_vars},
        {"/api/sim",       true,  &Impl::api_sim},
        {"/api/tokens",    true,  &Impl::api_tokens},
        {"/api/failures",  true,  &Impl::api_failures},
        {"/api/light",     true,  &Impl::api_light},
        {"/api/selection", true,  &Impl::api_selection},
        {"/api/run",       true,  &Impl::api_run},
        {"/api/step",      true,  &Impl::api_step},
        {"/api/press",     true,  &Impl::api_press},
        {"/api/release",   true,  &Impl::api_release},
        {"/api/record",    true,  &Impl::api_record},
        {"/api/elements",  false, &Impl::api_elements},
    };
    // clang-format on
}

// Every request, from a socket or handed in: the checks every request
// passes, then its route. Whatever goes wrong becomes an answer that says so.
void BenchServer::Impl::respond(const HttpRequest& req, const std::string& body, BenchResponse& res) {
    try {
        // Two Host headers are refused outright, since a check of one would say nothing of the
        // other. With none, the text is empty, matches no name and is refused by host_refusal.
        std::string refusal = req.header_count("Host") > 1
                                  ? "a request names its Host once"
                                  : host_refusal(req.header("Host"), port, options.bind);
        if (!refusal.empty()) return reply_error(res, 403, refusal);
        // The socket side already stops at this limit, but a request handed in through
        // BenchServer::handle has passed no limit before this one.
        if (body.size() > kMaxBody) return reply_error(res, 413, too_large());
        dispatch(req, body, res);
    } catch (const BadRequest& b) {
        // Catches what dispatch throws on this thread, such as a wrong Content-Type. A refusal
        // thrown by a table route's handler is caught inside dispatch.
        reply_error(res, b.status, req.path + ": " + b.message);
    } catch (const std::exception& e) {
        reply_error(res, 500, "internal error in " + req.method + " " + req.path + ": " + e.what());
    } catch (...) {
        reply_error(res, 500, "internal error in " + req.method + " " + req.path);
    }
}

void BenchServer::Impl::dispatch(const HttpRequest& req, const std::string& body, BenchResponse& res) {
    const std::string& path = req.path;
    // The slash is part of the prefix, so "/api" alone is looked up among the assets and ends as a
    // 404.
    if (path.compare(0, 5, "/api/") != 0) return serve_asset(req, res);
    // The closing slash keeps this apart from the next test: "/api/frames" has an "s" where
    // "/api/frame/" has its eleventh character. These paths are taken before the table because
    // their functions fill in the response themselves instead of returning JSON.
    if (path.compare(0, 11, "/api/frame/") == 0) return serve_frame(req, res);
    if (path == "/api/frames") return serve_frames(req, res);
    if (path == "/api/recording" || path == "/api/recording/trace")
        return serve_recording(req, res, path == "/api/recording/trace");
    const bool get = req.method == "GET" || req.method == "HEAD", post = req.method == "POST";
    for (const Route& r : routes) {
        if (path != r.path) continue;
        // The path has matched by now, so a wrong method is a 405 that names the right one, not
        // the 404 below. HEAD counts as GET.
        if (r.post ? !post : !get)
            return reply_error(res, 405, std::string("use ") + (r.post ? "POST" : "GET") + " for " + path);
        json parsed, answer;
        if (r.post) {
            // A page elsewhere can send a form or a plain-text body without
            // the browser asking first; it cannot send JSON so.
            std::string type = req.header("Content-Type");
            if (!is_json_type(type))
                throw BadRequest{type.empty()
                                     ? "send the body as application/json; the request has no "
                                       "Content-Type (an empty body needs one too)"
                                     : "send the body as application/json, not " + shown(json(type))};
            // Parsed before the work is handed over, so a malformed body is refused without
            // occupying the simulation thread. For a GET route parsed stays null.
            parsed = parse_body(body);
        }
        BadRequest bad;
        bool refused = false;
        // The work runs on the simulation thread and writes to locals of this function, which it
        // holds by reference. A refusal is therefore caught inside the work and copied to bad,
        // rather than left to leave the work as an exception.
        bool ran     = call([&] {
            try {
                // Tested in the same piece of work as the handler, so that the answer about the
                // host still holds when the handler uses it. The 503 carries the load error when
                // there is one.
                if (r.needs_host && !host)
                    throw BadRequest{module_error.empty() ? "no module is loaded" : module_error, 503};
                answer = (this->*r.work)(req, parsed);
            } catch (const BadRequest& b) {
                bad         = b;
                // The host runs a copy of the module, so its messages can name the copy; they are
                // put in terms of the module's own path before they reach the client.
                bad.message = original_names(b.message, loaded_copy);
                refused     = true;
            }
        });
        // Comes first because without a run neither refused nor answer has been set, and a null
        // answer would go out as a success.
        if (!ran) return reply_error(res, 503, "the bench is shutting down");
        if (refused) return reply_error(res, bad.status, path + ": " + bad.message);
        return reply(res, answer);
    }
    reply_error(res, 404, "no such API: " + req.method + " " + path);
}

// The page and its assets, from memory.
void BenchServer::Impl::serve_asset(const HttpRequest& req, BenchResponse& res) {
    std::string served;
    // The table ends at the entry whose path is null. Paths passed over are gathered in served,
    // which is complete by the time the loop runs out and the 404 lists them.
    for (const BenchAsset* a = bench_assets; a->path != nullptr; ++a) {
        if (req.path == a->path) {
            if (req.method != "GET" && req.method != "HEAD")
                return reply_error(res, 405, "use GET for " + req.path);
            // The size is given explicitly, so an asset with zero bytes in it, such as an image,
            // is not cut at the first one.
            set_content(res, std::string(reinterpret_cast<const char*>(a->data), a->size), a->content_type);
            return;
        }
        served += std::string(served.empty() ? "" : ", ") + a->path;
    }
    reply_error(res, 404, "no such page: " + req.path + " (the bench serves " + served + " and /api/)");
}

} // namespace sim
