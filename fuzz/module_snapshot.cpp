/*
 * Copies a loaded library's writable sections out of memory and later writes them back in place.
 * take() reads the library's ELF file only to learn where those sections lie; the bytes it saves
 * come from the running process. restore() reuses the recorded addresses, so take() must have
 * succeeded first and the library must still be mapped at the same base.
 */
#include "fuzz/module_snapshot.h"

#include <dlfcn.h>
#include <elf.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace fuzz {

namespace {

bool starts_with(const std::string& s, const char* prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// The module's own writable data; relocated pointers that are read-only after
// loading, the offset tables and the sanitizers' sections are left alone.
bool is_state(const std::string& name) {
    // Must come first: ".data.rel.ro" also matches the ".data." prefix below, and writing to it
    // after loading would fault.
    if (starts_with(name, ".data.rel.ro")) return false;
    return name == ".data" || name == ".bss" || starts_with(name, ".data.") || starts_with(name, ".bss.");
}

// Uninstrumented, in blocks that the compiler copies in line: the sections
// hold the address sanitizer's red zones between globals, which a checked
// copy (or the library memcpy, which the sanitizer intercepts) would report.
constexpr size_t kCopyBlock = 64;

__attribute__((no_sanitize("address"))) void copy_bytes(unsigned char* to, const unsigned char* from,
                                                        size_t n) {
    size_t i = 0;
    // i never passes n, so the unsigned difference cannot wrap. For n = 150, two blocks cover 128
    // bytes and the loop below copies the other 22.
    for (; n - i >= kCopyBlock; i += kCopyBlock)
        __builtin_memcpy_inline(to + i, from + i, kCopyBlock);
    // The volatile store keeps the compiler from turning this loop back into a memcpy call.
    for (; i < n; ++i)
        *static_cast<volatile unsigned char*>(to + i) = from[i];
}

} // namespace

bool ModuleSnapshot::take(const std::string& path, const void* inside, std::string& error) {
    Dl_info info{};
    if (dladdr(inside, &info) == 0 || info.dli_fbase == nullptr) {
        error = "cannot find where " + path + " is loaded";
        return false;
    }
    auto* base = static_cast<unsigned char*>(info.dli_fbase);
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Elf64_Ehdr header;
    if (file.size() < sizeof header || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0 ||
        file[EI_CLASS] != ELFCLASS64) {
        error = path + " is not a 64-bit ELF file";
        return false;
    }
    std::memcpy(&header, file.data(), sizeof header);
    auto section = [&](size_t i, Elf64_Shdr& s) {
        size_t at = header.e_shoff + i * header.e_shentsize;
        if (at + sizeof s > file.size()) return false;
        std::memcpy(&s, file.data() + at, sizeof s);
        return true;
    };
    Elf64_Shdr names{};
    if (!section(header.e_shstrndx, names) || names.sh_offset >= file.size()) {
        error = path + " has no section names";
        return false;
    }
    // Failures above this point leave an earlier snapshot intact; from here on it is replaced.
    ranges_.clear();
    for (size_t i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr s{};
        if (!section(i, s) || names.sh_offset + s.sh_name >= file.size()) continue;
        std::string name(reinterpret_cast<const char*>(file.data() + names.sh_offset + s.sh_name));
        if ((s.sh_flags & SHF_ALLOC) == 0 || (s.sh_flags & SHF_WRITE) == 0 || !is_state(name)) continue;
        Range r;
        // A shared library's section addresses are relative to its load base.
        r.at = base + s.sh_addr;
        r.saved.resize(s.sh_size);
        // Read from memory, not from the file, since .bss takes no space there.
        copy_bytes(r.saved.data(), r.at, s.sh_size);
        ranges_.push_back(std::move(r));
    }
    if (ranges_.empty()) {
        error = path + " has no data sections";
        return false;
    }
    return true;
}

void ModuleSnapshot::restore() const {
    for (const Range& r : ranges_)
        copy_bytes(r.at, r.saved.data(), r.saved.size());
}

size_t ModuleSnapshot::bytes() const {
    size_t n = 0;
    for (const Range& r : ranges_)
        n += r.saved.size();
    return n;
}

} // namespace fuzz
