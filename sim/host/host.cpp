/*
 * Runs one gauge module the way a panel system would: it places gauges, takes them through load,
 * update and unload, and plays the mouse on their faces. The module calls back through a function
 * table whose entries reach the single running Host by g_host. Token values go through lookup_var
 * into the module's records, the callbacks turn them into the values and texts of each
 * ElementState, and draw_items lists what to draw from those. place must come first; update,
 * service and press then load new placements on their own.
 */
#include "sim/host/host.h"

#include "sim/host/host_internal.h"

#include "sim/host/calculator.h"
#include "sim/host/element_tree.h"
#include "sim/host/gauge_face.h"
#include "sim/host/panels_table.h"
#include "sim/host/receivers.h"
#include "sim/host/tooltips.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sim {

// The function table has no context argument: its entries reach the one
// host that has the module loaded.
static Host* g_host = nullptr;

static BOOL HOSTCALL panels_execute_calculator_code(PCSTRINGZ code, FLOAT64* fvalue, SINT32*, PCSTRINGZ*) {
    return g_host->execute_calculator_code(code, fvalue);
}
static ID HOSTCALL panels_register_named_variable(PCSTRINGZ name) {
    return g_host->register_named_variable(name);
}
static void HOSTCALL panels_lookup_var(MODULE_VAR* var) {
    g_host->lookup_var(var);
}
static void HOSTCALL panels_unregister_all_named_vars() {
    g_host->unregister_all_named_vars();
}
// The element list entries only record the call. The elements are computed by update_elements,
// which works on the flattened tree of each placement.
static void HOSTCALL panels_element_list_query(ELEMENT_HEADER* e) {
    g_host->record_element_list_call("query", e);
}
static void HOSTCALL panels_element_list_install(ELEMENT_HEADER* e, void*) {
    g_host->record_element_list_call("install", e);
}
static void HOSTCALL panels_element_list_initialize(ELEMENT_HEADER* e) {
    g_host->record_element_list_call("initialize", e);
}
static void HOSTCALL panels_element_list_update(ELEMENT_HEADER* e) {
    g_host->record_element_list_call("update", e);
}
static void HOSTCALL panels_element_list_generate(ELEMENT_HEADER* e, UINT32) {
    g_host->record_element_list_call("generate", e);
}
static void HOSTCALL panels_element_list_plot(ELEMENT_HEADER* e) {
    g_host->record_element_list_call("plot", e);
}
static void HOSTCALL panels_element_list_kill(ELEMENT_HEADER* e) {
    g_host->record_element_list_call("kill", e);
}

static PanelsOperations host_operations() {
    PanelsOperations ops;
    ops.execute_calculator_code   = panels_execute_calculator_code;
    ops.register_named_variable   = panels_register_named_variable;
    ops.lookup_var                = panels_lookup_var;
    ops.unregister_all_named_vars = panels_unregister_all_named_vars;
    ops.element_list_query        = panels_element_list_query;
    ops.element_list_install      = panels_element_list_install;
    ops.element_list_initialize   = panels_element_list_initialize;
    ops.element_list_update       = panels_element_list_update;
    ops.element_list_generate     = panels_element_list_generate;
    ops.element_list_plot         = panels_element_list_plot;
    ops.element_list_kill         = panels_element_list_kill;
    return ops;
}

// One table serves the hosts of the process in turn. Its entries look up g_host at each call, so
// it needs no rebuilding when a new Host takes over.
static PANELS g_panels = panels_table(host_operations());

PANELS* Host::panels() {
    return &g_panels;
}

std::unique_ptr<Host> Host::create(const std::string& module_path, std::string& error) {
    if (g_host != nullptr) {
        error = "a host is already running";
        return nullptr;
    }
    std::unique_ptr<Module> module = Module::open(module_path, error);
    if (!module) return nullptr;
    return create(std::shared_ptr<Module>(std::move(module)), error);
}

// Identifier and version are compared before the Host exists, because its constructor already
// takes over the module's table pointer and runs ModuleInit.
std::unique_ptr<Host> Host::create(std::shared_ptr<Module> module, std::string& error) {
    if (g_host != nullptr) {
        error = "a host is already running";
        return nullptr;
    }
    GAUGESLINKAGE* linkage = module->linkage();
    if (linkage->ModuleID != GAUGES_MODULE_ID || linkage->ModuleVersion != GAUGES_MODULE_VERSION) {
        error = "module " + module->path() + " is not a gauge module (identifier or version does not match)";
        return nullptr;
    }
    return std::unique_ptr<Host>(new Host(std::move(module)));
}

// ModuleInit runs last, since the module may call the host from it: by then g_host is set, the
// lease has put the host's table in place and the tokens read 0.
Host::Host(std::shared_ptr<Module> module) : module_(std::move(module)), table_lease_(*module_, &g_panels) {
    g_host = this;
    for (const TokenInfo& t : token_table()) {
        token_values_[t.id] = 0.0;
        token_words_[t.id]  = 0;
    }
    if (module_->linkage()->ModuleInit != nullptr) module_->linkage()->ModuleInit();
}

