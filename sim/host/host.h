// The stand-in host: offers the panel function table to a loaded module,
// holds the simulation's values (tokens, panel variables, sim variables,
// failures), places gauges by name, sends them their panel services, walks
// their element trees, dispatches mouse areas, and describes what each
// placement shows as draw items. It draws nothing: sim/render does.
#pragma once

#include "host/panels.h"
#include "sim/host/draw_items.h"
#include "sim/host/function_table.h"
#include "sim/host/module_loader.h"
#include "sim/host/tokens.h"
#include "sim/host/xml_gauge.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace sim {

// A held repeating mouse button, in host updates (18 a second, one TICK18
// tick each): the first repeat half a second after the press, then nine a
// second. A click of ordinary length therefore sends one event.
constexpr int kMouseRepeatDelayUpdates    = 9;
constexpr int kMouseRepeatIntervalUpdates = 2;

// Counts one more host update of a held button and says whether it sends its
// event again. The count starts at 0 at the press; once repeating it is kept
// within one interval of the delay, so that a button held for ever cannot
// overflow it.
bool mouse_repeat_step(int& updates_held);

// What the host keeps for one element of one placement.
struct ElementState {
    ELEMENT_HEADER* element = nullptr;
    std::string path; // tree position: 1, 1.1, 1.2 ...
    bool has_value = false;
    double value   = 0.0; // the value the host uses for the element
    bool hidden    = false;
    bool drawn     = false;
    int picture    = -1;    // icons: the picture shown, -1 for none
    std::vector<char> text; // strings: the text buffer, character count plus one
};

// A string element's text: up to its NUL, never past its buffer.
std::string element_text(const ElementState& state);

// An XML gauge placed on the host: the file as read, and the records the host
// makes for it so that it is walked, laid out and drawn like a module's gauge.
struct XmlPlacement {
    XmlGauge gauge;
    std::string name;                          // the gauge header's name
    std::vector<int> picture_ids;              // each of gauge.images in the module's bitmap source
    std::vector<ELEMENT_STATIC_IMAGE> records; // one per <Element>, the first the root
    std::vector<ELEMENT_HEADER*> children;     // the root's children, null-terminated
    ELEMENT_HEADER* root = nullptr;
    GAUGEHDR header{}; // no routines, callback or mouse list: the host runs it
};

struct Placement {
    GAUGEHDR* gauge = nullptr;
    std::shared_ptr<XmlPlacement> xml; // set for an XML gauge
    std::string name;
    int index   = 0; // among the placements of the same gauge
    bool loaded = false;
    std::vector<ElementState> elements;
};

// How messages name an element: "RadioDME element 1.2.1".
std::string element_name(const Placement& placement, const ElementState& state);

struct HostEvent {
    enum class Kind { Key, Tooltip } kind = Kind::Key;
    int update                            = 0; // number of the last update run
    uint32_t id                           = 0;
    std::string text;
};

class HostObserver {
  public:
    virtual ~HostObserver() = default;
    virtual void on_update(const class Host&) {}
    virtual void on_event(const HostEvent&) {}
};

// What lies under the pointer.
struct Hover {
    uint32_t help_id = 0; // innermost parent's tooltip, 0 for none
    std::string text;
    int cursor = CURSOR_NONE;
};

// One element-list call the module made through the function table.
struct ElementListCall {
    std::string operation;
    ELEMENT_HEADER* element = nullptr;
};

class Host {
  public:
    // Loads the module and hands it the function table. One host at a time.
    static std::unique_ptr<Host> create(const std::string& module_path, std::string& error);
    // A host over a module that is already open, which may outlive the host
    // together with the bitmaps it has read (the module's state is its own).
    static std::unique_ptr<Host> create(std::shared_ptr<Module> module, std::string& error);
    ~Host();
    // Back to the state of a new host over the same module, whose data the
    // caller has put back as it was at load: no placements, every value at its
    // start, the module's init routine run again. Bitmaps and the render
    // cache are kept, and so are the XML gauge folders. Sends the module
    // nothing else.
    void reset();
    Host(const Host&)            = delete;
    Host& operator=(const Host&) = delete;

    Module& module() { return *module_; }
    std::vector<std::string> gauge_names() const;

    // The simulation's values.
    bool set_token(int id, double value, std::string& error);
    bool set_token_word(int id, uint32_t word, std::string& error);
    double token(int id) const;
    uint32_t token_word(int id) const;
    void set_tick(double tick);
    double tick() const;
    void set_var(const std::string& name, double value);
    bool var(const std::string& name, double& value) const;
    const std::map<std::string, double>& vars() const { return vars_; }
    void set_sim_var(const std::string& name, double value);
    double sim_var(const std::string& name) const;
    const std::map<std::string, double>& sim_vars() const { return sim_vars_; }
    void set_failures(const std::set<int>& keys) { failures_ = keys; }
    const std::set<int>& failures() const { return failures_; }
    void set_calc_failures(const std::set<std::string>& expressions) { calc_failures_ = expressions; }
    // Every expression text the module has asked the calculator for.
    const std::set<std::string>& evaluated_expressions() const { return evaluated_; }
    // Runs a calculator expression (sim/host/calculator.h) on the host's variables,
    // as during a click of the named mouse event when one is given.
    bool calculate(const std::string& code, const std::string& mouse_event, double& result,
                   std::string& error);
    void set_selection(int selection) { selection_ = selection; }
    int selection() const { return selection_; }
    void set_night(bool night) { night_ = night; }
    bool night() const { return night_; }

