/*
 * Runs one gauge module inside this process and answers the bench's calls on it. Most calls go
 * straight to the host, while pictures go through a renderer built on that same host. The bench's
 * own object is also the host's observer, so an update or event the host reports comes back here,
 * goes to the trace writer when tracing is on, and is passed on to the listener. The trace text
 * gathers in a string stream that is emptied after each report, so the listener gets it piece by
 * piece.
 */
#include "sim/bench/bench_native.h"

#include "sim/host/draw_key.h"
#include "sim/render/host_render.h"
#include "sim/scenario/element_json.h"
#include "sim/host/function_names.h"
#include "sim/scenario/scenario.h"

#include <cmath>
#include <sstream>

namespace sim {

using nlohmann::json;

namespace {

// A value for a JSON answer: NaN and infinities as the strings the traces use.
json trace_value(double v) {
    if (std::isfinite(v)) return v;
    // The trace's text carries its own quotes. The first and last characters come off because the
    // json string made here is quoted again when it is written out.
    std::string text = trace_number(v);
    return text.substr(1, text.size() - 2);
}

// HostObserver is a private base, so only this class can hand itself to the host as its observer;
// the bench sees a BenchHost alone.
class NativeHost : public BenchHost, private HostObserver {
  public:
    NativeHost(std::unique_ptr<Host> host, const std::string& font)
        : host_(std::move(host)), renderer_(*host_) {
        renderer_.set_font_path(font);
        host_->set_observer(this);
    }
    // The host is destroyed after the other members, so it has to forget this observer first; a
    // report during the teardown would otherwise reach a trace writer that is already gone.
    ~NativeHost() override { host_->set_observer(nullptr); }

    std::string build() const override { return "native"; }
    std::vector<std::string> gauge_names() const override { return host_->gauge_names(); }
    bool place(const std::string& gauge, std::string& error) override { return host_->place(gauge, error); }
    bool set_xml_gauge_dirs(const std::vector<std::string>& dirs) override {
        host_->set_xml_gauge_dirs(dirs);
        return true;
    }
    size_t placement_count() const override { return host_->placement_count(); }
    BenchPlacement placement(size_t i) const override {
        const Placement& p = host_->placement(i);
        BenchPlacement b;
        b.name   = p.name;
        b.index  = p.index;
        b.size_x = static_cast<int>(p.gauge->size_x_mm);
        // The size in pixels is that of the bitmap of the first element. With no elements, or no
        // bitmap for that one, width and height keep the defaults of BenchPlacement.
        if (!p.elements.empty())
            if (const Bitmap* face = host_->module().bitmap(p.elements.front().element->resource_id)) {
                b.width  = face->width;
                b.height = face->height;
            }
        return b;
    }

    bool set_token(int id, double value, std::string& error) override {
        return host_->set_token(id, value, error);
    }
    bool set_token_word(int id, uint32_t word, std::string& error) override {
        return host_->set_token_word(id, word, error);
    }
    double token(int id) const override { return host_->token(id); }
    uint32_t token_word(int id) const override { return host_->token_word(id); }
    double tick() const override { return host_->tick(); }
    void set_var(const std::string& name, double value) override { host_->set_var(name, value); }
    std::map<std::string, double> vars() const override { return host_->vars(); }
    void set_sim_var(const std::string& name, double value) override { host_->set_sim_var(name, value); }
    std::map<std::string, double> sim_vars() const override { return host_->sim_vars(); }
    void set_failures(const std::set<int>& keys) override { host_->set_failures(keys); }
    std::set<int> failures() const override { return host_->failures(); }
    void set_night(bool night) override { host_->set_night(night); }
    bool night() const override { return host_->night(); }
    void set_selection(int selection) override { host_->set_selection(selection); }
    int selection() const override { return host_->selection(); }

    bool update(std::string& error) override { return host_->update(error); }
    int updates_run() const override { return host_->updates_run(); }
    bool press(int p, int x, int y, std::string& error) override { return host_->press(p, x, y, error); }
    void release() override { host_->release(); }
    bool holding() const override { return host_->holding(); }
    Hover hover(int p, int x, int y) override { return host_->hover(p, x, y, false); }

