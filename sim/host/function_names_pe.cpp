/*
 * Finds the function that starts at an address by asking Windows which loaded module holds it and
 * looking the offset up in that module's symbol table. name_of reads a module's file at first need
 * and keeps its names by base address; refresh must follow an unload, since another DLL may take
 * the same base.
 */
#include "sim/host/function_names.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace sim {

// Each loaded DLL's functions by offset, read from its file once.
struct FunctionNames::Impl {
    std::map<std::uintptr_t, std::map<uint32_t, std::string>> modules; // by base address
};

FunctionNames::FunctionNames() : impl_(std::make_unique<Impl>()) {}
FunctionNames::~FunctionNames() = default;

void FunctionNames::refresh() {
    impl_->modules.clear();
}

std::string FunctionNames::name_of(std::uintptr_t address) {
    HMODULE module = nullptr;
    if (address == 0 || !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                            reinterpret_cast<LPCSTR>(address), &module))
        return {};
    auto base  = reinterpret_cast<std::uintptr_t>(module);
    auto known = impl_->modules.find(base);
    if (known == impl_->modules.end()) {
        char path[MAX_PATH];
        DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
        // A result of MAX_PATH means the path was cut off.
        if (n == 0 || n == MAX_PATH) return {};
        known = impl_->modules.emplace(base, dll_function_names(std::string(path, n))).first;
    }
    auto name = known->second.find(static_cast<uint32_t>(address - base));
    return name == known->second.end() ? std::string() : name->second;
}

} // namespace sim
