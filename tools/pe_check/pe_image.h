// Reads the parts of a Windows PE image that the build checks: machine,
// exports, imported DLLs and the fixed part of the version resource.
//
// The parser takes the file as bytes and checks every offset it follows, so
// that a truncated or damaged file gives a PeError and never a wild read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pecheck {

class PeError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

constexpr uint16_t kMachineI386  = 0x14c;
constexpr uint16_t kMachineAmd64 = 0x8664;

struct Export {
    std::string name;     // empty for an export by ordinal only
    uint32_t ordinal = 0; // biased by the directory's ordinal base
    uint32_t rva     = 0;
    std::string section; // section holding the address, empty if none
    bool executable = false;
    bool forwarded  = false; // the address points at a "DLL.Name" string
};

struct Version {
    uint16_t part[4] = {0, 0, 0, 0};
    std::string str() const;
    bool operator==(const Version& other) const;
};

// A function the file's COFF symbol table names (MinGW keeps one in its DLLs,
// static functions included), with the name as the compiler wrote it.
struct FunctionSymbol {
    std::string name;
    uint32_t rva = 0;
};

struct Section {
    std::string name;             // a long name ("/4" in the header) as the string table holds it
    uint32_t va              = 0; // relative to the image base
    uint32_t virtual_size    = 0;
    uint32_t raw_offset      = 0;
    uint32_t raw_size        = 0;
    uint32_t characteristics = 0;

    uint32_t mapped_size() const { return virtual_size != 0 ? virtual_size : raw_size; }
    bool contains(uint32_t rva) const { return rva >= va && rva - va < mapped_size(); }
    bool executable() const;
    bool writable() const;
};

struct PeImage {
    uint16_t machine    = 0;
    bool pe32_plus      = false;
    uint64_t image_base = 0;
    std::vector<Section> sections;
    std::vector<Export> exports;      // named exports first, in name table order
    std::vector<std::string> imports; // imported DLL names, in table order
    std::optional<Version> file_version;
    std::optional<Version> product_version;
    std::vector<FunctionSymbol> functions; // empty when the file has no symbol table
    uint32_t symbol_count = 0;             // the COFF header's, 0 when the file has no symbol table
};

// Parses a whole PE file held in memory. Throws PeError.
PeImage parse_pe(const uint8_t* data, size_t size);

// Parses "1.2.3.4" (four numbers 0..65535); nullopt when malformed.
std::optional<Version> parse_version(const std::string& text);

} // namespace pecheck
