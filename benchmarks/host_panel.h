// The stand-in host as the host benchmarks time it: a fresh load of the
// module (a private copy, so that no other host's first update has fired its
// power-on latches), every gauge placed once, every radio switched on and the
// transponder replying, and a count of what is lit so that a dark panel
// shows in the output.
#pragma once

#include "sim/host/module_copies.h"
#include "sim/host/host.h"
#include "sim/render/host_render.h"

#include <memory>
#include <string>

namespace benchmarks {

struct Lit {
    size_t elements = 0, drawn = 0;  // elements, and those the last update left to draw
    size_t hidden = 0;               // elements hidden by their callbacks (a radio off)
    size_t texts = 0, non_empty = 0; // string elements, and those holding text
    // Nothing dark for want of power: an icon may still show no picture (no
    // marker beacon received), which its inputs decide.
    bool powered() const { return hidden == 0 && non_empty == texts; }
};

// What the last update left lit on every placement of the host.
Lit lit(const sim::Host& host);
// "45 of 46 elements drawn, 0 hidden, 9 of 9 texts non-empty".
std::string describe(const Lit& lit);

class HostPanel {
  public:
    // Copies the module at path, loads the copy, places every gauge, writes
    // the switches and runs one update. Null with a message on a failure.
    static std::unique_ptr<HostPanel> open(const std::string& path, std::string& error);
    sim::Host& host() { return *host_; }
    sim::HostRenderer& renderer() { return *renderer_; }
    // The switches again (a scenario or a click may have turned one off).
    void power_on();

  private:
    HostPanel() = default;
    sim::ModuleCopies copies_; // outlives the host, which maps a file in it
    std::unique_ptr<sim::Host> host_;
    std::unique_ptr<sim::HostRenderer> renderer_;
};

} // namespace benchmarks
