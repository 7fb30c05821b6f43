// The checks every load of a module file goes through, in the CLI and in the
// bench alike: what is named must be an ordinary file of a sane size, never a
// FIFO, a device or a folder; a bare name means a file in the current folder;
// and a library whose headers point past its end is refused before the
// loader maps it (touching such a mapping past the end of the file is a bus
// error, not an error message).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// Far more than any build of the module; a file larger than this is not one.
constexpr std::uint64_t kMaxModuleFileBytes = std::uint64_t(64) << 20;

// The path to hand the system's loader: a name without a folder gets one
// (the current folder), so that the loader never searches its library path.
std::string library_path(const std::string& path);

// Whether the file may be handed to the system's loader; false with a
// message naming the file and what is wrong with it.
bool check_module_file(const std::string& path, std::string& error);

// The machine a Windows library is built for, as its PE header names it.
enum class PeMachine {
    NotPe, // not a Windows library, or one too short or damaged to say
    I686,
    X86_64,
    Other, // a Windows library for some other machine
};
PeMachine pe_machine(const std::string& path);
// "i686" or "x86-64"; "unknown" for the others.
const char* pe_machine_name(PeMachine machine);

#if !defined(_WIN32)
// What identifies one version of a file: a rebuild changes at least one of
// these (the inode when the linker writes a new file, the time and usually
// the size when something writes over it).
struct FileSignature {
    bool exists          = false;
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modified_ns = 0;
    bool operator==(const FileSignature& o) const {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
               modified_ns == o.modified_ns;
    }
    bool operator!=(const FileSignature& o) const { return !(*this == o); }
};

FileSignature file_signature(const std::string& path);

// Reads the whole module file after the checks above, and gives the
// signature of the version read. Refused when the file changes while it is
// read or is shorter than its own headers say (a build still writing it).
bool read_module_file(const std::string& path, std::vector<char>& bytes, FileSignature& signature,
                      std::string& error);

// Whether every part of the file its ELF headers point at lies inside it;
// files that are not ELF are left to the loader to refuse.
bool whole_library(const std::vector<char>& bytes);
#endif

} // namespace sim
