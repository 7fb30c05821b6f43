/*
 * Plays a byte string as a program of operations on a simulated host and reports the first broken
 * check. run_program places some gauges, then reads one operation byte at a time with its operands
 * through Reader, while Checker, attached as the host's observer, consults the watch after
 * updates. The Writer methods produce the byte forms that Reader decodes, so the two must change
 * together. Messages from refused host calls are ignored; only a failed check or a failed render
 * makes the run fail.
 */
#include "fuzz/fuzz_program.h"

#include "sim/host/tokens.h"
#include "sim/render/host_render.h"

#include <cstring>
#include <memory>
#include <limits>
#include <set>

namespace fuzz {

namespace {

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Values on an edge somewhere: signs, halves, integer and display limits, rounding ties.
const double kValues[] = {0.0,          -0.0,          1.0,           -1.0,
                          0.5,          2.0,           3.0,           4.0,
                          5.0,          kNan,          kInf,          -kInf,
                          1e300,        -1e300,        5e-324,        2147483647.0,
                          2147483648.0, -2147483648.0, -2147483649.0, 4294967295.0,
                          4294967296.0, 1e10,          9.995,         99.995,
                          999.95,       99.95,         9.95,          0.05,
                          0.005,        65535.0,       1e-10,         1.7976931348623157e308,
                          127.0,        128.0,         255.0,         256.0,
                          -128.0,       -129.0,        10000.0,       100.0,
                          1000.0,       12.96,         649.99,        0.49999999999999994,
                          1.5,          2.5,           -0.5,          24.0,
                          80.0,         199.9,         200.0};

// Past the end of the data the reader yields zeros, so an input of any length decodes to a whole
// program and no operand read needs a bounds check.
class Reader {
  public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t u16() {
        // The low byte is read in a statement of its own, because the order of two byte() calls
        // within one expression is not fixed.
        uint16_t lo = byte();
        return static_cast<uint16_t>(lo | (byte() << 8));
    }
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(byte()) << (8 * i);
        return v;
    }
    // Bytes below 0xF0 pick from kValues, wrapping round; 0xF0 to 0xFE give the whole numbers -7
    // to 7; 0xFF is followed by the eight bytes of any double, low byte first.
    double value() {
        uint8_t b = byte();
        if (b < 0xF0) return kValues[b % (sizeof kValues / sizeof kValues[0])];
        if (b < 0xFF) return static_cast<double>(b) - 0xF7;
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits |= static_cast<uint64_t>(byte()) << (8 * i);
        double v = 0.0;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    // A name from the list by position, or a literal one.
    std::string name(const std::vector<std::string>& known, const char* fallback) {
        uint8_t b = byte();
        // 0xFF announces a literal: a length byte, then that many characters, fewer if the data
        // ends first. It therefore never selects from the list.
        if (b == 0xFF) {
            size_t n = byte();
            std::string s;
            for (size_t i = 0; i < n && !done(); ++i)
                s += static_cast<char>(byte());
            return s;
        }
        return known.empty() ? fallback : known[b % known.size()];
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Checks every update the host runs, those inside clicks included.
class Checker : public sim::HostObserver {
  public:
    explicit Checker(sim::ModuleWatch& watch) : watch_(watch) {}
    void on_update(const sim::Host& host) override {
        std::string why;
        // Only the first failure is kept, and the watch is not asked again after it, so the
        // message names the update where things first went wrong.
        if (failure_.empty() && !watch_.check(why))
            failure_ = "update " + std::to_string(host.updates_run()) + ": " + why;
    }
    const std::string& failure() const { return failure_; }

  private:
    sim::ModuleWatch& watch_;
    std::string failure_;
};

// The modulo needs at least one placement on the host.
int placement(Reader& in, const sim::Host& host) {
    return static_cast<int>(in.byte() % host.placement_count());
}

// A face position: x + 1 and y + 1 modulo the face's size plus two.
void position(Reader& in, sim::Host& host, int p, int& x, int& y) {
    const ELEMENT_HEADER* root = host.placement(static_cast<size_t>(p)).elements.front().element;
    const sim::Bitmap* face    = host.module().bitmap(root->resource_id);
    int w = face ? face->width : 0, h = face ? face->height : 0;
    // Reaches one pixel beyond the face on both sides: a width of 100 gives x from -1 to 100.
    // Without a face bitmap the result is -1 or 0.
    x = static_cast<int>(in.u16() % static_cast<unsigned>(w + 2)) - 1;
    y = static_cast<int>(in.u16() % static_cast<unsigned>(h + 2)) - 1;
}

} // namespace

void Writer::u16(uint16_t v) {
    byte(static_cast<uint8_t>(v));
    byte(static_cast<uint8_t>(v >> 8));
}

void Writer::u32(uint32_t v) {
    for (int i = 0; i < 4; ++i)
        byte(static_cast<uint8_t>(v >> (8 * i)));
}

// Writes the 0xFF form that Reader::value reads back bit for bit, so NaN payloads and the sign of
// zero survive.
void Writer::raw_value(double v) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    byte(0xFF);
    for (int i = 0; i < 8; ++i)
        byte(static_cast<uint8_t>(bits >> (8 * i)));
}

void Writer::literal_name(const std::string& name) {
    byte(0xFF);
    // The length has to fit one byte, so longer names are cut to 255 characters.
    size_t n = name.size() < 255 ? name.size() : 255;
    byte(static_cast<uint8_t>(n));
    for (size_t i = 0; i < n; ++i)
        byte(static_cast<uint8_t>(name[i]));
}

bool run_program(sim::Host& host, sim::ModuleWatch& watch, const uint8_t* data, size_t size,
                 std::string& error) {
    GAUGEHDR* const* table = host.module().linkage()->gauge_header_ptr;
    size_t gauges          = 0;
    while (table[gauges] != nullptr)
        ++gauges;
    // With no gauges there is nothing to place, and the modulo by gauges below would divide by
    // zero.
    if (gauges == 0) return true;

    Reader in(data, size);
    std::string why;
    // One to kMaxPlacements gauges are placed before the first operation, since several operations
    // pick a placement by modulo.
    for (int n = 1 + in.byte() % kMaxPlacements; n > 0; --n)
        host.place(table[in.byte() % gauges]->gauge_name, why);

    Checker checker(watch);
    // The checker lives in this call's frame, so both returns below detach it before the host can
    // use it again.
    host.set_observer(&checker);
    const std::vector<sim::TokenInfo>& tokens = sim::token_table();
    int renders                               = 0;
    // A failed check is noticed between operations: the one that caused it runs to its end, and no
    // other follows.
    for (int op = 0; op < kMaxOperations && !in.done() && checker.failure().empty(); ++op) {
        // Operations are chosen by their number modulo kOpCount, so renumbering or adding one
        // changes what stored inputs mean.
        switch (in.byte() % kOpCount) {
        case kToken: {
            const sim::TokenInfo& t = tokens[in.byte() % tokens.size()];
            // BCD tokens take a raw 32-bit word, which also allows digits that no number would
            // encode to; other kinds take a double.
            if (t.kind == sim::TokenKind::Bcd)
                host.set_token_word(t.id, in.u32(), why);
            else
                host.set_token(t.id, in.value(), why);
            break;
        }
        case kVar: {
            std::string name = in.name(watch.panel_variables(), "SW_FUZZ");
            host.set_var(name, in.value());
            break;
        }
        case kSim: {
            std::string name = in.name(watch.sim_variables(), "FUZZ");
            host.set_sim_var(name, in.value());
            break;
        }
        case kFail: {
            std::set<int> keys;
            const std::vector<int>& known = watch.failure_keys();
            // Zero to 16 keys, with duplicates merged by the set; zero passes an empty set.
            for (int n = in.byte() % 17; n > 0; --n) {
                uint8_t b = in.byte();
                // 0xFF, or an empty list, takes an arbitrary 32-bit key instead of a known one.
                keys.insert(b == 0xFF || known.empty() ? static_cast<int>(in.u32())
                                                       : known[b % known.size()]);
            }
            host.set_failures(keys);
            break;
        }
        case kCalcFail: {
            std::set<std::string> failing;
            for (int n = in.byte() % 17; n > 0; --n)
                failing.insert(in.name(watch.expressions(), ""));
            host.set_calc_failures(failing);
            break;
        }
        case kTick:
            host.set_tick(in.value());
            break;
        case kUpdate: {
            // One byte carries both the number of updates, at least one, and in its top bit the
            // flag passed to each.
            uint8_t b = in.byte();
            for (int n = 1 + (b & kUpdateMask); n > 0; --n)
                host.update(why, (b & 0x80) == 0);
            break;
        }
        case kClick: {
            int p = placement(in, host), x = 0, y = 0;
            position(in, host, p, x, y);
            host.click(p, x, y, in.byte() % (kMaxHold + 1), why);
            break;
        }
        case kHover: {
            int p = placement(in, host), x = 0, y = 0;
            position(in, host, p, x, y);
            // The operands are read before the load is tried, so a failed load does not shift the
            // bytes of later operations.
            if (host.load(why)) host.hover(p, x, y);
            break;
        }
        case kSelect: {
            uint8_t b                     = in.byte();
            const std::vector<int>& known = watch.selections();
            host.set_selection(b == 0xFF || known.empty() ? static_cast<int>(in.u32())
                                                          : known[b % known.size()]);
            break;
        }
        case kLight:
            host.set_night((in.byte() & 1) != 0);
            break;
        case kService: {
            int p = placement(in, host);
            host.service(p, in.byte(), why);
            break;
        }
        case kUnload:
            host.unload();
            break;
        case kRender: {
            uint8_t b = in.byte();
            // The order of the tests matters: a skipped render does not use up the single one
            // allowed per run, while one whose load fails does.
            if ((b & kRenderSkip) != 0 || renders++ >= 1 || !host.load(why)) break;
            // One renderer for the host, so that the font is read once for the run;
            // its kept frames are drawn into in place, with no copy for the fuzzer.
            static std::unique_ptr<sim::HostRenderer> renderer;
            static const sim::Host* drawn = nullptr;
            if (drawn != &host) renderer = std::make_unique<sim::HostRenderer>(host);
            drawn   = &host;
            // Bit 0 chooses the whole panel or a single frame, and the bits above it choose the
            // placement for the frame.
            int p   = static_cast<int>((b >> 1) % host.placement_count());
            bool ok = ((b & 1) != 0 ? renderer->panel(why) : renderer->frame(p, why)) != nullptr;
            if (!ok) {
                error = "render: " + why;
                host.set_observer(nullptr);
                return false;
            }
            break;
        }
        case kPlace:
            host.place(table[in.byte() % gauges]->gauge_name, why);
            break;
        default:
            break;
        }
    }
    host.set_observer(nullptr);
    // Catches a failure raised by the last operation, after which the loop had no further turn.
    if (!checker.failure().empty()) {
        error = checker.failure();
        return false;
    }
    return true;
}

} // namespace fuzz
