#include "sim/bench/bench_modules.h"

#include "sim/bench/bench_wine.h"
#include "sim/host/panels_table.h"
#include "sim/render/panel_config.h"
#include "sim/scenario/json_text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

namespace sim {

using nlohmann::json;

namespace {

// The reason a module's host ended, from what became of its child.
std::string ending_reason(const PipeClient& client) {
    const std::string& words = client.last_words();
    if (client.exit_status() == kExitSlotNotOffered) {
        // The host's message: "... the module called NAME, which this host does not offer".
        const std::string called = "the module called ", which = ", which";
        size_t from = words.find(called);
        size_t to   = from == std::string::npos ? from : words.find(which, from + called.size());
        if (to != std::string::npos)
            return "calls " + words.substr(from + called.size(), to - from - called.size()) +
                   ", not offered here";
        return "calls a slot of the function table that is not offered here" +
               (words.empty() ? std::string() : " (" + words + ")");
    }
    std::string how;
    if (client.end_signal() >= 0) {
        const char* name = strsignal(client.end_signal());
        how              = "its host was killed by signal " + std::to_string(client.end_signal()) +
              (name ? std::string(" (") + name + ")" : "");
    } else if (client.exit_status() >= 0) {
        how = "its host exited with status " + std::to_string(client.exit_status());
    } else {
        return "the module stopped: " + client.ended();
    }
    return "the module crashed: " + how + (words.empty() ? "" : "; its last words: " + words);
}

class Modules : public WindowHosts, private BenchListener {
  public:
    Modules(std::string dir, ModuleHosts hosts, ModuleCopier copier)
        : dir_(std::move(dir)), hosts_(std::move(hosts)), copier_(std::move(copier)) {}

    bool place_line(const std::string& module, const std::string& gauge, std::string& error) override {
        Module* m = module_for(module, error);
        if (m == nullptr) return false;
        if (!m->down.empty()) {
            error = m->down;
            return false;
        }
        if (!m->sim->place(gauge, error)) {
            error = copier_.as_original(error, m->copy, m->file);
            notice(*m);
            return false;
        }
        Placed p;
        for (size_t i = 0; i < modules_.size(); ++i)
            if (modules_[i].get() == m) p.module = i;
        p.local = static_cast<int>(m->sim->placement_count()) - 1;
        p.face  = m->sim->placement(static_cast<size_t>(p.local));
        placed_.push_back(p);
        return true;
    }

    std::string build() const override {
        std::vector<std::string> builds;
        for (const auto& m : modules_)
            if (m->sim && std::find(builds.begin(), builds.end(), m->sim->build()) == builds.end())
                builds.push_back(m->sim->build());
        std::string text;
        for (const std::string& b : builds)
            text += (text.empty() ? "" : " and ") + b;
        return text.empty() ? "native" : text;
    }
    std::vector<std::string> gauge_names() const override {
        std::vector<std::string> names;
        for (const auto& m : modules_)
            if (m->sim)
                for (const std::string& g : m->sim->gauge_names())
                    if (std::find(names.begin(), names.end(), g) == names.end()) names.push_back(g);
        return names;
    }
    bool place(const std::string& gauge, std::string& error) override {
        error = "the gauges of a window come from the folder by their lines; " + gauge + " names no module";
        return false;
    }
    size_t placement_count() const override { return placed_.size(); }
    BenchPlacement placement(size_t i) const override { return placed_.at(i).face; }
    std::string placement_down(int p) const override {
        if (p < 0 || size_t(p) >= placed_.size()) return "";
        return modules_[placed_[size_t(p)].module]->down;
    }

    bool set_token(int id, double value, std::string& error) override {
        return every_module([&](BenchHost& s, std::string& why) { return s.set_token(id, value, why); },
                            error);
    }
    bool set_token_word(int id, uint32_t word, std::string& error) override {
        return every_module([&](BenchHost& s, std::string& why) { return s.set_token_word(id, word, why); },
                            error);
    }
    bool set_tokens(const std::vector<std::pair<int, double>>& values, std::string& error) override {
        return every_module([&](BenchHost& s, std::string& why) { return s.set_tokens(values, why); }, error);
    }
    double token(int id) const override {
        const BenchHost* s = first_running();
        return s ? s->token(id) : 0.0;
    }
    uint32_t token_word(int id) const override {
        const BenchHost* s = first_running();
        return s ? s->token_word(id) : 0;
    }
    double tick() const override {
        const BenchHost* s = first_running();
        return s ? s->tick() : 0.0;
    }
    void set_var(const std::string& name, double value) override {
        quietly([&](BenchHost& s) { s.set_var(name, value); });
    }
    void set_vars(const std::vector<std::pair<std::string, double>>& values) override {
        quietly([&](BenchHost& s) { s.set_vars(values); });
    }
    // Every module's panel variables: each registers its own.
    std::map<std::string, double> vars() const override {
        std::map<std::string, double> all;
        for (const auto& m : modules_)
            if (m->down.empty() && m->sim)
                for (const auto& v : m->sim->vars())
                    all.insert(v);
        return all;
    }
    void set_sim_var(const std::string& name, double value) override {
        quietly([&](BenchHost& s) { s.set_sim_var(name, value); });
    }
    void set_sim_vars(const std::vector<std::pair<std::string, double>>& values) override {
        quietly([&](BenchHost& s) { s.set_sim_vars(values); });
    }
    std::map<std::string, double> sim_vars() const override {
        const BenchHost* s = first_running();
        return s ? s->sim_vars() : std::map<std::string, double>();
    }
    void set_failures(const std::set<int>& keys) override {
        failures_ = keys;
        quietly([&](BenchHost& s) { s.set_failures(keys); });
    }
    std::set<int> failures() const override { return failures_; }
    void set_night(bool night) override {
        night_ = night;
        quietly([&](BenchHost& s) { s.set_night(night); });
    }
    bool night() const override { return night_; }
    void set_selection(int selection) override {
        selection_ = selection;
        quietly([&](BenchHost& s) { s.set_selection(selection); });
    }
    int selection() const override { return selection_; }