    // Placements, in the order the host updates them. A name "folder!Gauge"
    // places the XML gauge folder/Gauge.xml, the folder found in the XML
    // gauge folders.
    bool place(const std::string& gauge_name, std::string& error);
    // Where the folders of XML gauges are looked for, in order (a panel file's
    // folder, then a gauges folder).
    void set_xml_gauge_dirs(std::vector<std::string> dirs) { xml_gauge_dirs_ = std::move(dirs); }
    const std::vector<std::string>& xml_gauge_dirs() const { return xml_gauge_dirs_; }
    size_t placement_count() const { return placements_.size(); }
    const Placement& placement(size_t i) const { return placements_[i]; }
    // The placement of that gauge with that index, or -1.
    int find_placement(const std::string& gauge_name, int index = 0) const;
    bool loaded() const;

    // Query, install and initialize for every placement not yet loaded.
    bool load(std::string& error);
    // One host update: pre-update, the element trees, post-update, generate, draw.
    bool update(std::string& error, bool advance_tick = true);
    // Kill for every loaded placement.
    void unload();
    // One service to one placement's gauge callback.
    bool service(int placement, int service_id, std::string& error);
    int updates_run() const { return updates_run_; }

    // Mouse: a press at face pixels of a placement sends the rectangle's event
    // at once. Where the rectangle repeats, the button stays held: after
    // kMouseRepeatDelayUpdates host updates the event is sent again, then
    // after every kMouseRepeatIntervalUpdates more, until release().
    bool press(int placement, int x, int y, std::string& error);
    void release() { held_.active = false; }
    bool holding() const { return held_.active; }
    // A press held for hold_updates host updates, then released.
    bool click(int placement, int x, int y, int hold_updates, std::string& error);
    Hover hover(int placement, int x, int y, bool report = true);
    // A mouse event other than a left press: only an XML gauge's areas answer
    // them (the module's mouse lists here take left presses).
    bool mouse_event(int placement, int x, int y, XmlMouseEvent event, std::string& error);

    // What a placement shows, for the render layer to draw.
    std::vector<DrawItem> draw_items(int placement) const;

    void set_observer(HostObserver* observer) { observer_ = observer; }
    // The element-list calls the module made since the last update began.
    const std::vector<ElementListCall>& element_list_calls() const { return element_list_calls_; }
    PANELS* panels();

    // Function table entry points.
    BOOL execute_calculator_code(PCSTRINGZ code, FLOAT64* fvalue);
    ID register_named_variable(PCSTRINGZ name);
    void lookup_var(MODULE_VAR* var);
    void unregister_all_named_vars();
    void record_element_list_call(const char* operation, ELEMENT_HEADER* element);

  private:
    explicit Host(std::shared_ptr<Module> module);
    bool place_xml(const std::string& folder_name, const std::string& gauge, std::string& error);
    void update_xml(Placement& p);
    bool xml_mouse(const Placement& p, int x, int y, XmlMouseEvent event, std::string& error);
    void find_module_placements();
    bool check_bitmaps(const Placement& p, std::string& error);
    void send_service(Placement& p, int service_id);
    void update_elements(Placement& p);
    void update_element(ElementState& state);
    const MOUSERECT* hit_child(const Placement& p, int x, int y, PIXPOINT& relative) const;
    void send_mouse(const MOUSERECT& rect, PIXPOINT relative, PIXPOINT face_point, GAUGEHDR* gauge);
    void emit(HostEvent::Kind kind, uint32_t id, const std::string& text = {});

    std::shared_ptr<Module> module_;
    FunctionTableLease table_lease_; // the module calls this host
    std::map<int, double> token_values_;
    std::map<int, uint32_t> token_words_;
    std::map<std::string, double> vars_;
    std::map<std::string, ID> var_ids_;
    std::map<std::string, double> sim_vars_;
    std::set<int> failures_;
    std::set<std::string> calc_failures_;
    std::set<std::string> evaluated_;
    int selection_ = 0;
    bool night_    = false;
    std::vector<Placement> placements_;
    std::vector<Placement*> module_placements_; // the placements of the module's gauges
    std::vector<std::string> xml_gauge_dirs_;
    int updates_run_        = 0;
    HostObserver* observer_ = nullptr;
    std::vector<ElementListCall> element_list_calls_;
    ID next_var_id_ = 1;
    struct HeldButton {
        bool active           = false;
        const MOUSERECT* rect = nullptr; // in the module's mouse list
        PIXPOINT relative{0, 0};
        PIXPOINT face_point{0, 0};
        GAUGEHDR* gauge = nullptr;
        int updates     = 0; // host updates held, as mouse_repeat_step counts them
    } held_;
};

} // namespace sim
