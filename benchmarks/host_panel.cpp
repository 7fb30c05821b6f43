/*
 * Builds a ready, switched-on host around a private copy of the module and sums up what its last
 * update left lit. HostPanel::open runs its steps in a fixed order, and a failing step returns
 * null and frees what was built so far. The counting side only reads: lit walks the placements'
 * element states, and describe turns its counts into one line of text.
 */
#include "benchmarks/host_panel.h"

namespace benchmarks {

namespace {

// The radios' power switches, and the transponder knob at ALT, where its
// reply lamp blinks.
const char* const kPowerSwitches[] = {"SW_DME_ON",  "SW_COM1_ON", "SW_NAV1_ON",
                                      "SW_COM2_ON", "SW_NAV2_ON", "SW_ADF_ON"};
constexpr double kSwitchOn         = 1.0;
constexpr double kTransponderAlt   = 3.0;

} // namespace

Lit lit(const sim::Host& host) {
    Lit lit;
    for (size_t p = 0; p < host.placement_count(); ++p)
        for (const sim::ElementState& e : host.placement(p).elements) {
            ++lit.elements;
            if (e.drawn) ++lit.drawn;
            if (e.hidden) ++lit.hidden;
            // Only strings get past this point, so non_empty can never exceed texts.
            if (e.element->element_type != ELEMENT_TYPE_STRING) continue;
            ++lit.texts;
            if (!sim::element_text(e).empty()) ++lit.non_empty;
        }
    return lit;
}

std::string describe(const Lit& lit) {
    return std::to_string(lit.drawn) + " of " + std::to_string(lit.elements) + " elements drawn, " +
           std::to_string(lit.hidden) + " hidden, " + std::to_string(lit.non_empty) + " of " +
           std::to_string(lit.texts) + " texts non-empty";
}

std::unique_ptr<HostPanel> HostPanel::open(const std::string& path, std::string& error) {
    std::unique_ptr<HostPanel> panel(new HostPanel());
    std::string copy;
    sim::FileSignature copied;
    if (!panel->copies_.open(error) || !panel->copies_.copy(path, path, copy, copied, error)) return nullptr;
    // The host gets the path of the copy, not the caller's path, so it loads a module of its own.
    panel->host_ = sim::Host::create(copy, error);
    if (!panel->host_) return nullptr;
    panel->renderer_ = std::make_unique<sim::HostRenderer>(*panel->host_);
    for (const std::string& name : panel->host_->gauge_names())
        if (!panel->host_->place(name, error)) return nullptr;
    // The switches go in before the update, since that update is the first to read them.
    panel->power_on();
    if (!panel->host_->update(error)) return nullptr;
    return panel;
}

void HostPanel::power_on() {
    for (const char* name : kPowerSwitches)
        host_->set_var(name, kSwitchOn);
    host_->set_var("SW_TRANS_POS", kTransponderAlt);
}

} // namespace benchmarks
