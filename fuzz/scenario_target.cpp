// avistack_fuzz_scenario: libFuzzer feeds bytes to the scenario reader, with
// ASan and UBSan watching. Whatever the bytes, the reader gives a scenario or
// a message naming the file, never a crash, a hang or an uncaught exception.
#include "sim/scenario/scenario.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    sim::Scenario scenario;
    std::string error;
    if (!sim::parse_scenario(text, "fuzz", scenario, error) && error.rfind("fuzz", 0) != 0) {
        std::fprintf(stderr, "avistack_fuzz_scenario: a message that does not name the file: %s\n",
                     error.c_str());
        std::abort();
    }
    return 0;
}
