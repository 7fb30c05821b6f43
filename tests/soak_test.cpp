// Long randomised runs: the soak's sequence and digest, the scenario it
// writes, the watch that checks every update, and host records that must not
// grow with the length of a run.
#include "sim/check/soak.h"
#include "sim/check/watch.h"
#include "support/host_fixture.h"

#include <cstring>

namespace {

using avistack_test::HostTest;

// Soak tests give each run a host of its own, so runs share no host state and equal seeds can be
// compared by output and digest; one test also replays a written scenario on a second host. The
// Watch tests place a gauge first, then attach a ModuleWatch, run updates and call check(). A host
// that cannot be created is reported here and returned as null, which callers test before use.
std::unique_ptr<sim::Host> fresh_host() {
    std::string error;
    auto host = sim::Host::create(avistack_test::module_path(), error);
    EXPECT_TRUE(host) << error;
    return host;
}

struct SoakRun {
    bool ok = false;
    std::string error, out;
    sim::SoakResult result;
};

// If no host could be made, the run comes back with ok false and an empty error; fresh_host has
// already reported the cause.
SoakRun soak(uint64_t seed, uint64_t updates, std::ostream* scenario = nullptr) {
    SoakRun run;
    auto host = fresh_host();
    if (!host) return run;
    sim::SoakOptions options;
    options.seed         = seed;
    options.updates      = updates;
    options.report_every = 1000;
    options.scenario     = scenario;
    std::ostringstream out;
    run.ok  = sim::run_soak(*host, options, out, run.result, run.error);
    run.out = out.str();
    return run;
}

TEST(Soak, SameSeedGivesTheSameRunAndAnotherSeedAnother) {
    SoakRun a = soak(7, 3000), b = soak(7, 3000), c = soak(8, 3000);
    ASSERT_TRUE(a.ok) << a.error;
    ASSERT_TRUE(b.ok) << b.error;
    ASSERT_TRUE(c.ok) << c.error;
    EXPECT_EQ(a.result.updates, 3000u);
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(a.result.digest, b.result.digest);
    EXPECT_NE(a.result.digest, c.result.digest);
    // The newline is part of the search, so the digest must end its line.
    EXPECT_NE(a.out.find("seed 7 updates 3000 digest " + sim::digest_hex(a.result.digest) + "\n"),
              std::string::npos)
        << a.out;
}

// The scenario a soak writes is the same run: traced by the scenario runner,
// it gives the bytes the soak digested.
TEST(Soak, WrittenScenarioReplaysToTheSameTrace) {
    std::ostringstream scenario_text;
    SoakRun run = soak(3, 2000, &scenario_text);
    ASSERT_TRUE(run.ok) << run.error;

    sim::Scenario scenario;
    std::string error;
    ASSERT_TRUE(sim::parse_scenario(scenario_text.str(), "soak", scenario, error)) << error;
    auto host = fresh_host();
    ASSERT_TRUE(host);
    std::ostringstream trace;
    sim::RunOptions options;
    options.trace      = &trace;
    options.output_dir = ::testing::TempDir();
    ASSERT_TRUE(sim::run_scenario(*host, scenario, options, error)) << error;
    sim::TraceDigest digest;
    digest.add(trace.str().data(), trace.str().size());
    EXPECT_EQ(host->updates_run(), 2000);
    // Comparing lengths first tells a trace that is cut short or too long from one whose bytes
    // differ.
    EXPECT_EQ(digest.bytes(), run.result.trace_bytes);
    EXPECT_EQ(sim::digest_hex(digest.value()), sim::digest_hex(run.result.digest));
}

TEST(Soak, RandomNumbersAndDigestAreFixed) {
    // Both builds must make these numbers; a change here changes every soak digest.
    sim::SoakRandom r(0);
    // Two draws in a row pin how the state advances as well as the first output.
    EXPECT_EQ(r.next(), 0xE220A8397B1DCDAFull);
    EXPECT_EQ(r.next(), 0x6E789E6AA1B965F4ull);
    sim::TraceDigest d;
    EXPECT_EQ(d.value(), 0xCBF29CE484222325ull);
    d.add("a", 1);
    EXPECT_EQ(sim::digest_hex(d.value()), "af63dc4c8601ec8c");
}

using Watch = HostTest;

TEST_F(Watch, RecordsWhatTheModuleEvaluatesAndLists) {
    place({"RadioTrans"});
    sim::ModuleWatch watch(*host);
    var("SW_TRANS_POS", 2);
    update(1);
    const auto& e = watch.expressions();
    // The same variable is looked for in two forms: inside the full expression text here, and as a
    // bare name among the panel variables below.
    EXPECT_NE(std::find(e.begin(), e.end(), "(L:SW_TRANS_POS, number)"), e.end());
    const auto& names = watch.panel_variables();
    EXPECT_NE(std::find(names.begin(), names.end(), "SW_TRANS_POS"), names.end());
    const auto& keys = watch.failure_keys();
    for (int key : {17, 20, 21})
        EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << key;
    std::string error;
    EXPECT_TRUE(watch.check(error)) << error;
}

TEST_F(Watch, IconHoldingAValueTheModuleReadPasses) {
    // The transponder's knob shows the panel variable as it comes.
    place({"RadioTrans"});
    sim::ModuleWatch watch(*host);
    // None of these is one of the whole positions 0 to 4: one lies past the top, one is a
    // fraction, one is negative and one is huge.
    for (double v : {5.0, 0.5, -3.0, 1e300}) {
        var("SW_TRANS_POS", v);
        update(1);
        std::string error;
        EXPECT_TRUE(watch.check(error)) << v << ": " << error;
    }
}

TEST_F(Watch, ReportsAChangedElementRecordOrHeader) {
    place({"RadioTrans"});
    sim::ModuleWatch watch(*host);
    update(1);
    ELEMENT_HEADER* drum = host->placement(0).elements.at(1).element;
    std::string error;
    drum->image_flags ^= IMAGE_HIDDEN;
    EXPECT_TRUE(watch.check(error)) << "the hidden flag is the callbacks' to change: " << error;
    // The XOR puts the hidden flag back and flips the bright flag, so the record now differs from
    // its first state in that one bit.
    drum->image_flags ^= IMAGE_HIDDEN | IMAGE_USE_BRIGHT;
    EXPECT_FALSE(watch.check(error));
    EXPECT_NE(error.find("RadioTrans placement 0 element 1.1: the element record changed"), std::string::npos)
        << error;
    // With the bit restored the check passes again, so an earlier failure must not stick in the
    // watch.
    drum->image_flags ^= IMAGE_USE_BRIGHT;
    EXPECT_TRUE(watch.check(error)) << error;

    GAUGEHDR* gauge = host->module().linkage()->gauge_header_ptr[0];
    gauge->flags ^= 1;
    EXPECT_FALSE(watch.check(error));
    EXPECT_NE(error.find("the gauge header changed"), std::string::npos) << error;
    // Undo the edit to the module's own header before TearDown releases the host.
    gauge->flags ^= 1;
}

using HostRecords = HostTest;

// A soak runs millions of updates; what the host keeps per update must not pile up.
TEST_F(HostRecords, ElementListCallsCoverOneUpdate) {
    for (const std::string& name : host->gauge_names())
        place({name.c_str()});
    update(500);
    // Three calls per placement whatever the number of updates; a list that piled up would hold
    // 1500 per placement after these 500.
    EXPECT_EQ(host->element_list_calls().size(), 3 * host->placement_count())
        << "update, generate and draw routines of each placement";
}

} // namespace