// Clears the host's state without opening the module again, then runs ModuleInit once more. Loaded
// gauges get no kill services and ModuleDeinit is not called, so a caller that wants the gauges
// closed calls unload first.
void Host::reset() {
    release();
    for (auto& [id, value] : token_values_)
        value = 0.0;
    for (auto& [id, word] : token_words_)
        word = 0;
    vars_.clear();
    var_ids_.clear();
    sim_vars_.clear();
    failures_.clear();
    calc_failures_.clear();
    selection_ = 0;
    night_     = false;
    placements_.clear();
    module_placements_.clear();
    updates_run_ = 0;
    element_list_calls_.clear();
    next_var_id_ = 1;
    table_lease_.renew();
    if (module_->linkage()->ModuleInit != nullptr) module_->linkage()->ModuleInit();
}

// The kill services and ModuleDeinit may still call the host, so g_host is cleared last. From then
// on create accepts a new host.
Host::~Host() {
    unload();
    if (module_->linkage()->ModuleDeinit != nullptr) module_->linkage()->ModuleDeinit();
    g_host = nullptr;
}

std::vector<std::string> Host::gauge_names() const {
    std::vector<std::string> names;
    GAUGEHDR* const* table = module_->linkage()->gauge_header_ptr;
    for (size_t i = 0; i < kGaugeTableEntries && table[i] != nullptr; ++i)
        names.push_back(table[i]->gauge_name);
    return names;
}

// The token's entry, or null with a message naming the number.
static const TokenInfo* known_token(int id, std::string& error) {
    const TokenInfo* info = find_token(id);
    if (info == nullptr) error = "unknown token " + std::to_string(id);
    return info;
}

// A token lives in one of two maps by its kind: BCD tokens as words, others as doubles. When
// token_word_of refuses a value, the stored word stays as it was.
bool Host::set_token(int id, double value, std::string& error) {
    const TokenInfo* info = known_token(id, error);
    if (info == nullptr) return false;
    if (info->kind == TokenKind::Bcd) {
        uint32_t word = 0;
        if (!token_word_of(*info, value, word, error)) return false;
        token_words_[id] = word;
    } else {
        token_values_[id] = value;
    }
    return true;
}

bool Host::set_token_word(int id, uint32_t word, std::string& error) {
    const TokenInfo* info = known_token(id, error);
    if (info == nullptr) return false;
    if (info->kind == TokenKind::Bcd)
        token_words_[id] = word;
    else
        token_values_[id] = static_cast<double>(word);
    return true;
}

// A BCD token gives its raw word as a number, not the decimal value its digits spell: the word
// 0x1234 reads as 4660. An unknown token reads 0.
double Host::token(int id) const {
    const TokenInfo* info = find_token(id);
    if (info == nullptr) return 0.0;
    return info->kind == TokenKind::Bcd ? static_cast<double>(token_words_.at(id)) : token_values_.at(id);
}

uint32_t Host::token_word(int id) const {
    auto found = token_words_.find(id);
    return found == token_words_.end() ? 0 : found->second;
}

void Host::set_tick(double tick) {
    token_values_[TICK18] = tick;
}
double Host::tick() const {
    return token_values_.at(TICK18);
}

void Host::set_var(const std::string& name, double value) {
    vars_[name] = value;
}

bool Host::var(const std::string& name, double& value) const {
    auto found = vars_.find(name);
    if (found == vars_.end()) return false;
    value = found->second;
    return true;
}

void Host::set_sim_var(const std::string& name, double value) {
    sim_vars_[name] = value;
}

double Host::sim_var(const std::string& name) const {
    auto found = sim_vars_.find(name);
    return found == sim_vars_.end() ? 0.0 : found->second;
}

namespace {
// The host's variables as the calculator sees them.
class HostVariables : public CalculatorContext {
  public:
    HostVariables(Host& host, const std::string& mouse_event) : host_(host), mouse_event_(mouse_event) {}
    double panel_variable(const std::string& name) override {
        double value = 0.0;
        host_.var(name, value);
        return value;
    }
    void set_panel_variable(const std::string& name, double value) override { host_.set_var(name, value); }
    double sim_variable(const std::string& name) override { return host_.sim_var(name); }
    std::string mouse_event() override { return mouse_event_; }

  private:
    Host& host_;
    const std::string& mouse_event_;
};
} // namespace

// The mouse event of an expression run outside a click.
const std::string kNoMouseEvent;

bool Host::calculate(const std::string& code, const std::string& mouse_event, double& result,
                     std::string& error) {
    HostVariables variables(*this, mouse_event);
    return evaluate(code, variables, result, error);
}