    std::string picture_key(int p) const override {
        return draw_items_key(host_->draw_items(p), host_->night());
    }
    bool update_copy(int p, FrameCopy& copy, PixelRect& changed, bool& resized, std::string& error) override {
        return renderer_.update_copy(p, copy, changed, resized, error);
    }

    json elements() override {
        // The symbol tables are read once the module is mapped where it stays.
        if (!names_read_) function_names_.refresh();
        // Set after the first call, so later calls reuse the names read then instead of reading
        // the tables again.
        names_read_     = true;
        json placements = json::array();
        for (size_t i = 0; i < host_->placement_count(); ++i) {
            const Placement& p = host_->placement(i);
            json list          = json::array();
            for (const ElementState& e : p.elements) {
                json callbacks = json::array();
                for (std::uintptr_t address : element_callbacks(*e.element))
                    callbacks.push_back(function_names_.name_of(address));
                // A reader of "value" must take three forms: a number, a string for NaN or an
                // infinity, and null when the element has no value.
                json j = {{"element", e.path},
                          {"type", element_type_name(e.element->element_type)},
                          {"callbacks", callbacks},
                          {"value", e.has_value ? trace_value(e.value) : json(nullptr)},
                          {"hidden", e.hidden},
                          {"drawn", e.drawn},
                          {"failures", failures_json(*e.element)},
                          {"tokens", element_tokens(*e.element)}};
                // Only string elements get "text" and "fits". A text counts as fitting unless the
                // renderer has listed its element among the unfit ones.
                if (e.element->element_type == ELEMENT_TYPE_STRING) {
                    j["text"] = element_text(e);
                    j["fits"] = renderer_.unfit_texts().count(element_name(p, e)) == 0;
                }
                list.push_back(j);
            }
            placements.push_back({{"placement", i},
                                  {"gauge", p.name},
                                  {"index", p.index},
                                  {"gauge_callback", function_names_.name_of(gauge_callback(*p.gauge))},
                                  {"elements", list}});
        }
        return placements;
    }

    void set_listener(BenchListener* listener) override { listener_ = listener; }
    // Switching on while tracing already runs replaces the writer with a fresh one. Switching off
    // leaves none, which is what pass_trace and the two observer methods test.
    void set_tracing(bool on) override {
        trace_writer_.reset();
        if (on) trace_writer_ = make_trace_writer(trace_);
    }

  private:
    // For an update the listener gets the trace lines before on_update; for an event it is the
    // other way round, on_event first and then the lines.
    void on_update(const Host& h) override {
        if (trace_writer_) trace_writer_->on_update(h);
        pass_trace();
        if (listener_) listener_->on_update();
    }
    void on_event(const HostEvent& e) override {
        if (trace_writer_) trace_writer_->on_event(e);
        if (listener_) listener_->on_event(e);
        pass_trace();
    }
    // Takes the text out and empties the stream before calling the listener, so the same lines are
    // not passed twice. The listener may call set_tracing(false) from within on_trace, which
    // destroys the writer, so neither this method nor its callers may use the writer after that
    // call without testing it again. With no listener the text is dropped.
    void pass_trace() {
        if (!trace_writer_) return;
        std::string text = trace_.str();
        trace_.str("");
        if (listener_ && !text.empty()) listener_->on_trace(text);
    }

    // Declared before the renderer, which is built on it and must be destroyed before it.
    std::unique_ptr<Host> host_;
    HostRenderer renderer_;
    // Not owned: whoever sets it must keep it alive until it is replaced or cleared with null.
    BenchListener* listener_ = nullptr;
    FunctionNames function_names_;
    bool names_read_ = false;
    // Must stay declared before the writer that writes into it, so that the writer goes first.
    std::ostringstream trace_;
    std::unique_ptr<HostObserver> trace_writer_;
};

} // namespace

// Gives null, with the reason from Host::create in error, when the module cannot be opened.
std::unique_ptr<BenchHost> open_native_host(const std::string& path, const std::string& font,
                                            std::string& error) {
    std::unique_ptr<Host> host = Host::create(path, error);
    if (!host) return nullptr;
    return std::make_unique<NativeHost>(std::move(host), font);
}

} // namespace sim
