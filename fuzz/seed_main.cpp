// avistack_fuzz_seed OUT_DIR SCENARIO.json...: writes each scenario as a fuzz
// program (fuzz/fuzz_program.h) into OUT_DIR, so that the fuzzer starts from
// the behaviours the tests already know. Steps the program form cannot hold
// (more than eight placements, a hold above 7, a service above 255) are
// shortened to what it can.
#include "fuzz/fuzz_program.h"
#include "sim/host/module_loader.h"
#include "sim/scenario/scenario.h"
#include "sim/host/tokens.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Turns one scenario into the byte stream of a fuzz program. main fills table and placed first,
// writes the placement header to out, then passes the steps in order to step, which appends their
// ops. Both lists must be complete before the first step, because ops refer to a placement by its
// index in placed.
struct Encoder {
    std::vector<std::string> table;  // gauge names in table order
    std::vector<std::string> placed; // placement names in order
    fuzz::Writer out;

    int gauge(const std::string& name) const {
        auto it = std::find(table.begin(), table.end(), name);
        return it == table.end() ? -1 : static_cast<int>(it - table.begin());
    }
    // The host's placement number of the scenario's (gauge, placement).
    int placement(const sim::Step& step) const {
        // seen advances only on a name match, since && stops early. With placed {A, B, A}, the
        // step (A, 1) passes index 0 while seen goes from 0 to 1, then matches at index 2. A
        // placement that main left out gives -1.
        int seen = 0;
        for (size_t i = 0; i < placed.size(); ++i)
            if (placed[i] == step.gauge && seen++ == step.placement) return static_cast<int>(i);
        return -1;
    }
    // Each coordinate is stored plus one, so -1 fits the unsigned field as 0 and 0 becomes 1.
    void position(int x, int y) {
        out.u16(static_cast<uint16_t>(x + 1));
        out.u16(static_cast<uint16_t>(y + 1));
    }

    // Appends one step as zero or more whole ops. Whatever can rule an op out is checked before
    // its opcode is written, so a skipped one leaves no partial bytes in the stream.
    void step(const sim::Step& s) {
        using fuzz::Op;
        const std::vector<sim::TokenInfo>& tokens = sim::token_table();
        switch (s.kind) {
        case sim::Step::Kind::Tokens:
            for (const auto& token : s.tokens) {
                int id       = token.first;
                auto it      = std::find_if(tokens.begin(), tokens.end(),
                                            [id](const sim::TokenInfo& t) { return t.id == id; });
                double value = token.second;
                if (it == tokens.end()) continue;
                out.byte(fuzz::kToken);
                // The stream holds the token's position in the token table, not its id, so
                // reordering that table changes what existing seeds mean.
                out.byte(static_cast<uint8_t>(it - tokens.begin()));
                if (it->kind == sim::TokenKind::Bcd)
                    out.u32(static_cast<uint32_t>(value));
                else
                    out.raw_value(value);
            }
            break;
        case sim::Step::Kind::Vars:
        case sim::Step::Kind::Sim:
            // Each name and value becomes an op of its own, with the opcode repeated.
            for (const auto& [name, value] : s.values) {
                out.byte(s.kind == sim::Step::Kind::Vars ? fuzz::kVar : fuzz::kSim);
                out.literal_name(name);
                out.raw_value(value);
            }
            break;
        case sim::Step::Kind::Fail:
            out.byte(fuzz::kFail);
            // The count byte and the loop share the cap of 16, so the count matches the entries
            // that follow: 20 keys give a count of 16 and 16 entries.
            out.byte(static_cast<uint8_t>(std::min<size_t>(s.keys.size(), 16)));
            for (size_t i = 0; i < s.keys.size() && i < 16; ++i) {
                out.byte(0xFF);
                out.u32(static_cast<uint32_t>(s.keys[i]));
            }
            break;
        case sim::Step::Kind::CalcFail:
            out.byte(fuzz::kCalcFail);
            out.byte(static_cast<uint8_t>(std::min<size_t>(s.expressions.size(), 16)));
            for (size_t i = 0; i < s.expressions.size() && i < 16; ++i)
                out.literal_name(s.expressions[i]);
            break;
        case sim::Step::Kind::Tick:
            out.byte(fuzz::kTick);
            out.raw_value(s.number);
            break;
        case sim::Step::Kind::Update:
            // Splits a long run into ops of at most kUpdateMask + 1 updates, each storing its
            // count less one. A count of most + 3 writes most - 1, then 2; zero or less writes
            // nothing. Bit 0x80 marks updates that do not advance.
            for (int left = s.count, most = fuzz::kUpdateMask + 1; left > 0; left -= most) {
                out.byte(fuzz::kUpdate);
                out.byte(static_cast<uint8_t>((std::min(left, most) - 1) | (s.advance ? 0 : 0x80)));
            }
            break;
        case sim::Step::Kind::Click:
        case sim::Step::Kind::Hover: {
            int p = placement(s);
            if (p < 0) break;
            out.byte(s.kind == sim::Step::Kind::Click ? fuzz::kClick : fuzz::kHover);
            out.byte(static_cast<uint8_t>(p));
            position(s.x, s.y);
            if (s.kind == sim::Step::Kind::Click)
                out.byte(static_cast<uint8_t>(std::min(s.hold, fuzz::kMaxHold)));
            break;
        }
        case sim::Step::Kind::Select:
            out.byte(fuzz::kSelect);
            out.byte(0xFF);
            out.u32(static_cast<uint32_t>(s.count));
            break;
        case sim::Step::Kind::Light:
            out.byte(fuzz::kLight);
            out.byte(s.night ? 1 : 0);
            break;
        case sim::Step::Kind::Service: {
            int p = placement(s);
            // A count that does not fit the byte drops the whole step instead of being clamped.
            if (p < 0 || s.count < 0 || s.count > 255) break;
            out.byte(fuzz::kService);
            out.byte(static_cast<uint8_t>(p));
            out.byte(static_cast<uint8_t>(s.count));
            break;
        }
        case sim::Step::Kind::Unload:
            out.byte(fuzz::kUnload);
            break;
        case sim::Step::Kind::Render:
            out.byte(fuzz::kRender);
            out.byte(1);
            break;
        case sim::Step::Kind::Expect: // checks only: nothing for the module to do
            break;
        }
    }
};

} // namespace