// Returns 1 and writes *fvalue only when the evaluation succeeds. A null text, a text listed in
// calc_failures_ or an evaluator error returns 0 and leaves *fvalue alone.
BOOL Host::execute_calculator_code(PCSTRINGZ code, FLOAT64* fvalue) {
    if (code == nullptr) return 0;
    // One copy of the text for the lookups below: the module asks for the same
    // texts at every update, and a set's emplace builds a node even for a text
    // it holds.
    const std::string text(code);
    if (evaluated_.find(text) == evaluated_.end()) evaluated_.insert(text);
    if (calc_failures_.count(text) != 0) return 0;
    double result = 0.0;
    std::string error;
    if (!calculate(text, kNoMouseEvent, result, error)) return 0;
    if (fvalue != nullptr) *fvalue = result;
    return 1;
}

// Registering a name again returns the same id and keeps the variable's value, since emplace
// leaves an existing entry alone. After reset the first name gets 1 and the next 2; a null name
// gets 0.
ID Host::register_named_variable(PCSTRINGZ name) {
    if (name == nullptr) return 0;
    vars_.emplace(name, 0.0);
    auto id = var_ids_.emplace(name, next_var_id_);
    if (id.second) ++next_var_id_;
    return id.first->second;
}

// Moves the previous value to var_old, then fetches the current one by token id. The value is
// zeroed before the id is checked, so an unknown token reads 0 rather than its last value.
void Host::lookup_var(MODULE_VAR* var) {
    if (var == nullptr) return;
    var->var_old          = var->var_value;
    const TokenInfo* info = find_token(static_cast<int>(var->id));
    var->var_value.n      = 0.0;
    if (info == nullptr) return;
    if (info->kind == TokenKind::Bcd) {
        uint32_t word = token_words_[info->id];
        // The word's bits are copied as they are, because a conversion to double would store
        // different ones. The bytes of n that the word does not cover are already 0.
        std::memcpy(&var->var_value, &word, sizeof word);
    } else {
        var->var_value.n = token_values_[info->id];
    }
}

void Host::unregister_all_named_vars() {
    // The panel is being torn down: its named variables go with it.
    vars_.clear();
    // next_var_id_ goes on counting, so ids are not handed out twice: with 1 to 3 in use, the next
    // name registered gets 4, even if it had 1 before.
    var_ids_.clear();
}

void Host::record_element_list_call(const char* operation, ELEMENT_HEADER* element) {
    element_list_calls_.push_back({operation, element});
}

bool flatten(ELEMENT_HEADER* root, std::vector<ElementState>& out) {
    return for_each_element(root, [&out](ELEMENT_HEADER* element, const std::string& path) {
        ElementState state;
        state.element = element;
        state.path    = path;
        // Until the first update a placement shows what needs no callback: its static images.
        state.drawn =
            element->element_type == ELEMENT_TYPE_STATIC_IMAGE && !(element->image_flags & IMAGE_HIDDEN);
        if (element->element_type == ELEMENT_TYPE_STRING) {
            auto* s = reinterpret_cast<ELEMENT_STRING*>(element);
            // One byte more than the longest text, for the closing zero: a length of 8 gives 9
            // bytes.
            state.text.assign(static_cast<size_t>(s->max_string_length) + 1, '\0');
        }
        out.push_back(std::move(state));
    });
}

#if defined(_WIN32)
// The Windows host stores into the fields of a module's records that the
// real host owns (positions, sizes, buffers, image sets, handles, a mouse
// rectangle's api_data) before it uses them, as the real host may: a module
// that keeps a header, an element, a child list, a failure or highlight list
// or a mouse list in read-only memory faults here as it would in the
// simulator. Each store writes back the bytes the field holds, so that what
// the module sees does not change.
static void store_again(void* field, size_t size) {
    // volatile makes the compiler keep each load and store; it could otherwise drop the assignment
    // of a byte to itself, and nothing would fault.
    auto* bytes = static_cast<volatile unsigned char*>(field);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = bytes[i];
}
#define STORE_AGAIN(field) store_again(&(field), sizeof(field))

