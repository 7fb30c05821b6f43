/*
 * Turns the bench's host interface into JSON requests to a child process, with the getters of
 * simulation state answered from a copy of the child's state kept here. Setters send their change
 * and mark that copy stale, and the next such getter fetches the whole state in one request. Once
 * the child has ended, the reason is kept, later requests fail with it at once and the getters go
 * on showing the last state read. The open functions at the end pick a Windows host whose machine
 * fits the DLL, start it under Wine and wrap its pipes.
 */
#include "sim/bench/bench_wine.h"

#include "sim/bench/bench_request.h"
#include "sim/host/function_names.h"
#include "sim/host/module_file.h"
#include "sim/host/tokens.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace sim {

using nlohmann::json;

namespace {

// The Windows host's names: as built, and the release's 64-bit preview.
constexpr const char* kWindowsHostNames[] = {"avistack-sim.exe", "avistack-sim64.exe"};

// Follows symbolic links; a folder, or a path that cannot be looked at, gives false.
bool is_file(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Works on the text alone: "/a/b.dll" gives "/a", "/b.dll" gives "/" and a bare "b.dll" gives ".".
std::string folder_of(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// A number as the protocol sends it: a JSON number, or "nan", "inf", "-inf".
double read_number(const json& j) {
    if (j.is_number()) return j.get<double>();
    if (j == "inf") return HUGE_VAL;
    if (j == "-inf") return -HUGE_VAL;
    // Whatever is neither a number nor an infinity reads as NaN, so a malformed value is not
    // mistaken for a real 0.
    return std::nan("");
}

// Names are at most 64 bytes: 100 of them fill about a tenth of a request line.
constexpr size_t kValuesPerStep = 100;

// A word as a scenario writes it, "0x...".
std::string word_text(uint32_t word) {
    // The longest text is "0xFFFFFFFF", 10 characters and the terminator, so 16 bytes hold every
    // word; 255 gives "0xFF".
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", word);
    return hex;
}

// The inverse of read_number. JSON has no NaN or infinity, and nlohmann would write either as
// null, so they travel as strings.
json send_number(double v) {
    if (std::isfinite(v)) return v;
    if (std::isnan(v)) return "nan";
    return v > 0 ? "inf" : "-inf";
}

// Anything but an object, a missing field's null included, gives an empty map.
std::map<std::string, double> read_values(const json& j) {
    std::map<std::string, double> values;
    if (j.is_object())
        for (auto it = j.begin(); it != j.end(); ++it)
            values[it.key()] = read_number(it.value());
    return values;
}

// A field that is missing or is no integer gives 0; 3.0 counts as no integer, because it is stored
// as a floating point number.
int read_int(const json& j, const char* field) {
    const json& v = j.value(field, json(0));
    return v.is_number_integer() ? v.get<int>() : 0;
}

// The const getters may talk to the child and then change the mutable members, so even two threads
// that only read need a lock around this object.
class PipeHost : public ChildHost {
  public:
    PipeHost(std::unique_ptr<PipeClient> client, std::string path, std::string build)
        : client_(std::move(client)), path_(std::move(path)), build_(std::move(build)) {
        // Reads through client_, since the parameter has been moved from by now. The gauge names
        // come from the child's greeting and are not asked for again.
        for (const json& g : client_->hello().value("gauges", json::array()))
            if (g.is_string()) gauges_.push_back(g.get<std::string>());
    }

    std::string build() const override { return build_; }
    const PipeClient& client() const override { return *client_; }
    std::vector<std::string> gauge_names() const override { return gauges_; }
    bool place(const std::string& gauge, std::string& error) override {
        json answer;
        if (!ask({{"place", gauge}}, answer, error)) return false;
        // Fetched at once instead of at the next getter, because a getter has no way to report
        // that the state could not be read.
        return refresh(error);
    }
    size_t placement_count() const override { return state().placements.size(); }
    // Throws std::out_of_range for an index past the last placement.
    BenchPlacement placement(size_t i) const override { return state().placements.at(i); }

    bool set_token(int id, double value, std::string& error) override {
        // A decimal-digit token takes its word, which a scenario writes "0x...".
        const TokenInfo* t = find_token(id);
        // An id that find_token does not know is sent on as a plain number, for the host to judge;
        // set_tokens turns such an id away itself.
        if (t != nullptr && t->kind == TokenKind::Bcd) {
            uint32_t word = 0;
            return token_word_of(*t, value, word, error) && set_token_word(id, word, error);
        }
        // The nested braces become JSON objects, since nlohmann reads a list of pairs that each
        // start with a string as an object: id 5 at 1.5 is sent as {"tokens":{"5":1.5}}.
        return change({{"tokens", {{std::to_string(id), send_number(value)}}}}, error);
    }
    bool set_token_word(int id, uint32_t word, std::string& error) override {
        return change({{"tokens", {{std::to_string(id), word_text(word)}}}}, error);
    }
    // One step for them all. Every value is turned into what the host takes
    // before any is sent, so that the host, which takes a step's values in
    // turn, cannot refuse one part way; a token named twice keeps its last.
    bool set_tokens(const std::vector<std::pair<int, double>>& values, std::string& error) override {
        json tokens = json::object();
        for (const auto& v : values) {
            const TokenInfo* t = find_token(v.first);
            if (t == nullptr) {
                error = "unknown token " + std::to_string(v.first);
                return false;
            }
            uint32_t word = 0;
            if (t->kind == TokenKind::Bcd && !token_word_of(*t, v.second, word, error)) return false;
            tokens[std::to_string(v.first)] =
                t->kind == TokenKind::Bcd ? json(word_text(word)) : send_number(v.second);
        }
        // With no values there is nothing to send, so the call succeeds without asking the child,
        // even one that has ended.
        return tokens.empty() || change({{"tokens", tokens}}, error);
    }
    double token(int id) const override {
        auto it = state().tokens.find(id);
        // A token missing from the host's state reads as 0, which cannot be told from a token that
        // is 0.
        return it == state().tokens.end() ? 0.0 : it->second;
    }
    uint32_t token_word(int id) const override {
        auto it = state().words.find(id);
        return it == state().words.end() ? 0 : it->second;
    }
    double tick() const override { return state().tick; }
    void set_var(const std::string& name, double value) override {
        quietly({{"vars", {{name, send_number(value)}}}});
    }
    void set_vars(const std::vector<std::pair<std::string, double>>& values) override {
        in_parts("vars", values);
    }
    std::map<std::string, double> vars() const override { return state().vars; }
    void set_sim_var(const std::string& name, double value) override {
        quietly({{"sim", {{name, send_number(value)}}}});
    }
    void set_sim_vars(const std::vector<std::pair<std::string, double>>& values) override {
        in_parts("sim", values);
    }
    std::map<std::string, double> sim_vars() const override { return state().sim; }
    // The set is sent as a JSON array of its keys in ascending order.
    void set_failures(const std::set<int>& keys) override { quietly({{"fail", keys}}); }
    std::set<int> failures() const override { return state().failures; }
    void set_night(bool night) override { quietly({{"light", night ? "night" : "day"}}); }
    bool night() const override { return state().night; }
    void set_selection(int selection) override { quietly({{"select", selection}}); }
    int selection() const override { return state().selection; }

    bool update(std::string& error) override {
        // Failures that the quiet setters swallowed come out here, with the reason the child
        // ended.
        if (!failed_.empty()) {
            error = failed_;
            return false;
        }
        json answer;
        if (!ask({{"update", 1}}, answer, error)) return false;
        // Marked before the listener runs, because a listener that calls a getter must get the
        // state after this step.
        stale_ = true;
        if (listener_) listener_->on_update();
        return true;
    }
    int updates_run() const override { return state().update; }
    bool press(int p, int x, int y, std::string& error) override {
        json answer;
        if (!ask({{"press", {{"placement", p}, {"x", x}, {"y", y}}}}, answer, error)) return false;
        stale_ = true;
        return true;
    }
    void release() override { quietly({{"release", true}}); }
    bool holding() const override { return state().holding; }
    Hover hover(int p, int x, int y) override {
        json answer;
        std::string error;
        Hover h;
        // On failure the caller gets the default Hover and no message; pointing does not mark the
        // kept state stale.
        if (!ask({{"point", {{"placement", p}, {"x", x}, {"y", y}}}}, answer, error)) return h;
        h.help_id = answer.value("help_id", 0u);
        h.text    = answer.value("text", "");
        h.cursor  = answer.value("cursor", 0);
        return h;
    }

    std::string picture_key(int p) const override {
        const State& s = state();
        // A negative p turns into a huge size_t and so fails the range test like any index past
        // the end.
        return size_t(p) < s.pictures.size() ? s.pictures[size_t(p)] : std::string();
    }
    bool update_copy(int p, FrameCopy& copy, PixelRect& changed, bool& resized, std::string& error) override {
        // Goes past ask, so trace lines in this answer are not passed on. If the child ends here,
        // the next request through ask notices and records it in failed_.
        return client_->update_copy(p, copy, changed, resized, error);
    }

    json elements() override {
        json answer;
        std::string error;
        json placements = json::array();
        if (!ask({{"elements", true}}, answer, error)) return placements;
        // The DLL's names are read at the first successful call and kept, also when none were
        // found, so the file is not read again for each inspection.
        if (!names_read_) names_ = dll_function_names(path_);
        names_read_ = true;
        size_t i    = 0;
        for (json p : answer.value("placements", json::array())) {
            for (json& e : p["elements"]) {
                json named = json::array();
                // Offsets without a name become empty strings and are not dropped, so the names
                // stay in the positions the offsets had.
                for (const json& offset : e.value("callbacks", json::array()))
                    named.push_back(name_at(offset));
                e["callbacks"] = named;
                e.erase("picture");
            }
            // Numbered by position in the answer, counting from 0.
            p["placement"]      = i++;
            // The default json(0) is a signed number, which name_at answers with an empty name.
            p["gauge_callback"] = name_at(p.value("gauge_callback", json(0)));
            placements.push_back(p);
        }
        return placements;
    }

    // Not owned: the listener must outlive this host or be replaced by null, which stops the
    // calls.
    void set_listener(BenchListener* listener) override { listener_ = listener; }
    // Decides only whether lines reach on_trace; events are passed on either way.
    void set_tracing(bool on) override { tracing_ = on; }

  private:
    // One answer to a "state" request. It is replaced as a whole, so its values all belong to the
    // same moment.
    struct State {
        int update = 0, selection = 0;
        double tick = 0.0;
        bool night = false, holding = false;
        std::map<std::string, double> vars, sim;
        std::map<int, double> tokens;
        std::map<int, uint32_t> words;
        std::set<int> failures;
        std::vector<BenchPlacement> placements;
        // Parallel to placements: pictures[i] is the picture key of placements[i].
        std::vector<std::string> pictures;
    };

    // One request; the trace lines of its answer go to the listener, its
    // events as events. A child that is gone stays failed.
    bool ask(const json& request, json& answer, std::string& error) const {
        if (!failed_.empty()) {
            error = failed_;
            return false;
        }
        bool ok = client_->request(request, answer, error);
        // A refused request leaves the child running and later ones may succeed; only an ended
        // child sets failed_ and shuts out everything after it.
        if (!ok && !client_->running()) failed_ = client_->ended();
        if (!ok) return false;
        for (const json& line : answer.value("trace", json::array())) {
            if (!line.is_string()) continue;
            // A reference into answer, valid as long as the caller's answer is not changed.
            const std::string& text = line.get_ref<const std::string&>();
            if (listener_ && tracing_) listener_->on_trace(text + "\n");
            // A plain text search spares parsing the lines that hold no event. The listener gets
            // the line itself before the event made from it.
            if (text.find("\"event\":") != std::string::npos) pass_event(text);
        }
        return true;
    }

    void pass_event(const std::string& text) const {
        if (!listener_ || !nests_within(text, 4)) return;
        // With exceptions turned off, text that is not JSON gives a discarded value, which the
        // object test below turns away.
        json j = json::parse(text, nullptr, false);
        if (!j.is_object()) return;
        HostEvent e;
        // Every event that is not a "tooltip" is passed on as a key event.
        e.kind   = j.value("event", "") == "tooltip" ? HostEvent::Kind::Tooltip : HostEvent::Kind::Key;
        e.update = read_int(j, "u");
        e.id     = j.value("id", 0u);
        e.text   = j.value("text", "");
        listener_->on_event(e);
    }

    std::string name_at(const json& offset) const {
        // Without the upper bound the conversion would cut an offset such as 0x100001000 to 0x1000
        // and name the wrong function. A negative or non-numeric offset has no name either.
        if (!offset.is_number_unsigned() || offset.get<unsigned long long>() > UINT32_MAX) return "";
        auto it = names_.find(offset.get<uint32_t>());
        return it == names_.end() ? "" : it->second;
    }

    // Named values as steps of the kind named, a few at a time, so that every
    // request line stays far below what the host reads.
    void in_parts(const char* kind, const std::vector<std::pair<std::string, double>>& values) {
        // 250 values go out as requests of 100, 100 and 50. The order is kept, so a name given
        // twice ends at its last value, and a refused part does not hold back the parts after it.
        for (size_t at = 0; at < values.size(); at += kValuesPerStep) {
            json part = json::object();
            for (size_t i = at; i < std::min(values.size(), at + kValuesPerStep); ++i)
                part[values[i].first] = send_number(values[i].second);
            quietly({{kind, part}});
        }
    }

    bool change(const json& request, std::string& error) {
        json answer;
        // Set before the request and whatever its outcome, since a refused or broken request may
        // still have changed something in the host.
        stale_ = true;
        return ask(request, answer, error);
    }
    // A setter without a way to report: a child that died says so at the next update.
    void quietly(const json& request) {
        std::string ignored;
        change(request, ignored);
    }

    bool refresh(std::string& error) const {
        json s;
        if (!ask({{"state", true}}, s, error)) return false;
        // Filled aside and moved in at the end, so a request that fails leaves the last known
        // state whole.
        State n;
        n.update    = read_int(s, "update");
        n.selection = read_int(s, "selection");
        n.tick      = read_number(s.value("tick", json(0)));
        n.night     = s.value("night", false);
        n.holding   = s.value("holding", false);
        n.vars      = read_values(s.value("vars", json::object()));
        n.sim       = read_values(s.value("sim", json::object()));
        // JSON keys are strings, so token ids arrive as decimal text: "12" becomes token 12.
        for (const auto& t : read_values(s.value("tokens", json::object())))
            n.tokens[std::atoi(t.first.c_str())] = t.second;
        // A named copy, because items() keeps a reference to its JSON, and a temporary would be
        // gone before the loop ran.
        const json words = s.value("words", json::object());
        for (const auto& w : words.items())
            if (w.value().is_number_unsigned())
                n.words[std::atoi(w.key().c_str())] = w.value().get<uint32_t>();
        for (const json& k : s.value("failures", json::array()))
            if (k.is_number_integer()) n.failures.insert(k.get<int>());
        for (const json& p : s.value("placements", json::array())) {
            BenchPlacement b;
            b.name   = p.value("gauge", "");
            b.index  = read_int(p, "index");
            b.size_x = read_int(p, "size_x");
            b.width  = read_int(p, "width");
            b.height = read_int(p, "height");
            // Both lists grow together for each placement, which keeps their indexes matched.
            n.placements.push_back(b);
            n.pictures.push_back(p.value("picture", ""));
        }
        state_ = std::move(n);
        stale_ = false;
        return true;
    }

    // The host's state as of the last request; what cannot be read keeps the last known.
    const State& state() const {
        std::string ignored;
        // If the fetch fails while the child still runs, stale_ stays set and a later getter tries
        // again.
        if (stale_ && failed_.empty()) refresh(ignored);
        return state_;
    }

    std::unique_ptr<PipeClient> client_;
    std::string path_; // the DLL the host runs, whose symbols name its callbacks
    std::string build_;
    // Function names by their offset in the DLL, filled by the first call of elements that gets an
    // answer.
    std::map<uint32_t, std::string> names_;
    bool names_read_ = false;
    std::vector<std::string> gauges_;
    BenchListener* listener_ = nullptr;
    bool tracing_            = false;
    // Why the child ended; empty while it is not known to have ended, and never cleared once set.
    // Mutable because getters can be the first to find out.
    mutable std::string failed_;
    mutable State state_;
    // True from the start, so the first getter fetches a state instead of showing the empty one.
    mutable bool stale_ = true;
};

} // namespace

// Where the Windows host is looked for, by the DLL it runs: beside it, in the
// release's preview/ beside it or beside its folder (the release keeps each
// DLL in 32-bit/ or 64-bit/ and the previews in preview/), and in a build's
// sim/ beside its module/.
static std::vector<std::string> windows_host_folders(const std::string& original) {
    // For "/r/32-bit/a.dll" these are /r/32-bit, /r/32-bit/preview, /r/preview and /r/sim,
    // searched in this order.
    std::string folder = folder_of(original);
    return {folder, folder + "/preview", folder_of(folder) + "/preview", folder_of(folder) + "/sim"};
}

std::string windows_host_for(const std::string& original, PeMachine machine) {
    for (const std::string& folder : windows_host_folders(original))
        for (const char* name : kWindowsHostNames) {
            std::string candidate = folder + "/" + name;
            // The machine is read from the file and not judged by its name, so a host for the
            // other machine is passed over and the search goes on. An earlier folder wins over a
            // later one, whichever of the two names it holds.
            if (is_file(candidate) && pe_machine(candidate) == machine) return candidate;
        }
    return "";
}

std::string windows_build_name(PeMachine machine) {
    return std::string("windows ") + pe_machine_name(machine) + " (wine)";
}

std::unique_ptr<ChildHost> open_child_host(const ChildCommand& command, const std::string& path,
                                           const std::string& build, std::string& error,
                                           const PipeTimeouts& timeouts) {
    // Start returns only after the child's greeting has been read, which the PipeHost constructor
    // relies on for the gauge names.
    std::unique_ptr<PipeClient> client = PipeClient::start(command, timeouts, error);
    if (!client) return nullptr;
    return std::make_unique<PipeHost>(std::move(client), path, build);
}

std::unique_ptr<ChildHost> open_wine_child(const std::string& path, const std::string& original,
                                           const std::string& font, std::string& error,
                                           const PipeTimeouts& timeouts) {
    // Asked first, so that a machine without Wine hears of that before any complaint about the DLL
    // or a missing host.
    if (!find_wine(error)) return nullptr;
    // A file that is no Windows library at all goes to the i686 host, which
    // says what is wrong with it in its own words.
    PeMachine machine = pe_machine(path);
    if (machine == PeMachine::NotPe) machine = PeMachine::I686;
    if (machine == PeMachine::Other) {
        error =
            "cannot load module " + original + ": a Windows library for a machine other than i686 and x86-64";
        return nullptr;
    }
    std::string windows_host = windows_host_for(original, machine);
    if (windows_host.empty()) {
        std::string looked;
        for (const std::string& folder : windows_host_folders(original))
            looked += (looked.empty() ? "" : ", ") + folder;
        error = "the Windows host " + std::string(kWindowsHostNames[0]) + " for " + pe_machine_name(machine) +
                " that runs " + original + " is in none of " + looked + " (cmake --build --preset " +
                (machine == PeMachine::X86_64 ? "mingw64" : "mingw") + " builds it)";
        return nullptr;
    }
    // The child loads the DLL at path; original only served to find the host and to word the
    // messages.
    return open_child_host(wine_pipe_command(windows_host, path, font, machine), path,
                           windows_build_name(machine), error, timeouts);
}

std::unique_ptr<BenchHost> open_wine_host(const std::string& path, const std::string& original,
                                          const std::string& font, std::string& error,
                                          const PipeTimeouts& timeouts) {
    // The same host for callers that need only the BenchHost interface and not the pipes behind
    // it.
    return open_wine_child(path, original, font, error, timeouts);
}

} // namespace sim
