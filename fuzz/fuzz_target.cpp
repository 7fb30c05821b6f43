// avistack_fuzz: libFuzzer drives the whole module through the stand-in host
// from fuzz bytes (fuzz/fuzz_program.h), with ASan and UBSan watching both
// and the element rules checked after every update. Each input starts from a
// fresh load of the module: its data as it was when the library was loaded.
#include "fuzz/fuzz_program.h"
#include "fuzz/module_snapshot.h"
#include "sim/host/module_loader.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// One module for every input: the library stays loaded and its bitmaps read.
std::shared_ptr<sim::Module> g_module;
fuzz::ModuleSnapshot g_snapshot;

[[noreturn]] void stop(const std::string& message) {
    std::fprintf(stderr, "avistack_fuzz: %s\n", message.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string error;
    g_module = sim::Module::open(AVISTACK_MODULE_PATH, error);
    if (!g_module) stop(error);
    if (!g_snapshot.take(AVISTACK_MODULE_PATH, g_module->linkage(), error)) stop(error);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_snapshot.restore();
    std::string error;
    std::unique_ptr<sim::Host> host = sim::Host::create(g_module, error);
    if (!host) stop(error);
    if (!fuzz::run_program(*host, data, size, error)) stop(error);
    return 0;
}
