// What the panel bench drives: a module loaded in a host, behind one
// interface whether the host runs in this process (the native module) or in
// a child process (the Windows host under Wine, over its pipe protocol).
#pragma once

#include "sim/host/host.h"
#include "sim/render/host_render.h"
#include "sim/render/render.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace sim {

struct BenchPlacement {
    std::string name;
    int index  = 0;            // among the placements of the same gauge
    int size_x = 0;            // the gauge's default width in panel units
    int width = 0, height = 0; // its face in pixels
};

// Hears what the simulation reports, on the thread that drives it.
class BenchListener {
  public:
    virtual ~BenchListener() = default;
    virtual void on_update() {}
    virtual void on_event(const HostEvent&) {}
    // Trace lines (each ending in a newline), while tracing is on.
    virtual void on_trace(const std::string&) {}
};

class BenchHost {
  public:
    virtual ~BenchHost() = default;

    // "native", "windows i686 (wine)" or "windows x86-64 (wine)".
    virtual std::string build() const                                = 0;
    virtual std::vector<std::string> gauge_names() const             = 0;
    virtual bool place(const std::string& gauge, std::string& error) = 0;
    // Where "folder!Gauge" placements find their XML gauge folders; false when
    // the simulation runs no XML gauges (the Windows host under Wine), whose
    // panel lines then stay another module's.
    virtual bool set_xml_gauge_dirs(const std::vector<std::string>&) { return false; }
    virtual size_t placement_count() const           = 0;
    virtual BenchPlacement placement(size_t i) const = 0;
    // Why placement i no longer runs (its module's host died), or empty
    // while it does; a simulation of one module takes no placement down alone.
    virtual std::string placement_down(int) const { return ""; }

    // The simulation's values, as sim::Host holds them.
    virtual bool set_token(int id, double value, std::string& error)       = 0;
    virtual bool set_token_word(int id, uint32_t word, std::string& error) = 0;
    virtual double token(int id) const                                     = 0;
    virtual uint32_t token_word(int id) const                              = 0;
    virtual double tick() const                                            = 0;
    virtual void set_var(const std::string& name, double value)            = 0;
    virtual std::map<std::string, double> vars() const                     = 0;
    virtual void set_sim_var(const std::string& name, double value)        = 0;
    virtual std::map<std::string, double> sim_vars() const                 = 0;
    virtual void set_failures(const std::set<int>& keys)                   = 0;
    // Several values at once, as one request of the bench names them: a host
    // in a child process takes them in one message. Tokens all or none: when
    // the host refuses one, those set before it go back.
    virtual bool set_tokens(const std::vector<std::pair<int, double>>& values, std::string& error);
    virtual void set_vars(const std::vector<std::pair<std::string, double>>& values);
    virtual void set_sim_vars(const std::vector<std::pair<std::string, double>>& values);
    virtual std::set<int> failures() const    = 0;
    virtual void set_night(bool night)        = 0;
    virtual bool night() const                = 0;
    virtual void set_selection(int selection) = 0;
    virtual int selection() const             = 0;

    // One host update; false with a message when the host fails (a module
    // in a child process that died among the reasons).
    virtual bool update(std::string& error) = 0;
    virtual int updates_run() const         = 0;

    virtual bool press(int placement, int x, int y, std::string& error) = 0;
    virtual void release()                                              = 0;
    virtual bool holding() const                                        = 0;
    virtual Hover hover(int placement, int x, int y)                    = 0;

    // A text that changes whenever the placement's picture does.
    virtual std::string picture_key(int placement) const = 0;
    // Brings copy up to the placement's picture, as HostRenderer::update_copy
    // does: only what changed since is sent and copied where the copy is the
    // one this host last brought up to date.
    virtual bool update_copy(int placement, FrameCopy& copy, PixelRect& changed, bool& resized,
                             std::string& error) = 0;
    // Every element of every placement for the bench's inspector: per
    // placement its gauge callback and elements, each with its tree
    // position, type, callbacks, value, text, hidden and drawn.
    virtual nlohmann::json elements() = 0;

    virtual void set_listener(BenchListener* listener) = 0;
    virtual void set_tracing(bool on)                  = 0;
};

// The bench's simulation of the module file at path (a private copy of
// original, whose name messages use): a Windows DLL runs in the Windows host
// under Wine, anything else in this process.
std::unique_ptr<BenchHost> open_bench_host(const std::string& path, const std::string& original,
                                           const std::string& font, std::string& error);

// Whether the file is a Windows module: named .dll, or starting as every PE
// file does (the copies the bench loads keep the original's name).
bool is_windows_module(const std::string& path);

} // namespace sim
