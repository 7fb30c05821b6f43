/*
 * Drives a host with random steps drawn from one seeded generator and reduces the trace to a hash.
 * run() places the gauges, then loops: step() picks a kind of step by weight, and that step draws
 * its values and hands them to the host and, when one is wanted, to the scenario writer. After an
 * update the observer writes the trace into the digest buffer and has the watch check the module;
 * run() looks at the verdict once the step is over. Because the steps share the generator, adding,
 * removing or reordering a single draw changes the rest of the run for that seed.
 */
#include "sim/check/soak.h"

#include "sim/check/watch.h"
#include "sim/host/gauge_face.h"
#include "sim/host/tokens.h"
#include "sim/scenario/scenario.h"
#include "sim/scenario/scenario_writer.h"

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <limits>
#include <memory>
#include <set>
#include <streambuf>
#include <vector>

namespace sim {

uint64_t SoakRandom::next() {
    // The state advances by an odd constant and wraps as unsigned arithmetic does, so it passes
    // through every 64-bit value before it repeats. The lines below only scramble a copy; changing
    // any constant gives every seed a different run.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z          = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z          = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void TraceDigest::add(const char* data, size_t size) {
    hash_.add(data, size);
    bytes_ += size;
}

std::string digest_hex(uint64_t digest) {
    static const char hex[] = "0123456789abcdef";
    // Filled from the right with the low four bits first, so short values keep their leading
    // zeros: 0x1F ends in "1f" after fourteen zeros.
    std::string s(16, '0');
    for (int i = 15; i >= 0; --i, digest >>= 4)
        s[static_cast<size_t>(i)] = hex[digest & 0xF];
    return s;
}

namespace {

// The trace goes through a buffer into the digest; nothing is kept.
class DigestBuffer : public std::streambuf {
  public:
    DigestBuffer() { setp(buffer_, buffer_ + sizeof buffer_); }
    // Drains first, because bytes still in the buffer are not hashed yet. Asking twice is
    // harmless: the second drain adds no bytes.
    const TraceDigest& digest() {
        drain();
        return digest_;
    }

