/*
 * Turns symbol names into readable ones and lists a DLL's functions by offset from its file,
 * without loading it. dll_function_names parses the image, strips the 32-bit decorations and
 * passes each symbol to readable_function_name, which the ELF lookup uses as well.
 */
#include "sim/host/function_names.h"

#include "sim/files/whole_file.h"
#include "sim/host/module_file.h"

#include <cxxabi.h>
#include <pe_image.h>

#include <cstdlib>

namespace sim {

std::string readable_function_name(const char* symbol) {
    if (symbol == nullptr) return {};
    int status       = 0;
    char* demangled  = abi::__cxa_demangle(symbol, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled != nullptr ? demangled : symbol;
    // The demangler allocates with malloc and name already holds a copy; free accepts null after a
    // failure.
    std::free(demangled);
    size_t parameters = name.find('(');
    // A parenthesis at 0, as in "(anonymous namespace)::f()", opens no parameter list.
    if (parameters != std::string::npos && parameters > 0) name.resize(parameters);
    return name;
}

std::map<uint32_t, std::string> dll_function_names(const std::string& path) {
    std::map<uint32_t, std::string> names;
    std::string bytes, error;
    if (!read_whole_file(path, kMaxModuleFileBytes, "module", bytes, error)) return names;
    try {
        pecheck::PeImage image =
            pecheck::parse_pe(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        for (const pecheck::FunctionSymbol& f : image.functions) {
            std::string symbol = f.name;
            // The 32-bit decorations: a leading _, and @ with the size of
            // the arguments of a __stdcall function. x86-64 has neither.
            if (image.machine == pecheck::kMachineI386) {
                size_t at = symbol.rfind('@');
                if (at != std::string::npos && at > 0) symbol.erase(at);
                if (!symbol.empty() && symbol[0] == '_') symbol.erase(0, 1);
            }
            // emplace keeps the first name where two symbols share an offset.
            names.emplace(f.rva, readable_function_name(symbol.c_str()));
        }
    } catch (const pecheck::PeError&) {
        names.clear();
    }
    return names;
}

} // namespace sim