static void store_host_fields(ELEMENT_HEADER* e) {
    STORE_AGAIN(e->previous_position);
    STORE_AGAIN(e->ofs);
    STORE_AGAIN(e->previous_element);
    if (e->failure_systems != nullptr)
        for (FAILURE_RECORD* r = e->failure_systems;; ++r) {
            // The store comes before the test for the end, so the closing record with key 0 is
            // written as well.
            STORE_AGAIN(r->reserved);
            if (r->key == 0) break;
        }
    switch (e->element_type) {
    case ELEMENT_TYPE_STATIC_IMAGE: {
        auto* i = reinterpret_cast<ELEMENT_STATIC_IMAGE*>(e);
        STORE_AGAIN(i->image_data);
        STORE_AGAIN(i->save_buffer);
        STORE_AGAIN(i->hdc);
        STORE_AGAIN(i->hbmp);
        break;
    }
    case ELEMENT_TYPE_MOVING_IMAGE: {
        auto* m = reinterpret_cast<ELEMENT_MOVING_IMAGE*>(e);
        STORE_AGAIN(m->save_position);
        STORE_AGAIN(m->image_data);
        STORE_AGAIN(m->local_mask_data);
        STORE_AGAIN(m->mask_data);
        STORE_AGAIN(m->save_buffer);
        break;
    }
    case ELEMENT_TYPE_ICON: {
        auto* i = reinterpret_cast<ELEMENT_ICON*>(e);
        STORE_AGAIN(i->picon_data);
        STORE_AGAIN(i->save_buffer);
        break;
    }
    case ELEMENT_TYPE_STRING: {
        auto* str = reinterpret_cast<ELEMENT_STRING*>(e);
        STORE_AGAIN(str->string);
        STORE_AGAIN(str->string_old);
        STORE_AGAIN(str->string_data);
        STORE_AGAIN(str->save_buffer);
        STORE_AGAIN(str->hdc);
        STORE_AGAIN(str->hfont);
        STORE_AGAIN(str->hbmp);
        STORE_AGAIN(str->hbrush);
        if (str->seq != nullptr)
            for (SEQ_REC* q = str->seq;; ++q) {
                STORE_AGAIN(q->sel_str);
                if (q->seq_id == 0) break;
            }
        break;
    }
    default:
        break;
    }
    if (e->next_element == nullptr) return;
    // The child list is an array of pointers closed by null. Its slots are stored one by one, the
    // null included, and each child's own subtree follows before the next slot.
    for (ELEMENT_HEADER** child = e->next_element;; ++child) {
        STORE_AGAIN(*child);
        if (*child == nullptr) break;
        store_host_fields(*child);
    }
}

static void store_host_fields(GAUGEHDR* g) {
    STORE_AGAIN(g->position);
    STORE_AGAIN(g->size);
    STORE_AGAIN(g->parameters);
    STORE_AGAIN(*g->elements_list);
    store_host_fields(*g->elements_list);
    if (g->mouse_rect != nullptr)
        for (MOUSERECT* m = g->mouse_rect;; ++m) {
            STORE_AGAIN(m->api_data);
            if (m->rect_type == MOUSE_RECT_EOL) break;
        }
}
#undef STORE_AGAIN
#endif

// Adds a placement without loading it. A name with an exclamation mark goes to place_xml in two
// parts, "Panel!Clock" as "Panel" and "Clock"; any other is looked up in the module's table. There
// a placement joins the list only after its tree was flattened, so a refused gauge leaves the list
// as it was.
bool Host::place(const std::string& gauge_name, std::string& error) {
    size_t bang = gauge_name.find('!');
    if (bang != std::string::npos)
        return place_xml(gauge_name.substr(0, bang), gauge_name.substr(bang + 1), error);
    GAUGEHDR* const* table = module_->linkage()->gauge_header_ptr;
    for (size_t i = 0; i < kGaugeTableEntries && table[i] != nullptr; ++i) {
        GAUGEHDR* const* g = table + i;
        // Checked again here: the module's init routine may have changed its tables since the load.
        if (!check_gauge_tables(module_->path(), module_->image(), *g, i, error)) return false;
        if (gauge_name != (*g)->gauge_name) continue;
#if defined(_WIN32)
        store_host_fields(*g);
#endif
        Placement p;
        p.gauge = *g;
        p.name  = gauge_name;
        // Counts the placements of this name made earlier, so that name and index together pick
        // one out in find_placement.
        for (const Placement& other : placements_)
            if (other.name == gauge_name) ++p.index;
        if (!flatten(*(*g)->elements_list, p.elements)) {
            error = "gauge \"" + gauge_name + "\" has an element tree deeper than " +
                    std::to_string(kMaxElementDepth) + " levels or larger than " +
                    std::to_string(kMaxElementsPerGauge) +
                    " elements (does a child list lead back up the tree?)";
            return false;
        }
        placements_.push_back(std::move(p));
        // Adding to placements_ may move what it holds and leave the pointers in
        // module_placements_ dangling, so they are collected anew.
        find_module_placements();
        return true;
    }
    error = "unknown gauge \"" + gauge_name + "\"; the module has:";
    for (const std::string& name : gauge_names())
        error += " " + name;
    return false;
}

// Kept rather than made at each update, which allocates nothing.
void Host::find_module_placements() {
    module_placements_.clear();
    for (Placement& p : placements_)
        if (!p.xml) module_placements_.push_back(&p);
}

int Host::find_placement(const std::string& gauge_name, int index) const {
    for (size_t i = 0; i < placements_.size(); ++i)
        if (placements_[i].name == gauge_name && placements_[i].index == index) return static_cast<int>(i);
    return -1;
}

bool Host::loaded() const {
    for (const Placement& p : placements_)
        if (!p.loaded) return false;
    return true;
}

