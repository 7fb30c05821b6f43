// avistack_fuzz: libFuzzer drives the whole module through the stand-in host
// from fuzz bytes (fuzz/fuzz_program.h), with ASan and UBSan watching both
// and the element rules checked after every update. Each input starts from a
// fresh load of the module: its data as it was when the library was loaded,
// put back with one copy per section, and a host reset to its start. The
// library, its bitmaps, the host's render cache and the watch's record of the
// element records stay from input to input.
#include "fuzz/fuzz_program.h"
#include "fuzz/module_snapshot.h"
#include "sim/host/module_loader.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// One module and one host for every input: the library stays loaded and its
// bitmaps read.
std::shared_ptr<sim::Module> g_module;
std::unique_ptr<sim::Host> g_host;
std::unique_ptr<sim::ModuleWatch> g_watch;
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
    g_host = sim::Host::create(g_module, error);
    if (!g_host) stop(error);
    g_watch = std::make_unique<sim::ModuleWatch>(*g_host);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    bool ok = fuzz::run_program(*g_host, *g_watch, data, size, error);
    // What ending a host does to the module; then the module as loaded.
    g_host->unload();
    if (g_module->linkage()->ModuleDeinit != nullptr) g_module->linkage()->ModuleDeinit();
    g_snapshot.restore();
    g_host->reset();
    g_watch->restart();
    if (!ok) stop(error);
    return 0;
}