    // Every module runs its update; one whose host dies takes its own
    // placements down and the others go on.
    bool update(std::string&) override {
        for (const auto& m : modules_) {
            if (!m->down.empty() || !m->sim) continue;
            std::string why;
            if (!m->sim->update(why) && !notice(*m))
                m->down = "its update failed: " + copier_.as_original(why, m->copy, m->file);
        }
        ++updates_;
        if (listener_) listener_->on_update();
        return true;
    }
    int updates_run() const override { return updates_; }

    bool press(int p, int x, int y, std::string& error) override {
        Module* m = running(p, error);
        if (m == nullptr) return false;
        bool ok = m->sim->press(placed_[size_t(p)].local, x, y, error);
        if (notice(*m)) error = m->down;
        if (!ok) return false; // a button held elsewhere stays down, as a refused press leaves it
        // One button: the one held in another module's host comes up.
        if (holder_ != nullptr && holder_ != m) release();
        holder_ = m;
        return true;
    }
    void release() override {
        if (holder_ == nullptr) return;
        Module* m = holder_;
        holder_   = nullptr;
        if (!m->down.empty()) return;
        m->sim->release();
        notice(*m);
    }
    bool holding() const override {
        return holder_ != nullptr && holder_->down.empty() && holder_->sim->holding();
    }
    Hover hover(int p, int x, int y) override {
        std::string ignored;
        Module* m = running(p, ignored);
        if (m == nullptr) return Hover();
        Hover h = m->sim->hover(placed_[size_t(p)].local, x, y);
        notice(*m);
        return h;
    }

    std::string picture_key(int p) const override {
        std::string ignored;
        const Module* m = running(p, ignored);
        if (m == nullptr) return "down: " + placement_down(p);
        return m->sim->picture_key(placed_[size_t(p)].local);
    }
    bool update_copy(int p, FrameCopy& copy, PixelRect& changed, bool& resized, std::string& error) override {
        Module* m = running(p, error);
        if (m == nullptr) return false;
        bool ok = m->sim->update_copy(placed_[size_t(p)].local, copy, changed, resized, error);
        if (notice(*m)) error = m->down;
        return ok;
    }

    // Each module's elements under the window's placement numbers; a
    // placement whose module is down has none, and says why.
    json elements() override {
        std::map<size_t, json> of_module;
        for (size_t i = 0; i < modules_.size(); ++i) {
            Module& m = *modules_[i];
            if (!m.down.empty() || !m.sim) continue;
            of_module[i] = m.sim->elements();
            notice(m);
        }
        json all = json::array();
        for (size_t p = 0; p < placed_.size(); ++p) {
            const Placed& at = placed_[p];
            const json& list = of_module[at.module];
            json entry;
            if (modules_[at.module]->down.empty() && list.is_array() && size_t(at.local) < list.size())
                entry = list[size_t(at.local)];
            else
                entry = {{"gauge", at.face.name},
                         {"index", at.face.index},
                         {"gauge_callback", ""},
                         {"elements", json::array()},
                         {"reason", placement_down(int(p))}};
            entry["placement"] = p;
            all.push_back(entry);
        }
        return all;
    }

    void set_listener(BenchListener* listener) override {
        listener_ = listener;
        for (const auto& m : modules_)
            if (m->sim) m->sim->set_listener(listener ? this : nullptr);
    }
    void set_tracing(bool on) override {
        quietly([on](BenchHost& s) { s.set_tracing(on); });
    }

  private:
    struct Module {
        std::string file; // its path in the folder: modules are told apart by it, messages name it
        std::string copy; // the private copy the child runs
        std::unique_ptr<ChildHost> sim;
        std::string down;        // why it does not run, once it does not
        std::string start_error; // why its host did not start, as the host said it
    };
    struct Placed {
        size_t module = 0;
        int local     = 0; // the placement in its module's host
        BenchPlacement face;
    };

    // The events and trace of each module's host go on to the listener; the
    // update is told once, when every module has run it.
    void on_event(const HostEvent& e) override {
        if (listener_) listener_->on_event(e);
    }
    void on_trace(const std::string& lines) override {
        if (listener_) listener_->on_trace(lines);
    }