// Looks up each picture the elements need. The ids run on from resource_id: one for a static
// image, two for a moving image, num_icons for an icon. An icon with resource_id 100 and three
// pictures needs 100, 101 and 102.
bool Host::check_bitmaps(const Placement& p, std::string& error) {
    for (const ElementState& s : p.elements) {
        const ELEMENT_HEADER* e = s.element;
        int first = e->resource_id, count = 0;
        switch (e->element_type) {
        case ELEMENT_TYPE_STATIC_IMAGE:
            count = 1;
            break;
        case ELEMENT_TYPE_MOVING_IMAGE:
            count = 2;
            break;
        case ELEMENT_TYPE_ICON:
            count = reinterpret_cast<const ELEMENT_ICON*>(e)->num_icons;
            break;
        default:
            break;
        }
        for (int id = first; id < first + count; ++id) {
            if (module_->bitmap(id) == nullptr) {
                error = p.name + " element " + s.path + ": " + module_->bitmap_error();
                return false;
            }
        }
    }
    return true;
}

void Host::send_service(Placement& p, int service_id) {
    if (p.gauge->gauge_callback != nullptr) p.gauge->gauge_callback(p.gauge, service_id, 0);
}

// Takes only the placements not yet loaded through the sequence, so a gauge placed later gets its
// own and a call with nothing new returns at once.
bool Host::load(std::string& error) {
    std::vector<Placement*> fresh;
    for (Placement& p : placements_)
        if (!p.loaded) fresh.push_back(&p);
    if (fresh.empty()) return true;
    // The pictures of all new gauges are checked before the first service goes out. A missing one
    // ends the call while none of them has started, so a later call can begin from the start.
    for (Placement* p : fresh)
        if (!check_bitmaps(*p, error)) return false;
    // Each service goes to every placement in list order before the next one.
    for (Placement* p : fresh)
        send_service(*p, PANEL_SERVICE_PRE_QUERY);
    for (Placement* p : fresh)
        p->gauge->query_routine();
    for (Placement* p : fresh)
        send_service(*p, PANEL_SERVICE_POST_QUERY);
    for (Placement* p : fresh)
        send_service(*p, PANEL_SERVICE_PRE_INSTALL);
    for (Placement* p : fresh)
        p->gauge->install_routine(module_->resource_handle());
    for (Placement* p : fresh)
        send_service(*p, PANEL_SERVICE_POST_INSTALL);
    for (Placement* p : fresh)
        send_service(*p, PANEL_SERVICE_PRE_INITIALIZE);
    for (Placement* p : fresh)
        p->gauge->initialize_routine();
    for (Placement* p : fresh)
        send_service(*p, PANEL_SERVICE_POST_INITIALIZE);
    for (Placement* p : fresh)
        p->loaded = true;
    return true;
}

// Runs one step of the panel: services and routines for the module's gauges, with the elements
// computed in between. XML gauges take part in the element step only. With advance_tick false the
// tick stays, so the next update runs at the same time.
bool Host::update(std::string& error, bool advance_tick) {
    // The record covers the current update only, so that it stays small however long the host runs.
    element_list_calls_.clear();
    if (!load(error)) return false;
    const std::vector<Placement*>& gauges = module_placements_;
    for (Placement* p : gauges)
        send_service(*p, PANEL_SERVICE_PRE_UPDATE);
    // The elements are computed here, after PRE_UPDATE and before the update routines, because the
    // element list entry those routines may call only records the call.
    for (Placement& p : placements_)
        if (p.xml)
            update_xml(p);
        else
            update_elements(p);
    for (Placement* p : gauges)
        p->gauge->update_routine();
    for (Placement* p : gauges)
        send_service(*p, PANEL_SERVICE_POST_UPDATE);
    for (Placement* p : gauges)
        send_service(*p, PANEL_SERVICE_PRE_GENERATE);
    for (Placement* p : gauges)
        p->gauge->generate_routine(0);
    for (Placement* p : gauges)
        send_service(*p, PANEL_SERVICE_POST_GENERATE);
    for (Placement* p : gauges)
        send_service(*p, PANEL_SERVICE_PRE_DRAW);
    for (Placement* p : gauges)
        p->gauge->draw_routine();
    for (Placement* p : gauges)
        send_service(*p, PANEL_SERVICE_POST_DRAW);
    ++updates_run_;
    // The observer sees the finished update while the tick is still the one it ran with: an update
    // at tick 5 is reported at 5, and the next one runs at 6.
    if (observer_ != nullptr) observer_->on_update(*this);
    if (advance_tick) set_tick(tick() + 1.0);
    if (held_.active && mouse_repeat_step(held_.updates))
        send_mouse(*held_.rect, held_.relative, held_.face_point, held_.gauge);
    return true;
}

// Takes the loaded module gauges through the kill sequence, each step for all of them before the
// next. The placements stay in the list marked as not loaded, so a later update loads them again.
void Host::unload() {
    release();
    std::vector<Placement*> live;
    for (Placement* p : module_placements_)
        if (p->loaded) live.push_back(p);
    for (Placement* p : live)
        send_service(*p, PANEL_SERVICE_PRE_KILL);
    for (Placement* p : live)
        p->gauge->kill_routine();
    for (Placement* p : live)
        send_service(*p, PANEL_SERVICE_POST_KILL);
    for (Placement* p : live)
        p->loaded = false;
}

