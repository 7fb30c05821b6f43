// Names of functions in the libraries this process has loaded, as their
// symbol tables give them: the bench's inspector shows which callback of the
// module computes an element. Static functions count too, where the library
// keeps its symbol table.
#pragma once

#include <cstdint>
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

} // namespace sim