// Returns 2 on wrong usage and 1 on a module or scenario error, which ends the run but keeps the
// seeds already written.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: avistack_fuzz_seed OUT_DIR SCENARIO.json...\n");
        return 2;
    }
    std::string error;
    std::unique_ptr<sim::Module> module = sim::Module::open(AVISTACK_MODULE_PATH, error);
    if (!module) {
        std::fprintf(stderr, "avistack_fuzz_seed: %s\n", error.c_str());
        return 1;
    }
    std::vector<std::string> table;
    // The header list ends with a null pointer; its order gives the gauge numbers written into the
    // seeds.
    for (GAUGEHDR* const* g = module->linkage()->gauge_header_ptr; *g != nullptr; ++g)
        table.push_back((*g)->gauge_name);
    fs::create_directories(argv[1]);
    for (int i = 2; i < argc; ++i) {
        sim::Scenario scenario;
        // The emptiness test matters: find with an empty string succeeds at 0, so without it any
        // read error would be passed over.
        if (!sim::load_scenario_file(argv[i], scenario, error)) {
            // A scenario written to be refused when read has no steps to seed from.
            if (!scenario.expect_failure.empty() && error.find(scenario.expect_failure) != std::string::npos)
                continue;
            std::fprintf(stderr, "avistack_fuzz_seed: %s\n", error.c_str());
            return 1;
        }
        Encoder e;
        e.table = table;
        // Unknown gauges take no slot, so later ones move down; repeated names each keep theirs.
        for (const std::string& g : scenario.gauges)
            if (e.gauge(g) >= 0 && e.placed.size() < static_cast<size_t>(fuzz::kMaxPlacements))
                e.placed.push_back(g);
        // Without a placement, the size less one would wrap and be stored as 255.
        if (e.placed.empty()) continue;
        e.out.byte(static_cast<uint8_t>(e.placed.size() - 1));
        for (const std::string& g : e.placed)
            e.out.byte(static_cast<uint8_t>(e.gauge(g)));
        for (const sim::Step& s : scenario.steps)
            e.step(s);
        // Only the stem is kept, so inputs of the same name from different directories share one
        // output, and the last one stays.
        fs::path file = fs::path(argv[1]) / (fs::path(argv[i]).stem().string() + ".fuzz");
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(e.out.bytes().data()),
                   static_cast<std::streamsize>(e.out.bytes().size()));
    }
    return 0;
}