// Loads first, so that a gauge gets the service only after its install. For an XML gauge nothing
// is sent and the call succeeds.
bool Host::service(int placement, int service_id, std::string& error) {
    if (placement < 0 || static_cast<size_t>(placement) >= placements_.size()) {
        error = "no such placement";
        return false;
    }
    if (!load(error)) return false;
    Placement& p = placements_[static_cast<size_t>(placement)];
    if (!p.xml) send_service(p, service_id);
    return true;
}

void Host::update_elements(Placement& p) {
    for (ElementState& s : p.elements)
        update_element(s);
}

// Applies the element's failure list to the active failures.
struct FailureEffect {
    bool freeze = false, zero = false, no_draw = false;
};
static FailureEffect failure_effect(const ELEMENT_HEADER* e, const std::set<int>& active) {
    FailureEffect f;
    if (e->failure_systems == nullptr) return f;
    // The list ends at key 0. Effects add up: with one active record that freezes and another that
    // stops drawing, both are set.
    for (const FAILURE_RECORD* r = e->failure_systems; r->key != 0; ++r) {
        if (active.count(r->key) == 0) continue;
        if (r->action == FAIL_ACTION_FREEZE) f.freeze = true;
        if (r->action == FAIL_ACTION_ZERO) f.zero = true;
        if (r->action == FAIL_ACTION_NO_DRAW) f.no_draw = true;
    }
    return f;
}

static void force_zero(MODULE_VAR& var) {
    var.var_value.n = 0.0;
}

// The picture an icon value selects: its whole part when within 0..N-1.
static int icon_picture(double value, int count) {
    // The negated tests also catch NaN, for which both comparisons are false, and the range is
    // checked before the cast because converting a double outside int's range is undefined. With
    // ten pictures 3.7 gives 3 and 9.0 gives 9, while 9.5, -0.1 and NaN give -1.
    if (!(value >= 0.0) || !(value <= static_cast<double>(count - 1))) return -1;
    return static_cast<int>(value);
}

// Computes one element: fetches its variables, applies a zero failure to them, runs the module's
// callback and decides whether the element is drawn. A freeze skips the callback, so value and
// text stay as the last update left them, though the variables are still fetched.
void Host::update_element(ElementState& s) {
    ELEMENT_HEADER* e     = s.element;
    FailureEffect failure = failure_effect(e, failures_);
    bool drawable         = true;
    switch (e->element_type) {
    case ELEMENT_TYPE_STATIC_IMAGE:
        s.has_value = false;
        break;
    case ELEMENT_TYPE_MOVING_IMAGE: {
        auto* m = reinterpret_cast<ELEMENT_MOVING_IMAGE*>(e);
        if (m->source_var_x.id != 0) lookup_var(&m->source_var_x);
        if (m->source_var_y.id != 0) lookup_var(&m->source_var_y);
        // Must follow the lookups, which would overwrite the zero. The callbacks still run and may
        // make something other than 0 of it.
        if (failure.zero) force_zero(m->source_var_x), force_zero(m->source_var_y);
        s.has_value = true;
        if (!failure.freeze) {
            if (m->update_x_cb != nullptr) m->update_x_cb(m);
            // What the x callback returns is dropped; the element's value is the result for y.
            // Without a y callback the y variable itself is the value.
            s.value = m->update_y_cb != nullptr ? m->update_y_cb(m) : m->source_var_y.var_value.n;
        }
        break;
    }
    case ELEMENT_TYPE_ICON: {
        auto* i = reinterpret_cast<ELEMENT_ICON*>(e);
        if (i->source_var.id != 0) lookup_var(&i->source_var);
        if (failure.zero) force_zero(i->source_var);
        s.has_value = true;
        if (!failure.freeze) s.value = i->update_cb != nullptr ? i->update_cb(i) : i->source_var.var_value.n;
        s.picture = icon_picture(s.value, i->num_icons);
        drawable  = s.picture >= 0;
        break;
    }
    case ELEMENT_TYPE_STRING: {
        auto* str = reinterpret_cast<ELEMENT_STRING*>(e);
        for (MODULE_VAR& v : str->source_var)
            if (v.id != 0) lookup_var(&v);
        if (failure.zero)
            for (MODULE_VAR& v : str->source_var)
                force_zero(v);
        s.has_value = true;
        if (!failure.freeze && str->update_cb != nullptr) {
            // The callback writes into this placement's own buffer. The string field belongs to
            // the element record, which all placements of the gauge share, so it is set for each
            // call and cleared afterwards; no pointer to the buffer stays behind in the module's
            // record.
            str->string = s.text.data();
            s.value     = str->update_cb(str);
            str->string = nullptr;
        }
        break;
    }
    default:
        break;
    }
    // Read after the callback, which may have changed the element's flags.
    s.hidden = (e->image_flags & IMAGE_HIDDEN) != 0;
    s.drawn  = !s.hidden && !failure.no_draw && drawable;
}

