/*
 * Finds the function that starts at an address in this process by asking libdwfl for the loaded
 * modules and their symbol tables. name_of has Impl report the modules at its first call and
 * reuses that report until refresh closes it; the name found then goes through
 * readable_function_name.
 */
#include "sim/host/function_names.h"

#include <elfutils/libdwfl.h>
#include <unistd.h>

namespace sim {

namespace {

// Separate debug files are never looked for (nor fetched): the symbol table
// of the library itself is enough for a name.
int no_debuginfo(Dwfl_Module*, void**, const char*, Dwarf_Addr, const char*, const char*, GElf_Word, char**) {
    return -1;
}

const Dwfl_Callbacks kCallbacks = {dwfl_linux_proc_find_elf, no_debuginfo, nullptr, nullptr};

} // namespace

struct FunctionNames::Impl {
    Dwfl* dwfl    = nullptr;
    bool reported = false;
    ~Impl() { close(); }
    void close() {
        if (dwfl != nullptr) dwfl_end(dwfl);
        dwfl     = nullptr;
        reported = false;
    }
    bool report() {
        if (reported) return dwfl != nullptr;
        // Set before the attempt, so a failure is not retried at each name_of but only after
        // refresh.
        reported = true;
        dwfl     = dwfl_begin(&kCallbacks);
        if (dwfl == nullptr) return false;
        if (dwfl_linux_proc_report(dwfl, getpid()) != 0 || dwfl_report_end(dwfl, nullptr, nullptr) != 0) {
            dwfl_end(dwfl);
            dwfl = nullptr;
        }
        return dwfl != nullptr;
    }
};

FunctionNames::FunctionNames() : impl_(std::make_unique<Impl>()) {}
FunctionNames::~FunctionNames() = default;

void FunctionNames::refresh() {
    impl_->close();
}

std::string FunctionNames::name_of(std::uintptr_t address) {
    if (address == 0 || !impl_->report()) return {};
    Dwfl_Module* module = dwfl_addrmodule(impl_->dwfl, address);
    if (module == nullptr) return {};
    GElf_Off offset = 0;
    GElf_Sym symbol;
    const char* name = dwfl_module_addrinfo(module, address, &offset, &symbol, nullptr, nullptr, nullptr);
    // An offset other than 0 means the address lies behind the symbol's start, not at it.
    if (name == nullptr || offset != 0 || GELF_ST_TYPE(symbol.st_info) != STT_FUNC) return {};
    return readable_function_name(name);
}

} // namespace sim
