// The Windows host under Wine, driven over the line protocol by the native
// client: it answers as the native host does, trace line for trace line and
// pixel for pixel, and its failures come back as messages.
#include "sim/bench_wine.h"
#include "sim/host.h"
#include "sim/pipe_client.h"
#include "sim/pipe_host.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

using nlohmann::json;

bool exists(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

// Skips the test, saying why, when Wine or the Windows build is missing.
#define NEED_WINE()                                                                                          \
    do {                                                                                                     \
        std::string why;                                                                                     \
        if (!exists(AVISTACK_WINDOWS_HOST) || !exists(AVISTACK_WINDOWS_MODULE))                              \
            GTEST_SKIP() << "no Windows build (set AVISTACK_WINDOWS_BUILD and build the mingw preset)";      \
        if (!sim::find_wine(why)) GTEST_SKIP() << why;                                                       \
    } while (0)

std::unique_ptr<sim::PipeClient> windows_host(const std::string& module, std::string& error) {
    return sim::PipeClient::start(sim::wine_pipe_command(AVISTACK_WINDOWS_HOST, module, ""),
                                  sim::PipeTimeouts(), error);
}

// The native host's answer to the same request.
json native_answer(sim::PipeSession& session, const json& request, std::string* frame = nullptr) {
    std::ostringstream out;
    session.answer(request.dump(), out);
    std::string text = out.str();
    size_t end       = text.find('\n');
    if (frame != nullptr) *frame = text.substr(end + 1);
    return json::parse(text.substr(0, end));
}

TEST(WindowsHostPipe, AnswersAsTheNativeHostDoes) {
    NEED_WINE();
    std::string error;
    auto client = windows_host(AVISTACK_WINDOWS_MODULE, error);
    ASSERT_TRUE(client) << error;
    auto host = sim::Host::create(AVISTACK_MODULE_PATH, error);
    ASSERT_TRUE(host) << error;
    sim::PipeSession native(*host);
    EXPECT_EQ(client->hello()["gauges"], json(host->gauge_names()));

    for (const char* name : {"adf_clicks", "fuel_buttons", "transponder_blink"}) {
        std::ifstream in(std::string(AVISTACK_SCENARIOS) + "/" + name + ".json");
        json scenario = json::parse(in);
        std::vector<json> requests;
        requests.push_back({{"unload", true}});
        for (const json& g : scenario["gauges"])
            requests.push_back({{"place", g}});
        for (const json& s : scenario["steps"])
            requests.push_back(s);
        requests.push_back({{"state", true}});
        requests.push_back({{"elements", true}});
        for (const json& r : requests) {
            json windows;
            std::string refused;
            bool ok       = client->request(r, windows, refused);
            json expected = native_answer(native, r);
            ASSERT_EQ(ok, expected["ok"].get<bool>()) << name << ": " << r.dump() << ": " << refused;
            // Callbacks lie at other offsets in the two builds of the module.
            for (json* a : {&windows, &expected})
                for (json& p : (*a)["placements"]) {
                    p.erase("gauge_callback");
                    for (json& e : p["elements"])
                        e.erase("callbacks");
                }
            if (ok) {
                EXPECT_EQ(windows, expected) << name << ": " << r.dump();
            }
        }
        for (size_t p = 0; p < host->placement_count(); ++p) {
            sim::Image image;
            ASSERT_TRUE(client->frame(static_cast<int>(p), image, error)) << name << ": " << error;
            std::string pixels;
            json header = native_answer(native, {{"frame", p}}, &pixels);
            EXPECT_EQ(image.width, header["width"]) << name << " placement " << p;
            EXPECT_EQ(std::string(image.rgba.begin(), image.rgba.end()), pixels)
                << name << " placement " << p;
        }
    }
    json answer;
    EXPECT_FALSE(client->request({{"frame", 99}}, answer, error));
    EXPECT_NE(error.find("not 99"), std::string::npos) << error;
    EXPECT_TRUE(client->running());
}

// The bench's simulation of the DLL names its callbacks from the DLL's own
// symbol table, as the native one does from the library's.
TEST(WindowsHostPipe, TheBenchNamesTheDllsCallbacks) {
    NEED_WINE();
    std::string error;
    auto dll = sim::open_wine_simulation(AVISTACK_WINDOWS_MODULE, AVISTACK_WINDOWS_MODULE, "", error);
    ASSERT_TRUE(dll) << error;
    EXPECT_EQ(dll->build(), "windows (wine)");
    ASSERT_TRUE(dll->place("RadioAdf", error)) << error;
    ASSERT_TRUE(dll->update(error)) << error;
    json placements = dll->elements();
    ASSERT_EQ(placements.size(), 1u);
    json text;
    for (const json& e : placements[0]["elements"])
        if (e["element"] == "1.1") text = e;
    EXPECT_EQ(text["callbacks"], json({"adf_frequency_text"})) << placements.dump();
    EXPECT_FALSE(placements[0]["gauge_callback"].get<std::string>().empty());
}

TEST(WindowsHostPipe, AModuleThatDoesNotLoadIsAMessage) {
    NEED_WINE();
    std::string error;
    EXPECT_FALSE(windows_host("/nonexistent/avistack.dll", error));
    EXPECT_NE(error.find("/nonexistent/avistack.dll"), std::string::npos) << error;
}

} // namespace