// What lies under a point of the face: the first child whose box holds it,
// and the innermost parent that does.
struct MouseWalk {
    const MOUSERECT* child  = nullptr;
    PIXPOINT child_relative = {0, 0};
    const MOUSERECT* parent = nullptr;
    int parent_depth        = -1;
};
static MouseWalk walk_mouse(const MOUSERECT* list, FaceSize face, int x, int y) {
    MouseWalk w;
    walk_mouse_list(list, face, [&](const MouseArea& a) {
        if (!a.box.contains(x, y)) return;
        if (a.rect->rect_type == MOUSE_RECT_PARENT) {
            // An open parent counts itself, so the first one found, at depth 1, beats the initial
            // -1. Of two overlapping parents at the same depth the first in the list stays.
            if (a.depth > w.parent_depth) {
                w.parent       = a.rect;
                w.parent_depth = a.depth;
            }
        } else if (w.child == nullptr) {
            // Inside the box, so both offsets are within the face's size.
            w.child          = a.rect;
            w.child_relative = {static_cast<SINT32>(x - a.box.x), static_cast<SINT32>(y - a.box.y)};
        }
    });
    return w;
}

void Host::emit(HostEvent::Kind kind, uint32_t id, const std::string& text) {
    if (observer_ == nullptr) return;
    HostEvent e;
    e.kind   = kind;
    e.update = updates_run_;
    e.id     = id;
    e.text   = text;
    observer_->on_event(e);
}

// A mouse function takes precedence; the event id is used only without one, and a rectangle with
// neither does nothing. The observer hears of the key event before receive_key_event gets it.
void Host::send_mouse(const MOUSERECT& rect, PIXPOINT relative, PIXPOINT face_point, GAUGEHDR* gauge) {
    if (rect.mouse_function != nullptr) {
        // The function sees the point first; behind it, as the simulator
        // passes it, the gauge, the rectangle and the point in the window
        // (here the face, which is all the window this host has).
        MOUSECALLBACK call{relative, gauge, &rect, face_point, nullptr};
        rect.mouse_function(&call.relative_point, rect.mouse_flags);
    } else if (rect.event_id != 0) {
        emit(HostEvent::Kind::Key, rect.event_id);
        receive_key_event(*this, rect.event_id);
    }
}

// Counts one more update of a held button and tells whether the click is due again: first when the
// delay is reached, then at every interval. With a delay of 6 and an interval of 2, say, updates 1
// to 5 give false, 6 true, 7 false, 8 true.
bool mouse_repeat_step(int& updates_held) {
    ++updates_held;
    if (updates_held < kMouseRepeatDelayUpdates) return false;
    bool due = (updates_held - kMouseRepeatDelayUpdates) % kMouseRepeatIntervalUpdates == 0;
    // Stepping back a whole interval keeps the remainder and stops the counter from growing. In
    // that example 8 goes back to 6, and the next updates count 7 and 8 again.
    if (updates_held >= kMouseRepeatDelayUpdates + kMouseRepeatIntervalUpdates)
        updates_held -= kMouseRepeatIntervalUpdates;
    return due;
}

// A bad placement, a failed load or a point off the face is an error; a point of a module gauge
// with nothing to click returns true. On a face 200 wide x may be 0 to 199, and a face of 0 x 0
// refuses every point.
bool Host::press(int placement, int x, int y, std::string& error) {
    if (placement < 0 || static_cast<size_t>(placement) >= placements_.size()) {
        error = "no such placement";
        return false;
    }
    if (!load(error)) return false;
    const Placement& p = placements_[static_cast<size_t>(placement)];
    FaceSize face      = face_size(*module_, *p.gauge);
    if (x < 0 || y < 0 || x >= face.width || y >= face.height) {
        error = "point (" + std::to_string(x) + ", " + std::to_string(y) + ") lies outside the " + p.name +
                " face of " + std::to_string(face.width) + " x " + std::to_string(face.height);
        return false;
    }
    // A refused press leaves a held button down; a taken one lets go of it first.
    release();
    if (p.xml) return xml_mouse(p, x, y, kXmlLeftSingle, error);
    MouseWalk hit = walk_mouse(p.gauge->mouse_rect, face, x, y);
    // Only the first child under the point counts. If it does not take a left click, the press has
    // no effect, even when another child behind it would.
    if (hit.child == nullptr || (hit.child->mouse_flags & MOUSE_LEFTSINGLE) == 0) return true;
    const MOUSERECT& rect = *hit.child;
    send_mouse(rect, hit.child_relative, PIXPOINT{x, y}, p.gauge);
    // The first click was sent above; the counter starts at 0, so update waits out the repeat
    // delay before the next one. The repeats use the point of the press.
    if ((rect.mouse_flags & MOUSE_DOWN_REPEAT) != 0)
        held_ = {true, &rect, hit.child_relative, PIXPOINT{x, y}, p.gauge, 0};
    return true;
}