  protected:
    // Called when the buffer is full. The character that did not fit is hashed straight after the
    // drained bytes, which keeps the trace's order; not_eof reports success even when c is the
    // end-of-file value.
    int_type overflow(int_type c) override {
        drain();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            char ch = traits_type::to_char_type(c);
            digest_.add(&ch, 1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override {
        drain();
        return 0;
    }

  private:
    void drain() {
        digest_.add(pbase(), static_cast<size_t>(pptr() - pbase()));
        setp(buffer_, buffer_ + sizeof buffer_);
    }
    char buffer_[8192];
    TraceDigest digest_;
};

// The trace writer and the watch, after every update.
class SoakObserver : public HostObserver {
  public:
    SoakObserver(std::ostream& trace, ModuleWatch& watch)
        : writer_(make_trace_writer(trace)), watch_(watch) {}
    // The trace is written before the check, so the digest covers the update that broke a rule.
    // Only the first failure is kept: if a step runs three updates and the first breaks a rule,
    // the other two are traced but not checked, and the message still names the first.
    void on_update(const Host& host) override {
        writer_->on_update(host);
        std::string why;
        if (failure_.empty() && !watch_.check(why))
            failure_ = "update " + std::to_string(host.updates_run()) + ": " + why;
    }
    void on_event(const HostEvent& e) override { writer_->on_event(e); }
    const std::string& failure() const { return failure_; }

  private:
    std::unique_ptr<HostObserver> writer_;
    ModuleWatch& watch_;
    std::string failure_;
};

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Values that sit on an edge somewhere: signs, halves, integer limits, rounding ties.
const double kSpecial[] = {0.0,           -0.0,
                           1.0,           -1.0,
                           0.5,           kNan,
                           kInf,          -kInf,
                           1e300,         -1e300,
                           5e-324,        2147483647.0,
                           2147483648.0,  -2147483648.0,
                           -2147483649.0, 4294967295.0,
                           4294967296.0,  1e10,
                           9.995,         99.995,
                           999.95,        0.05,
                           0.005,         65535.0,
                           1e-10,         1.7976931348623157e308,
                           9.5,           99.95,
                           999.5,         10.0};

// Repeats are weights: 1.0 fills three of the fifteen places, so a pick gives it one time in five.
const double kSwitch[] = {0.0, 1.0, 1.0, 1.0, 2.0, 3.0, 4.0, 4.0, 5.0, 0.5, -1.0, kNan, kInf, -0.0, 1e300};

// Clock values a tick step can jump to: not finite, negative, fractional, or at and around the
// limits of 32-bit integers.
const double kTick[] = {kNan,         kInf,         -kInf,         -1.0, 0.0,   2147483647.0, 2147483648.0,
                        4294967295.0, 4294967296.0, -2147483649.0, 1e15, 1e300, 0.5,          127.5};

struct Box {
    int x, y, w, h;
};

class Soak {
  public:
    Soak(Host& host, const SoakOptions& options, std::ostream& out)
        : host_(host), options_(options), out_(out), rng_(options.seed), trace_(&digest_buffer_) {}

    bool run(SoakResult& result, std::string& error);

  private:
    // The count must not be zero: index(0) gives 0, and the first item would then be read from an
    // empty list.
    template <typename T> const T& pick(const T* items, size_t count) { return items[rng_.index(count)]; }
    double plausible();
    double float_value();
    double switch_value();
    uint32_t bcd_word();
    void faces();
    int random_placement() { return static_cast<int>(rng_.below(host_.placement_count())); }
    const std::string& placement_name(int p) const { return host_.placement(static_cast<size_t>(p)).name; }
    int placement_index(int p) const { return host_.placement(static_cast<size_t>(p)).index; }
    void point(int placement, int& x, int& y);
    // The difference is unsigned and would wrap past the target. run() starts no step once the
    // target is reached, so a step begins with at least 1 left, and steps that choose an update
    // count cap it with this.
    uint64_t update_budget() const { return options_.updates - updates(); }
    uint64_t updates() const { return static_cast<uint64_t>(host_.updates_run()); }

    bool step(std::string& error);
    bool step_update(std::string& error);
    bool step_tokens(std::string& error);
    void step_vars(bool sim);
    void step_tick();
    void step_fail();
    void step_calc_fail();
    bool step_click(std::string& error);
    bool step_hover(std::string& error);
    bool step_service(std::string& error);
    void step_select();
    void step_unload();

    // The run as a scenario, when one is asked for.
    void begin_scenario();
    // Null when no scenario is wanted. No draw may depend on it, or a recorded run would differ
    // from an unrecorded one with the same seed.
    ScenarioWriter* scenario() { return scenario_.get(); }
    void end_scenario();

    Host& host_;
    const SoakOptions& options_;
    std::ostream& out_;
    SoakRandom rng_;
    // Declared before trace_, which is built on its address, so it is constructed first and
    // destroyed last.
    DigestBuffer digest_buffer_;
    std::ostream trace_;
    std::unique_ptr<ModuleWatch> watch_;
    std::vector<Box> face_;                     // per gauge of the table: the face
    std::vector<std::vector<Box>> mouse_boxes_; // per gauge of the table: its mouse children, in face pixels
    std::vector<size_t> gauge_of_;              // per placement: its gauge's table position
    std::unique_ptr<ScenarioWriter> scenario_;
    uint64_t next_report_ = 0;
    uint64_t steps_       = 0;
};

// Hundredths from 0.00 to 2000.00, negated one time in ten: a draw of 12345 gives 123.45 or
// -123.45.
double Soak::plausible() {
    double v = static_cast<double>(rng_.below(200001)) / 100.0;
    return rng_.percent(10) ? -v : v;
}

double Soak::float_value() {
    return rng_.percent(25) ? pick(kSpecial, std::size(kSpecial)) : plausible();
}

double Soak::switch_value() {
    return rng_.percent(80) ? pick(kSwitch, std::size(kSwitch)) : float_value();
}

// Three times in ten the word is 32 raw bits, which usually hold nibbles above 9. Otherwise it has
// four or eight decimal digits, one per nibble: 1, 2, 3, 4 give 0x1234.
uint32_t Soak::bcd_word() {
    if (rng_.percent(30)) return static_cast<uint32_t>(rng_.next());
    uint32_t word = 0;
    int digits    = rng_.percent(70) ? 4 : 8;
    for (int i = 0; i < digits; ++i)
        word = (word << 4) | static_cast<uint32_t>(rng_.below(10));
    return word;
}

// Faces and mouse children of every gauge, walked the way the host walks
// them, the children clipped to the face.
void Soak::faces() {
    GAUGEHDR* const* table = host_.module().linkage()->gauge_header_ptr;
    for (GAUGEHDR* const* g = table; *g != nullptr; ++g) {
        FaceSize face = face_size(host_.module(), **g);
        face_.push_back({0, 0, face.width, face.height});
        std::vector<Box> children;
        walk_mouse_list((*g)->mouse_rect, face, [&](const MouseArea& a) {
            if (a.rect->rect_type != MOUSE_RECT_CHILD) return;
            // The arithmetic is 64-bit, so a box that reaches far off the face cannot overflow. A
            // child at x -5 with width 20 on a face 100 wide becomes x 0, width 15; one wholly
            // outside ends with x0 >= x1 and is dropped.
            long long x0 = std::max(0LL, a.box.x), y0 = std::max(0LL, a.box.y);
            long long x1 = std::min<long long>(face.width, a.box.x + a.box.width);
            long long y1 = std::min<long long>(face.height, a.box.y + a.box.height);
            // Within the face, so the box fits the face's own integers.
            if (x0 < x1 && y0 < y1)
                children.push_back({static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                                    static_cast<int>(y1 - y0)});
        });
        // Pushed even when empty, so that this list and face_ share the gauge's table position as
        // their index.
        mouse_boxes_.push_back(children);
    }
}

// A point on the face: mostly on a mouse child, else anywhere.
void Soak::point(int placement, int& x, int& y) {
    size_t g                     = gauge_of_[static_cast<size_t>(placement)];
    const std::vector<Box>& kids = mouse_boxes_[g];
    Box b = !kids.empty() && rng_.percent(70) ? kids[rng_.index(kids.size())] : face_[g];
    // Inside the box: x 10 with width 20 gives 10 to 29. A width below 1 counts as 1 and gives
    // b.x; without that a negative width would turn into a huge unsigned range.
    x     = b.x + static_cast<int>(rng_.below(static_cast<uint64_t>(std::max(b.w, 1))));
    y     = b.y + static_cast<int>(rng_.below(static_cast<uint64_t>(std::max(b.h, 1))));
}

// Runs after the gauges are placed, since it lists the host's placements. The first string carries
// the seed and the update count, the two options that shape the random sequence.
void Soak::begin_scenario() {
    if (options_.scenario == nullptr) return;
    std::vector<std::string> gauges;
    for (size_t i = 0; i < host_.placement_count(); ++i)
        gauges.push_back(host_.placement(i).name);
    scenario_ = std::make_unique<ScenarioWriter>("avistack-sim soak --seed " + std::to_string(options_.seed) +
                                                     " --updates " + std::to_string(options_.updates),
                                                 gauges);
}

void Soak::end_scenario() {
    if (!scenario_) return;
    scenario_->finish(*options_.scenario);
    options_.scenario->flush();
}

bool Soak::step_update(std::string& error) {
    // One to three updates, cut to what is left so the run ends exactly on its target. The step is
    // recorded before it runs, so an update that fails is in the scenario too.
    uint64_t count = std::min<uint64_t>(1 + rng_.below(3), update_budget());
    bool advance   = !rng_.percent(5);
    if (scenario()) scenario()->update(static_cast<int>(count), advance);
    for (uint64_t i = 0; i < count; ++i)
        if (!host_.update(error, advance)) return false;
    return true;
}

bool Soak::step_tokens(std::string& error) {
    const std::vector<TokenInfo>& tokens = token_table();
    // A token drawn twice is set once, so three draws may give fewer tokens. The set is walked in
    // table order, which keeps the later draws the same for the same seed.
    std::set<size_t> chosen;
    for (uint64_t n = 1 + rng_.below(3); n > 0; --n)
        chosen.insert(rng_.index(tokens.size()));
    std::vector<std::pair<int, double>> values;
    for (size_t i : chosen) {
        const TokenInfo& t = tokens[i];
        double v           = t.kind == TokenKind::Bcd ? static_cast<double>(bcd_word()) : float_value();
        // Half the time the tick token gets the value one past the host's clock, the ordinary next
        // tick, in place of the random one already drawn.
        if (t.id == TICK18 && rng_.percent(50)) v = host_.tick() + 1.0;
        values.emplace_back(t.id, v);
        if (!host_.set_token(t.id, v, error)) return false;
    }
    if (scenario()) scenario()->tokens(values);
    return true;
}

void Soak::step_vars(bool sim) {
    // These are the names the module has used in expressions so far. The list is empty until the
    // calculator has been called, and the made-up name below then stands in; it also comes up five
    // times in a hundred later on.
    const std::vector<std::string>& known = sim ? watch_->sim_variables() : watch_->panel_variables();
    std::set<std::string> names;
    for (uint64_t n = 1 + rng_.below(2); n > 0; --n)
        names.insert(known.empty() || rng_.percent(5) ? std::string("SOAK_UNREAD")
                                                      : known[rng_.index(known.size())]);
    std::vector<std::pair<std::string, double>> values;
    for (const std::string& name : names) {
        double v = sim ? float_value() : switch_value();
        values.emplace_back(name, v);
        if (sim)
            host_.set_sim_var(name, v);
        else
            host_.set_var(name, v);
    }
    if (scenario() && sim)
        scenario()->sim(values);
    else if (scenario())
        scenario()->vars(values);
}

void Soak::step_tick() {
    double now = host_.tick();
    double v   = pick(kTick, std::size(kTick));
    // Seven times in ten the clock moves by -300 to 300 ticks from where it is: from 1000, to
    // between 700 and 1300.
    if (rng_.percent(70)) {
        double delta = static_cast<double>(rng_.below(601)) - 300.0;
        // The test is true only for a finite clock: NaN is not equal to itself, and infinity minus
        // infinity is NaN. From a clock that is not finite the small delta becomes the new time,
        // as adding to it would never bring it back.
        v            = now == now && now - now == 0.0 ? now + delta : delta;
    }
    if (scenario()) scenario()->tick(v);
    host_.set_tick(v);
}

void Soak::step_fail() {
    std::set<int> keys;
    // Four times in ten the set stays empty, which gives the module stretches without failures.
    // Otherwise each key found in the element records has a 30 percent chance, and now and then a
    // key from 1 to 64 joins that may belong to no element. Key 0 is left out because it ends a
    // record's failure list.
    if (!rng_.percent(40)) {
        for (int key : watch_->failure_keys())
            if (rng_.percent(30)) keys.insert(key);
        if (rng_.percent(10)) keys.insert(static_cast<int>(rng_.below(64)) + 1);
    }
    if (scenario()) scenario()->fail(keys);
    host_.set_failures(keys);
}

void Soak::step_calc_fail() {
    std::set<std::string> failing;
    // Half the time no expression fails; otherwise each one the module has evaluated so far has a
    // one in four chance.
    if (!rng_.percent(50))
        for (const std::string& e : watch_->expressions())
            if (rng_.percent(25)) failing.insert(e);
    if (scenario()) scenario()->calc_fail(failing);
    host_.set_calc_failures(failing);
}

bool Soak::step_click(std::string& error) {
    int p = random_placement(), x = 0, y = 0;
    point(p, x, y);
    uint64_t hold = 0;
    // How long the button is held, in updates: below 50 not at all, 50 to 74 one update, 75 to 94
    // two to five, 95 and up anything from 0 to 20. The cap below keeps a long hold from running
    // past the target.
    uint64_t r    = rng_.below(100);
    if (r >= 95)
        hold = rng_.below(21);
    else if (r >= 75)
        hold = 2 + rng_.below(4);
    else if (r >= 50)
        hold = 1;
    hold = std::min(hold, update_budget());
    if (scenario()) scenario()->click(placement_name(p), placement_index(p), x, y, static_cast<int>(hold));
    return host_.click(p, x, y, static_cast<int>(hold), error);
}

bool Soak::step_hover(std::string& error) {
    int p = random_placement(), x = 0, y = 0;
    point(p, x, y);
    if (scenario()) scenario()->hover(placement_name(p), placement_index(p), x, y);
    // An unload step may have come just before, so the module is loaded before the mouse moves
    // over it.
    if (!host_.load(error)) return false;
    host_.hover(p, x, y);
    return true;
}

bool Soak::step_service(std::string& error) {
    static const int odd[] = {-1, 14, 99, 2147483647};
    int p                  = random_placement();
    // Nine times in ten an id from 0 to 13, otherwise one outside that range.
    int id                 = rng_.percent(90) ? static_cast<int>(rng_.below(14)) : pick(odd, std::size(odd));
    if (scenario()) scenario()->service(placement_name(p), placement_index(p), id);
    return host_.service(p, id, error);
}

void Soak::step_select() {
    const std::vector<int>& known = watch_->selections();
    int id                        = 0;
    // Half the time the selection is 0, which no sequence record carries since 0 ends the list.
    // The other half is mostly an id found in the module's strings, with a random 0 to 39 mixed
    // in.
    if (rng_.percent(50))
        id = known.empty() || rng_.percent(20) ? static_cast<int>(rng_.below(40))
                                               : known[rng_.index(known.size())];
    if (scenario()) scenario()->select(id);
    host_.set_selection(id);
}

void Soak::step_unload() {
    if (scenario()) scenario()->unload();
    host_.unload();
}

bool Soak::step(std::string& error) {
    ++steps_;
    // The limits are cumulative, in thousandths: updates take 400 of them, unloads only the last
    // two, and a draw of 650 sets sim variables. Steps that cannot fail return true through the
    // comma. A new kind of step has to take its share from a neighbor.
    uint64_t r = rng_.below(1000);
    if (r < 400) return step_update(error);
    if (r < 560) return step_tokens(error);
    if (r < 640) return step_vars(false), true;
    if (r < 680) return step_vars(true), true;
    if (r < 720) return step_tick(), true;
    if (r < 760) return step_fail(), true;
    if (r < 790) return step_calc_fail(), true;
    if (r < 870) return step_click(error);
    if (r < 900) return step_hover(error);
    if (r < 940) return step_service(error);
    if (r < 998) return step_select(), true;
    return step_unload(), true;
}

bool Soak::run(SoakResult& result, std::string& error) {
    // The watch comes first: it copies the module's records before this run places or updates
    // anything, and later checks compare with those copies.
    watch_ = std::make_unique<ModuleWatch>(host_);
    faces();
    GAUGEHDR* const* table = host_.module().linkage()->gauge_header_ptr;
    std::vector<size_t> order;
    for (size_t g = 0; table[g] != nullptr; ++g)
        order.push_back(g);
    size_t gauges = order.size();
    // Up to two gauges are placed a second time, so that several placements share one gauge's
    // records.
    for (uint64_t extra = rng_.below(3); extra > 0 && gauges > 0; --extra)
        order.push_back(rng_.index(gauges));
    for (size_t g : order) {
        if (!host_.place(table[g]->gauge_name, error)) return false;
        // Indexed by placement number, so the host must come without placements of its own, or
        // point() would look up the wrong gauge.
        gauge_of_.push_back(g);
    }
    begin_scenario();
    SoakObserver observer(trace_, *watch_);
    host_.set_observer(&observer);

    auto started   = std::chrono::steady_clock::now();
    uint64_t every = options_.report_every == 0 ? options_.updates : options_.report_every;
    // An interval of 0 means a single report at the end. The cap makes the last report fall on the
    // target itself.
    next_report_   = std::min(every, options_.updates);
    bool ok        = true;
    while (ok) {
        // Checked between steps, so a line may come a few updates after its mark; it prints the
        // count really reached. With a target of 0 this reports once and leaves before any step.
        if (updates() >= next_report_) {
            const TraceDigest& d = digest_buffer_.digest();
            out_ << "seed " << options_.seed << " updates " << host_.updates_run() << " digest "
                 << digest_hex(d.value()) << "\n";
            out_.flush();
            if (!out_.good()) {
                error = "cannot write the digest lines";
                ok    = false;
                break;
            }
            if (options_.progress != nullptr) {
                double seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
                *options_.progress << "soak: " << host_.updates_run() << " of " << options_.updates
                                   << " updates, " << steps_ << " steps, " << static_cast<uint64_t>(seconds)
                                   << " s\n";
            }
            if (updates() >= options_.updates) break;
            // One step can pass several marks: with a report every 5 and 17 updates run, the mark
            // goes from 5 to 20. The break above guarantees the target is still ahead, so the loop
            // ends.
            while (next_report_ <= updates())
                next_report_ = std::min(next_report_ + every, options_.updates);
        }
        ok = step(error);
        if (scenario_) scenario_->drain(*options_.scenario);
        // A host error wins over a broken rule from the same step, since its message is already in
        // error.
        if (ok && !observer.failure().empty()) {
            error = observer.failure();
            ok    = false;
        }
        if (!ok && error.empty()) error = "the host stopped";
        // A reproduction that cannot be written ends the run rather than letting it run on unrecorded.
        if (ok && options_.scenario != nullptr && !options_.scenario->good()) {
            error = "cannot write the run's scenario";
            ok    = false;
        }
    }
    // The observer is a local of this function while the host lives on, so it is detached on
    // success and failure alike.
    host_.set_observer(nullptr);
    end_scenario();
    result.updates     = static_cast<uint64_t>(host_.updates_run());
    result.steps       = steps_;
    result.digest      = digest_buffer_.digest().value();
    result.trace_bytes = digest_buffer_.digest().bytes();
    // The seed and the step number, counted from 1, are enough to find the failing step again in a
    // run with the same options.
    if (!ok)
        error =
            "soak seed " + std::to_string(options_.seed) + ", step " + std::to_string(steps_) + ": " + error;
    return ok;
}

} // namespace

bool run_soak(Host& host, const SoakOptions& options, std::ostream& out, SoakResult& result,
              std::string& error) {
    // A Soak serves one run: run() adds to its lists and to the host's placements. It keeps
    // references to the arguments, which outlive it here.
    Soak soak(host, options, out);
    return soak.run(result, error);
}

} // namespace sim
