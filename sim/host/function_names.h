// Names of functions in the libraries this process has loaded, as their
// symbol tables give them: the bench's inspector and expect steps name an
// element by the callback of the module that computes it. Static functions
// count too, where the library keeps its symbol table (elfutils reads a
// native library's, the PE reader a DLL's COFF symbols).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace sim {

class FunctionNames {
  public:
    FunctionNames();
    ~FunctionNames();
    FunctionNames(const FunctionNames&)            = delete;
    FunctionNames& operator=(const FunctionNames&) = delete;

    // The name of the function that starts at address, without its parameter
    // list ("adf_digit"); empty when no function symbol starts there.
    std::string name_of(std::uintptr_t address);
    // Forgets what the process had loaded: call after a library is loaded or unloaded.
    void refresh();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A mangled or plain symbol name as a reader writes it, without its parameters.
std::string readable_function_name(const char* symbol);

// The functions of the DLL at path by their offset in it, as its symbol table
// names them: "__ZL18adf_frequency_textP14ELEMENT_STRING@4" as
// "adf_frequency_text". Empty when the file has none or cannot be read.
std::map<uint32_t, std::string> dll_function_names(const std::string& path);

} // namespace sim