// During the updates of the hold a repeating rectangle may fire again. With hold_updates 0 no
// update runs between press and release. A failed update lets go of the button too.
bool Host::click(int placement, int x, int y, int hold_updates, std::string& error) {
    if (!press(placement, x, y, error)) return false;
    for (int i = 0; i < hold_updates; ++i) {
        if (!update(error)) {
            release();
            return false;
        }
    }
    release();
    return true;
}

// Finds cursor and tooltip under a point without pressing or loading anything. A bad placement or
// a point off the face gives an empty result and no error. With report set, a tooltip also goes to
// the observer.
Hover Host::hover(int placement, int x, int y, bool report) {
    Hover result;
    if (placement < 0 || static_cast<size_t>(placement) >= placements_.size()) return result;
    const Placement& p = placements_[static_cast<size_t>(placement)];
    FaceSize face      = face_size(*module_, *p.gauge);
    if (x < 0 || y < 0 || x >= face.width || y >= face.height) return result;
    if (p.xml) {
        for (const XmlArea& a : p.xml->gauge.areas) {
            FaceBox box = area_box(a, face);
            if (!box.contains(x, y)) continue;
            result.cursor = a.cursor;
            result.text   = a.tooltip;
            if (report && !a.tooltip.empty()) emit(HostEvent::Kind::Tooltip, 0, a.tooltip);
            break;
        }
        return result;
    }
    MouseWalk hit = walk_mouse(p.gauge->mouse_rect, face, x, y);
    if (hit.child != nullptr)
        result.cursor = hit.child->cursor;
    else if (hit.parent != nullptr)
        result.cursor = hit.parent->cursor;
    // The tooltip comes from the innermost parent alone, even when a child under the point gave
    // the cursor. If that parent has no help_id, an outer parent's is not used.
    if (hit.parent != nullptr && hit.parent->help_id != 0) {
        result.help_id = hit.parent->help_id;
        result.text    = tooltip_text(result.help_id);
        if (report) emit(HostEvent::Kind::Tooltip, result.help_id, result.text);
    }
    return result;
}

// Bytes of an earlier, longer text may follow the closing zero: "12" written over "4567" leaves 1,
// 2, zero, 7, and the result is "12". A buffer without a zero is read to its end and no further.
std::string element_text(const ElementState& s) {
    size_t n = 0;
    while (n < s.text.size() && s.text[n] != '\0')
        ++n;
    return std::string(s.text.data(), n);
}

std::string element_name(const Placement& placement, const ElementState& state) {
    return placement.name + " element " + state.path;
}

// Makes the items in the order of the flattened tree. Positions, flags and colours are read from
// the module's records at this moment, value and text from the placement's state. placement must
// be a valid index; it is not checked here.
std::vector<DrawItem> Host::draw_items(int placement) const {
    std::vector<DrawItem> items;
    const Placement& p = placements_[static_cast<size_t>(placement)];
    for (const ElementState& s : p.elements) {
        // An XML gauge's root gives its face's size even when it shows no picture.
        bool face_only = p.xml && &s == &p.elements.front() && !s.drawn;
        if (!s.drawn && !face_only) continue;
        const ELEMENT_HEADER* e = s.element;
        DrawItem d;
        d.source    = element_name(p, s);
        d.bitmap_id = e->resource_id;
        d.x         = e->position.x;
        d.y         = e->position.y;
        // An XML root that shows no picture is passed on marked as hidden, so its item gives the
        // face without being a picture to show.
        d.flags     = e->image_flags | (face_only ? IMAGE_HIDDEN : 0);
        d.value     = s.value;
        switch (e->element_type) {
        case ELEMENT_TYPE_STATIC_IMAGE:
            d.kind = DrawItem::Kind::StaticImage;
            break;
        case ELEMENT_TYPE_MOVING_IMAGE:
            d.kind = DrawItem::Kind::Drum;
            break;
        case ELEMENT_TYPE_ICON:
            d.kind    = DrawItem::Kind::Icon;
            d.picture = s.picture;
            break;
        case ELEMENT_TYPE_STRING: {
            auto* str     = reinterpret_cast<const ELEMENT_STRING*>(e);
            d.kind        = DrawItem::Kind::String;
            d.text        = element_text(s);
            d.box_w       = str->img_size.x;
            d.box_h       = str->img_size.y;
            d.fg          = str->fg_color;
            d.bg          = str->bg_color;
            d.highlight   = str->hilite_color;
            d.font_height = str->char_height;
            // A selection of 0 means none, as 0 also closes the seq list. Every entry with the
            // selected id adds its range, so one selection may highlight several parts of the
            // text.
            if (str->seq != nullptr && selection_ != 0)
                for (const SEQ_REC* q = str->seq; q->seq_id != 0; ++q)
                    if (q->seq_id == selection_) d.highlighted.emplace_back(q->sel_str, q->sel_end);
            break;
        }
        default:
            // Goes on with the next element, not past the switch: an element of another type gives
            // no item.
            continue;
        }
        items.push_back(std::move(d));
    }
    return items;
}

} // namespace sim