    // The module of a panel line's name, started at its first line unless
    // start_modules started it; null with the reason when it cannot be.
    Module* module_for(const std::string& name, std::string& error) {
        std::string file;
        if (!find_panel_module(dir_, name, file, error)) return nullptr;
        Module* m = known(file);
        if (m == nullptr) {
            modules_.push_back(prepared(file));
            m = modules_.back().get();
            if (m->down.empty()) launch(*m);
            launched(*m);
        }
        if (m->sim) return m;
        error = m->down;
        return nullptr;
    }

    // Each host's start and first answer on a thread of its own, joined
    // here: a window of modules that hang waits one start deadline, not one
    // each. The copies are made before, one by one, on this thread.
    void start_modules(const std::vector<std::string>& names) override {
        std::vector<Module*> starting;
        for (const std::string& name : names) {
            std::string file, ignored; // a line whose module is not found says so when placed
            if (!find_panel_module(dir_, name, file, ignored) || known(file) != nullptr) continue;
            modules_.push_back(prepared(file));
            if (modules_.back()->down.empty()) starting.push_back(modules_.back().get());
        }
        std::vector<std::thread> threads;
        for (Module* m : starting)
            threads.emplace_back([this, m] { launch(*m); });
        for (std::thread& t : threads)
            t.join();
        for (Module* m : starting)
            launched(*m);
    }

    Module* known(const std::string& file) const {
        for (const auto& m : modules_)
            if (m->file == file) return m.get();
        return nullptr;
    }

    // A module of the folder with its private copy made, or down with why
    // it is not to start.
    std::unique_ptr<Module> prepared(const std::string& file) {
        auto m  = std::make_unique<Module>();
        m->file = file;
        std::string why;
        size_t started = 0;
        for (const auto& other : modules_)
            started += other->down.empty() ? 1 : 0;
        if (started >= hosts_.max_hosts)
            m->down = "module " + file + " is not started: the window runs " + std::to_string(started) +
                      " module hosts already, as many as a window may";
        else if (!copier_.copy(file, m->copy, why))
            m->down = "cannot load " + file + ": " + why;
        return m;
    }

    // Starts the module's host; touches nothing but the module, so that
    // several start at once.
    void launch(Module& m) const {
        m.sim = is_windows_module(m.file)
                    ? open_wine_child(m.copy, m.file, hosts_.font, m.start_error, hosts_.timeouts)
                    : open_child_host(native_pipe_command(hosts_.native_host, m.copy, hosts_.font), m.copy,
                                      "native", m.start_error, hosts_.timeouts);
    }

    void launched(Module& m) {
        if (!m.down.empty()) return;
        if (!m.sim)
            m.down = "cannot load " + m.file + ": " + copier_.as_original(m.start_error, m.copy, m.file);
        else if (listener_)
            m.sim->set_listener(this);
    }

    // Whether the module's host has just been found gone; it is then down
    // with the reason.
    bool notice(Module& m) {
        if (!m.down.empty() || !m.sim || m.sim->client().running()) return false;
        m.down = copier_.as_original(ending_reason(m.sim->client()), m.copy, m.file);
        if (holder_ == &m) holder_ = nullptr;
        return true;
    }

    // The module of placement p when it runs; null with why not.
    Module* running(int p, std::string& error) const {
        if (p < 0 || size_t(p) >= placed_.size()) {
            error = "no placement " + std::to_string(p);
            return nullptr;
        }
        Module* m = modules_[placed_[size_t(p)].module].get();
        if (!m->down.empty()) {
            error = m->down;
            return nullptr;
        }
        return m;
    }

    const BenchHost* first_running() const {
        for (const auto& m : modules_)
            if (m->down.empty() && m->sim) return m->sim.get();
        return nullptr;
    }

    template <typename Work> void quietly(Work work) {
        for (const auto& m : modules_) {
            if (!m->down.empty() || !m->sim) continue;
            work(*m->sim);
            notice(*m);
        }
    }
    // A value every running module takes, or none when the first refuses it
    // (the hosts refuse alike); a host that dies meanwhile goes down alone.
    template <typename Work> bool every_module(Work work, std::string& error) {
        for (const auto& m : modules_) {
            if (!m->down.empty() || !m->sim) continue;
            std::string why;
            if (!work(*m->sim, why) && !notice(*m)) {
                error = why;
                return false;
            }
        }
        return true;
    }

    std::string dir_;
    ModuleHosts hosts_;
    ModuleCopier copier_;
    std::vector<std::unique_ptr<Module>> modules_;
    std::vector<Placed> placed_;
    BenchListener* listener_ = nullptr;
    Module* holder_          = nullptr;
    std::set<int> failures_;
    bool night_    = false;
    int selection_ = 0;
    int updates_   = 0;
};

} // namespace

std::unique_ptr<WindowHosts> open_window_hosts(const std::string& dir, const ModuleHosts& hosts,
                                               const ModuleCopier& copier) {
    return std::make_unique<Modules>(dir, hosts, copier);
}

} // namespace sim
