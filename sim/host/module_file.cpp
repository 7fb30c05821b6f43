/*
 * Decides whether a path names a library that may go to the system's loader, and words the refusal
 * when it may not. Outside Windows, check_module_file has read_module_file take the whole file
 * into memory, which tests its kind, its size, whether it held still and whether its ELF headers
 * stay inside it; the machine and class are then compared with the host's. The Windows build looks
 * at the kind, the size and the first four bytes instead. pe_machine stands apart and reads only a
 * DLL's headers. Nothing is kept between calls, and what the reference arguments hold counts only
 * after a true result.
 */
#include "sim/host/module_file.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#if !defined(_WIN32)
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace sim {

// The file header's machine field: the DOS header's last field gives where
// the PE signature lies, and the machine follows it.
PeMachine pe_machine(const std::string& path) {
    constexpr std::streamoff kPeOffsetField = 0x3C;
    constexpr std::uint16_t kMachineI386    = 0x014C;
    constexpr std::uint16_t kMachineAmd64   = 0x8664;
    std::ifstream in(path, std::ios::binary);
    // 0x3C + 4 makes 64 bytes, the whole DOS header, whose last four bytes are the offset field.
    unsigned char dos[kPeOffsetField + 4] = {};
    if (!in.read(reinterpret_cast<char*>(dos), sizeof dos) || dos[0] != 'M' || dos[1] != 'Z')
        return PeMachine::NotPe;
    std::uint32_t pe_offset = 0;
    // The offset is stored low byte first, so the loop starts at the highest: 80 00 00 00 gives
    // 0x80 whatever the host's byte order.
    for (int i = 3; i >= 0; --i)
        pe_offset = (pe_offset << 8) | dos[kPeOffsetField + i];
    // A damaged offset is given up here, before the seek.
    if (pe_offset > kMaxModuleFileBytes) return PeMachine::NotPe;
    // Four bytes of signature, then two of machine, low byte first: 64 86 gives 0x8664.
    unsigned char pe[6] = {};
    if (!in.seekg(pe_offset) || !in.read(reinterpret_cast<char*>(pe), sizeof pe) ||
        std::memcmp(pe, "PE\0\0", 4) != 0)
        return PeMachine::NotPe;
    std::uint16_t machine = static_cast<std::uint16_t>(pe[4] | (pe[5] << 8));
    if (machine == kMachineI386) return PeMachine::I686;
    if (machine == kMachineAmd64) return PeMachine::X86_64;
    return PeMachine::Other;
}

const char* pe_machine_name(PeMachine machine) {
    switch (machine) {
    case PeMachine::I686:
        return "i686";
    case PeMachine::X86_64:
        return "x86-64";
    default:
        return "unknown";
    }
}

namespace {

std::string mebibytes(std::uint64_t bytes) {
    return std::to_string(bytes >> 20) + " MiB";
}

std::string too_large(const std::string& path, std::uint64_t size) {
    return "cannot load module " + path + ": it is " + std::to_string(size) + " bytes, more than the " +
           mebibytes(kMaxModuleFileBytes) + " a module file may have";
}

#if !defined(_WIN32)
FileSignature signature_of(const struct stat& st) {
    FileSignature s;
    s.exists      = true;
    s.device      = static_cast<std::uint64_t>(st.st_dev);
    s.inode       = static_cast<std::uint64_t>(st.st_ino);
    s.size        = static_cast<std::uint64_t>(st.st_size);
    // Widened before the multiplication, so that the product is 64-bit even where the seconds are
    // not: 2 s and 5 ns give 2000000005.
    s.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return s;
}

// What kind of thing the path names when it is not an ordinary file.
const char* not_a_file(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return "a folder";
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    // Null stands for an ordinary file, and usable() takes it so. The mode comes from stat or
    // fstat, so a link to a library counts as the library.
    return S_ISREG(st.st_mode) ? nullptr : "not an ordinary file";
}

// Called twice for each read, once for the path and once for the opened descriptor. The error is
// written only when the result is false.
bool usable(const std::string& path, const struct stat& st, std::string& error) {
    if (const char* kind = not_a_file(st)) {
        error = "cannot load module " + path + ": it is " + kind + ", not a library file";
        return false;
    }
    // A file of exactly 67108864 bytes passes; one byte more is refused.
    if (static_cast<std::uint64_t>(st.st_size) > kMaxModuleFileBytes) {
        error = too_large(path, static_cast<std::uint64_t>(st.st_size));
        return false;
    }
    return true;
}

// The machines a module is most often built for, by their ELF numbers.
const char* machine_name(unsigned machine) {
    switch (machine) {
    case EM_386:
        return "i386";
    case EM_X86_64:
        return "x86-64";
    case EM_AARCH64:
        return "aarch64";
    case EM_ARM:
        return "32-bit ARM";
    case EM_RISCV:
        return "RISC-V";
    case EM_PPC64:
        return "ppc64";
    case EM_S390:
        return "s390x";
    default:
        return nullptr;
    }
}

#if defined(__x86_64__)
constexpr unsigned kThisMachine = EM_X86_64;
#elif defined(__i386__)
constexpr unsigned kThisMachine    = EM_386;
#elif defined(__aarch64__)
constexpr unsigned kThisMachine = EM_AARCH64;
#else
// EM_NONE switches the machine comparison in loadable_here off, so on other processors the loader
// decides.
constexpr unsigned kThisMachine = EM_NONE;
#endif
#if defined(__LP64__)
constexpr unsigned char kThisClass = ELFCLASS64;
#else
constexpr unsigned char kThisClass = ELFCLASS32;
#endif

// Whether the system's loader can load the file on this machine: the
// loader's own words for one that is not ("No such file or directory" for
// another machine's library, "invalid ELF header" for a DLL) say nothing of
// why.
bool loadable_here(const std::string& path, const std::vector<char>& bytes, std::string& error) {
    if (bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z') {
        error = "cannot load module " + path +
                ": it is a Windows DLL, which this native host cannot load; run it under the Windows "
                "host, avistack-sim.exe (under Wine)";
        return false;
    }
    // True here means only that there is nothing to say about the file; the loader refuses it in
    // its own words. The 32-bit header's size is enough for both classes, because e_machine lies
    // at the same offset in each.
    if (bytes.size() < sizeof(Elf32_Ehdr) || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0) return true;
    std::uint16_t machine = 0;
    std::memcpy(&machine, bytes.data() + offsetof(Elf32_Ehdr, e_machine), sizeof machine);
    const unsigned char elf_class = static_cast<unsigned char>(bytes[EI_CLASS]);
    // The machine alone does not settle it: an x86-64 library of the 32-bit class (the x32 ABI)
    // has the host's machine number and still cannot be loaded into a 64-bit process.
    if (kThisMachine == EM_NONE || (machine == kThisMachine && elf_class == kThisClass)) return true;
    const char* name = machine_name(machine);
    error            = "cannot load module " + path + ": it is built for " +
            (name ? std::string(name) : "ELF machine " + std::to_string(machine)) +
            (elf_class == ELFCLASS32   ? " (32-bit)"
             : elf_class == ELFCLASS64 ? " (64-bit)"
                                       : "") +
            ", and this host runs on " + machine_name(kThisMachine) + " (" +
            (kThisClass == ELFCLASS64 ? "64" : "32") + "-bit)";
    return false;
}

// The three types must be of one ELF class, since their sizes and field offsets differ between the
// classes; whole_library picks them.
template <class Ehdr, class Phdr, class Shdr> bool whole_elf(const std::vector<char>& bytes) {
    const std::uint64_t size = bytes.size();
    auto within              = [size](std::uint64_t offset, std::uint64_t length) {
        // Written with a subtraction because offset + length could wrap round with damaged
        // headers. With size 100, offset 90 and length 10 pass, and length 11 does not.
        return offset <= size && length <= size - offset;
    };
    if (size < sizeof(Ehdr)) return false;
    Ehdr h;
    std::memcpy(&h, bytes.data(), sizeof h);
    if (h.e_phnum > 0) {
        // An entry may be larger than Phdr but not smaller. Together with the bounds test this
        // keeps each copy in the loop below inside the bytes read.
        if (h.e_phentsize < sizeof(Phdr) || !within(h.e_phoff, std::uint64_t(h.e_phnum) * h.e_phentsize))
            return false;
        for (std::uint64_t i = 0; i < h.e_phnum; ++i) {
            Phdr p;
            std::memcpy(&p, bytes.data() + h.e_phoff + i * h.e_phentsize, sizeof p);
            // Only loadable segments are mapped from the file. The size in the file counts, not
            // the size in memory, which may be larger: the loader fills the rest with zeros.
            if (p.p_type == PT_LOAD && !within(p.p_offset, p.p_filesz)) return false;
        }
    }
    if (h.e_shnum == 0) return true;
    // Linkers usually put the section table at the end of the file, so a file cut short tends to
    // fail here even when its segments are whole.
    return h.e_shentsize >= sizeof(Shdr) && within(h.e_shoff, std::uint64_t(h.e_shnum) * h.e_shentsize);
}
#endif

} // namespace

std::string library_path(const std::string& path) {
#if defined(_WIN32)
    // LoadLibrary searches its path for every name that is not absolute.
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(path, ec);
    return ec ? path : full.string();
#else
    // "libavistack.so" becomes "./libavistack.so", while "build/libavistack.so" stays as it is.
    return path.find('/') == std::string::npos ? "./" + path : path;
#endif
}

#if defined(_WIN32)
bool check_module_file(const std::string& path, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::file_status st = fs::status(path, ec);
    if (ec || !fs::exists(st)) {
        error = "cannot load module " + path + ": no such file";
        return false;
    }
    if (!fs::is_regular_file(st)) {
        error = "cannot load module " + path + ": it is " +
                (fs::is_directory(st) ? "a folder" : "a device or another thing") + ", not a library file";
        return false;
    }
    std::uintmax_t size = fs::file_size(path, ec);
    if (!ec && size > kMaxModuleFileBytes) {
        error = too_large(path, size);
        return false;
    }
    // LoadLibrary calls a native library no valid Windows library, and no more.
    char magic[4] = {};
    std::ifstream(path, std::ios::binary).read(magic, sizeof magic);
    // The literal is in two pieces because E is a hexadecimal digit and would be read as part of
    // the \x7f escape. A file shorter than four bytes leaves zeros in magic and does not match.
    if (std::memcmp(magic,
                    "\x7f"
                    "ELF",
                    sizeof magic) == 0) {
        error = "cannot load module " + path +
                ": it is a native ELF library, which the Windows host cannot load; run it with the native "
                "host, avistack-sim";
        return false;
    }
    return true;
}
#else
// A file that cannot be looked at gives the default signature, with exists false, which differs
// from that of any file that is there.
FileSignature file_signature(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return FileSignature();
    return signature_of(st);
}

bool whole_library(const std::vector<char>& bytes) {
    // EI_NIDENT covers the class byte read next. A class that is neither 32-bit nor 64-bit also
    // passes, and is left to the loader.
    if (bytes.size() < EI_NIDENT || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0) return true;
    if (bytes[EI_CLASS] == ELFCLASS64) return whole_elf<Elf64_Ehdr, Elf64_Phdr, Elf64_Shdr>(bytes);
    if (bytes[EI_CLASS] == ELFCLASS32) return whole_elf<Elf32_Ehdr, Elf32_Phdr, Elf32_Shdr>(bytes);
    return true;
}

bool read_module_file(const std::string& path, std::vector<char>& bytes, FileSignature& signature,
                      std::string& error) {
    // Looked at before it is opened: opening a FIFO for reading waits for a writer.
    struct stat named = {};
    if (::stat(path.c_str(), &named) != 0) {
        error = "cannot load module " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!usable(path, named, error)) return false;
    // O_NONBLOCK as well, for a FIFO put in the file's place since.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot load module " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat before = {}, after = {};
    // The path may have come to name another file between the stat and the open, so the kind and
    // size are tested again on the descriptor, which stays with one file.
    bool ok = ::fstat(fd, &before) == 0 && usable(path, before, error);
    bytes.clear();
    if (ok) {
        bytes.reserve(static_cast<size_t>(before.st_size));
        char chunk[1 << 16];
        // A file that grows during the read ends the loop at most one chunk past the limit; the
        // byte count then differs from the size in before, and the file is refused.
        while (ok && bytes.size() <= kMaxModuleFileBytes) {
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            // Zero is the end of the file; a negative count is an error, and errno is put into
            // words before close can change it.
            if (n <= 0) {
                ok = n == 0;
                if (!ok)
                    error =
                        "cannot load module " + path + ": it cannot be read (" + std::strerror(errno) + ")";
                break;
            }
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
    }
    ok = ok && ::fstat(fd, &after) == 0;
    ::close(fd);
    if (!ok) {
        // The kind and size tests and the read loop word their own errors; this is for an fstat
        // that failed.
        if (error.empty()) error = "cannot load module " + path + ": it cannot be read";
        return false;
    }
    signature = signature_of(before);
    // Each test catches another kind of change: the descriptor's second signature a write into the
    // same file, the path's signature a new file renamed over the old one, and the byte count a
    // read that got more or less than the size first seen.
    if (signature_of(after) != signature || file_signature(path) != signature ||
        bytes.size() != static_cast<size_t>(before.st_size)) {
        error = path + " changed while it was read: it is still being written";
        return false;
    }
    // A build that pauses between two writes leaves the signature steady during the read, so the
    // headers are asked as well.
    if (!whole_library(bytes)) {
        error = path + " is shorter than its headers say (" + std::to_string(bytes.size()) +
                " bytes): it is still being written, or it is damaged";
        return false;
    }
    return true;
}

bool check_module_file(const std::string& path, std::string& error) {
    std::vector<char> bytes;
    FileSignature ignored;
    // The order matters: loadable_here looks at bytes, which are complete only once the read has
    // succeeded.
    return read_module_file(path, bytes, ignored, error) && loadable_here(path, bytes, error);
}
#endif

} // namespace sim
