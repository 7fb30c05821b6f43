/*
 * Turns the bytes of a PE file into a PeImage through one single-use Parser. The headers come
 * first, because they fill the section list and the data directories that the export, import and
 * version readers use to turn an RVA into a file offset. Reads go through bounds-checked helpers,
 * or index bytes whose range was checked just before, and a failed check throws PeError. Damage in
 * exports, imports or the version resource ends the parse, while damage in the symbol table costs
 * just the function names. The Section and Version helpers and a strict parser for dotted version
 * text complete the code.
 */
#include "pe_image.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace pecheck {
namespace {

// Layout constants of the PE/COFF format.
constexpr size_t kDosHeaderSize      = 64;
constexpr size_t kLfanewOffset       = 0x3c;
constexpr size_t kCoffHeaderSize     = 20;
constexpr size_t kSectionHeaderSize  = 40;
constexpr uint16_t kMagicPe32        = 0x10b;
constexpr uint16_t kMagicPe32Plus    = 0x20b;
constexpr uint32_t kScnCntCode       = 0x00000020;
constexpr uint32_t kScnMemExecute    = 0x20000000;
constexpr uint32_t kScnMemWrite      = 0x80000000;
constexpr uint32_t kDirExport        = 0;
constexpr uint32_t kDirImport        = 1;
constexpr uint32_t kDirResource      = 2;
constexpr uint32_t kRtVersion        = 16;
constexpr uint32_t kFixedFileInfoSig = 0xfeef04bd;
constexpr size_t kFixedFileInfoSize  = 52;
constexpr uint32_t kHighBit          = 0x80000000u;
// Bounds on table sizes, far above anything a linker writes, so that a
// damaged count cannot make the parser loop for long.
constexpr uint32_t kMaxTableEntries = 0x10000;
constexpr size_t kMaxStringLength   = 4096;
constexpr uint32_t kMaxSymbols      = 1u << 20;
constexpr size_t kSymbolSize        = 18;
constexpr uint16_t kFunctionType    = 2; // the derived type "function", in a symbol's type bits 4 and 5

// The longest result is "0x" plus 16 digits and the terminating zero, 19 bytes, so the buffer
// holds any 64-bit value.
std::string hex(uint64_t value) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(value));
    return buf;
}

// One entry of the optional header's directory table. An rva of 0 means the image has no such
// directory, and the readers then return without error.
struct DataDir {
    uint32_t rva  = 0;
    uint32_t size = 0;
};

// Holds the state of one parse. The readers share header_size_, dirs_ and sections_, which
// read_headers fills, and each adds its own part to image_.
class Parser {
  public:
    // Keeps the pointer and does not copy the bytes, so the buffer must stay alive until run()
    // returns.
    Parser(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // read_headers must stay first: without its sections and directories the other readers would
    // find no directory and report nothing. Call run() once per Parser, since the result is moved
    // out at the end.
    PeImage run() {
        read_headers();
        read_exports();
        read_imports();
        read_version();
        // Names are a help to readers; a damaged symbol table leaves them out.
        try {
            read_symbols();
        } catch (const PeError&) {
            // Symbols read before the damage are dropped too, so the list is either complete or
            // empty. symbol_count is not reset, so a caller can still see that the header
            // announced a table.
            image_.functions.clear();
        }
        return std::move(image_);
    }

  private:
    const uint8_t* data_;
    size_t size_;
    PeImage image_;
    // Upper bound of the RVAs that equal their file offsets. It starts as the header's own size
    // field and is lowered to the smallest section address once the sections are known.
    uint32_t header_size_ = 0;
    std::vector<DataDir> dirs_;
    // Refers into image_, so image_ must be declared before it. A copied Parser would still refer
    // to the sections of the one it was copied from.
    std::vector<Section>& sections_ = image_.sections;

    void need(uint64_t offset, uint64_t length, const std::string& what) const {
        // Comparing length with size_ - offset, after offset is known to be in range, avoids the
        // sum offset + length, which could wrap. A zero length at exactly the end of the file
        // passes.
        if (offset > size_ || length > size_ - offset)
            throw PeError("truncated file: " + what + " at offset " + hex(offset) + " (+" +
                          std::to_string(length) + ") lies beyond the end (" + std::to_string(size_) +
                          " bytes)");
    }
    uint16_t u16(uint64_t offset, const std::string& what) const {
        need(offset, 2, what);
        return static_cast<uint16_t>(data_[offset] | data_[offset + 1] << 8);
    }
    uint32_t u32(uint64_t offset, const std::string& what) const {
        need(offset, 4, what);
        // Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or
        // more would be shifted into the sign bit. The bytes 78 56 34 12 give 0x12345678.
        return static_cast<uint32_t>(data_[offset]) | static_cast<uint32_t>(data_[offset + 1]) << 8 |
               static_cast<uint32_t>(data_[offset + 2]) << 16 |
               static_cast<uint32_t>(data_[offset + 3]) << 24;
    }
    uint64_t u64(uint64_t offset, const std::string& what) const {
        return u32(offset, what) | static_cast<uint64_t>(u32(offset + 4, what)) << 32;
    }
    // Copies up to the zero byte. A string of exactly kMaxStringLength characters is accepted if
    // the zero follows directly; a longer one, or one that runs to the end of the file, throws.
    std::string cstr(uint64_t offset, const std::string& what) const {
        need(offset, 1, what);
        std::string text;
        for (uint64_t at = offset; at < size_; ++at) {
            if (data_[at] == 0) return text;
            if (text.size() == kMaxStringLength) break;
            text.push_back(static_cast<char>(data_[at]));
        }
        throw PeError("unterminated string: " + what + " at offset " + hex(offset));
    }

    // Returns the first match in table order, so overlapping sections resolve to the earlier one.
    // The pointer goes into sections_ and is good only while that vector does not grow.
    const Section* section_of(uint32_t rva) const {
        for (const Section& s : sections_)
            if (s.contains(rva)) return &s;
        return nullptr;
    }
    // File offset of the byte at an RVA; the byte must be stored in the file.
    uint64_t offset_of(uint32_t rva, const std::string& what) const {
        // The returned offset can still lie past the end of a short file, so callers read through
        // the checked helpers.
        if (rva < header_size_) return rva;
        const Section* s = section_of(rva);
        if (s == nullptr) throw PeError(what + ": RVA " + hex(rva) + " is in no section");
        uint32_t delta = rva - s->va;
        // A section may be larger in memory than in the file, and the surplus has no bytes to
        // read. With va 0x2000, raw_offset 0x600 and raw_size 0x200, RVA 0x2010 gives 0x610, while
        // RVA 0x2200 is refused.
        if (delta >= s->raw_size)
            throw PeError(what + ": RVA " + hex(rva) + " is in the zero-filled tail of section " + s->name);
        return static_cast<uint64_t>(s->raw_offset) + delta;
    }
    std::string string_at(uint32_t rva, const std::string& what) const {
        return cstr(offset_of(rva, what), what);
    }
    // A file may list fewer directories than the format defines; a missing one reads as rva 0, the
    // same as an empty one.
    DataDir dir(uint32_t index) const { return index < dirs_.size() ? dirs_[index] : DataDir{}; }

    void read_headers() {
        need(0, kDosHeaderSize, "DOS header");
        if (data_[0] != 'M' || data_[1] != 'Z') throw PeError("not a PE file: no MZ signature");
        uint32_t pe = u32(kLfanewOffset, "PE header offset");
        need(pe, 4, "PE signature");
        if (data_[pe] != 'P' || data_[pe + 1] != 'E' || data_[pe + 2] != 0 || data_[pe + 3] != 0)
            throw PeError("not a PE file: no PE signature at offset " + hex(pe));
        // Widened to 64 bits so that a header offset near 4 GiB cannot wrap in the sums that
        // follow.
        uint64_t coff = uint64_t{pe} + 4;
        need(coff, kCoffHeaderSize, "COFF header");
        image_.machine         = u16(coff, "machine");
        uint16_t section_count = u16(coff + 2, "section count");
        uint16_t optional_size = u16(coff + 16, "optional header size");

        uint64_t opt = coff + kCoffHeaderSize;
        need(opt, optional_size, "optional header");
        if (optional_size < 2) throw PeError("no optional header");
        uint16_t magic = u16(opt, "optional header magic");
        size_t dirs_at = 0, count_at = 0;
        // The two formats differ in the width of the image base and of later fields, which moves
        // the directory table from byte 96 to byte 112. The count is the four bytes just before
        // the table.
        if (magic == kMagicPe32) {
            image_.image_base = u32(opt + 28, "image base");
            count_at          = 92;
            dirs_at           = 96;
        } else if (magic == kMagicPe32Plus) {
            image_.pe32_plus  = true;
            image_.image_base = u64(opt + 24, "image base");
            count_at          = 108;
            dirs_at           = 112;
        } else {
            throw PeError("unknown optional header magic " + hex(magic));
        }
        if (optional_size < dirs_at) throw PeError("optional header too short for its data directories");
        header_size_   = u32(opt + 60, "header size");
        // The format defines 16 directories, so a larger count is cut to 16 rather than refused.
        // The entries that remain must fit: in PE32, 96 + 16 * 8 needs an optional header of at
        // least 224 bytes.
        uint32_t count = std::min<uint32_t>(u32(opt + count_at, "data directory count"), 16);
        if (dirs_at + uint64_t{count} * 8 > optional_size)
            throw PeError("data directories do not fit in the optional header");
        for (uint32_t i = 0; i < count; ++i)
            dirs_.push_back({u32(opt + dirs_at + i * 8, "data directory"),
                             u32(opt + dirs_at + i * 8 + 4, "data directory")});

        // The section table starts where the stated optional header size ends, not where the last
        // directory ends, so any bytes between them are skipped.
        uint64_t table = opt + optional_size;
        need(table, uint64_t{section_count} * kSectionHeaderSize, "section table");
        for (uint16_t i = 0; i < section_count; ++i) {
            uint64_t at = table + uint64_t{i} * kSectionHeaderSize;
            Section s;
            // A name of exactly 8 characters has no terminating zero, so the loop also stops at 8.
            for (size_t c = 0; c < 8 && data_[at + c] != 0; ++c)
                s.name.push_back(static_cast<char>(data_[at + c]));
            s.virtual_size    = u32(at + 8, "section header");
            s.va              = u32(at + 12, "section header");
            s.raw_size        = u32(at + 16, "section header");
            s.raw_offset      = u32(at + 20, "section header");
            s.characteristics = u32(at + 36, "section header");
            s.name            = long_section_name(s.name);
            // Checking the whole raw range here means that an offset offset_of derives from a
            // section lies inside the file. A section without stored data has raw size 0 and
            // passes if its offset is within the file.
            need(s.raw_offset, s.raw_size, "raw data of section " + s.name);
            sections_.push_back(s);
        }
        // Headers below the first section are mapped at their file offsets.
        for (const Section& s : sections_)
            header_size_ = std::min(header_size_, s.va);
    }

    // A section name longer than 8 characters is "/" and the decimal offset of
    // the full name in the string table after the COFF symbol table. A name
    // that cannot be followed stays as it is in the header.
    std::string long_section_name(const std::string& name) const {
        // "/4" gives offset 4, the first name, because the string table opens with its own 4-byte
        // size. With the symbol table at 4096 and 10 symbols, the strings start at 4096 + 180 =
        // 4276 and the name is read at 4280. At most 7 digits fit after the slash, so the number
        // cannot overflow.
        if (name.size() < 2 || name[0] != '/') return name;
        uint64_t offset = 0;
        for (size_t c = 1; c < name.size(); ++c) {
            if (name[c] < '0' || name[c] > '9') return name;
            offset = offset * 10 + static_cast<uint64_t>(name[c] - '0');
        }
        uint64_t coff  = uint64_t{u32(kLfanewOffset, "PE header offset")} + 4;
        uint32_t table = u32(coff + 8, "symbol table offset");
        uint32_t count = u32(coff + 12, "symbol count");
        if (table == 0 || count > kMaxSymbols) return name;
        uint64_t strings = table + uint64_t{count} * kSymbolSize;
        try {
            return cstr(strings + offset, "section name");
        } catch (const PeError&) {
            return name;
        }
    }

    // The COFF symbol table: 18-byte records, some followed by auxiliary
    // records, then the string table that holds the names longer than 8.
    void read_symbols() {
        uint64_t coff  = uint64_t{u32(kLfanewOffset, "PE header offset")} + 4;
        uint32_t table = u32(coff + 8, "symbol table offset");
        uint32_t count = u32(coff + 12, "symbol count");
        if (table == 0 || count == 0) return;
        // Stored before the checks that may throw, so the count survives when run() drops the
        // names.
        image_.symbol_count = count;
        if (count > kMaxSymbols) throw PeError("implausible symbol count " + std::to_string(count));
        // Covers the whole table at once, which is what makes the direct data_ reads in the loop
        // valid.
        need(table, uint64_t{count} * kSymbolSize, "symbol table");
        uint64_t strings = table + uint64_t{count} * kSymbolSize;
        for (uint32_t i = 0; i < count; ++i) {
            uint64_t at    = table + uint64_t{i} * kSymbolSize;
            uint32_t value = u32(at + 8, "symbol");
            // Signed, because 0 and negative numbers mark symbols that belong to no section, such
            // as undefined or absolute ones. Real sections count from 1.
            auto section   = static_cast<int16_t>(u16(at + 12, "symbol"));
            uint16_t type  = u16(at + 14, "symbol");
            uint8_t aux    = data_[at + 17];
            bool function  = (type >> 4) == kFunctionType && section > 0 &&
                            static_cast<size_t>(section) <= sections_.size();
            if (function) {
                std::string name;
                // Four zero bytes mean the name is in the string table at the offset held in the
                // next four. Otherwise the eight bytes are the name itself, padded with zeros if
                // shorter.
                if (u32(at, "symbol") == 0)
                    name = cstr(strings + u32(at + 4, "symbol name offset"), "symbol name");
                else
                    for (size_t c = 0; c < 8 && data_[at + c] != 0; ++c)
                        name.push_back(static_cast<char>(data_[at + c]));
                // A symbol's value is relative to its section: value 0x40 in a section at 0x1000
                // gives RVA 0x1040.
                image_.functions.push_back({name, sections_[static_cast<size_t>(section) - 1].va + value});
            }
            // Auxiliary records have the same size but another layout, and would be misread as
            // symbols if not stepped over. The loop's own increment then moves past the symbol
            // itself.
            i += aux;
        }
    }

    void read_exports() {
        DataDir d = dir(kDirExport);
        if (d.rva == 0) return;
        uint64_t at        = offset_of(d.rva, "export directory");
        uint32_t base      = u32(at + 16, "export directory");
        uint32_t functions = u32(at + 20, "export directory");
        uint32_t names     = u32(at + 24, "export directory");
        if (functions > kMaxTableEntries || names > kMaxTableEntries)
            throw PeError("export directory: implausible table sizes (" + std::to_string(functions) +
                          " addresses, " + std::to_string(names) + " names)");
        // A table with no entries may have a zero or meaningless address, so it is resolved only
        // when its count is not 0.
        uint64_t addresses_at =
            functions ? offset_of(u32(at + 28, "export directory"), "export address table") : 0;
        uint64_t names_at = names ? offset_of(u32(at + 32, "export directory"), "export name table") : 0;
        uint64_t ordinals_at =
            names ? offset_of(u32(at + 36, "export directory"), "export ordinal table") : 0;

        // Marks the address slots that some name refers to, so that the last loop adds only the
        // remaining ones as exports by ordinal.
        std::vector<bool> named(functions, false);
        // Builds one export from its slot in the address table. The ordinal is the slot plus the
        // directory's base: with base 1, slot 0 is ordinal 1.
        auto make = [&](uint32_t index, std::string name) {
            Export e;
            e.name    = std::move(name);
            e.ordinal = base + index;
            e.rva     = u32(addresses_at + uint64_t{index} * 4, "export address table");
            if (const Section* s = section_of(e.rva)) {
                e.section    = s->name;
                e.executable = s->executable();
            }
            // An address inside the export directory's own range cannot be code; by the format's
            // convention it points at the forwarder text.
            e.forwarded = e.rva >= d.rva && e.rva - d.rva < d.size;
            image_.exports.push_back(std::move(e));
        };
        for (uint32_t i = 0; i < names; ++i) {
            std::string name = string_at(u32(names_at + uint64_t{i} * 4, "export name table"), "export name");
            // The name and ordinal tables run in parallel, and the ordinal table holds the slot
            // without the base added. Two names may share a slot, and each then gives its own
            // export.
            uint16_t index   = u16(ordinals_at + uint64_t{i} * 2, "export ordinal table");
            if (index >= functions)
                throw PeError("export " + name + " refers to address " + std::to_string(index) + " of " +
                              std::to_string(functions));
            named[index] = true;
            make(index, std::move(name));
        }
        // Gaps in the ordinal range have a zero address and are no exports, so they are skipped.
        for (uint32_t i = 0; i < functions; ++i)
            if (!named[i] && u32(addresses_at + uint64_t{i} * 4, "export address table") != 0) make(i, "");
    }

    // Only the import directory: GNU ld leaves the delay-load directory empty
    // even when it links delay-load stubs, so that would be no check at all.
    void read_imports() {
        DataDir d = dir(kDirImport);
        if (d.rva == 0) return;
        uint64_t at = offset_of(d.rva, "import directory");
        // The list ends at an empty descriptor, not at the directory's size. The limit on i stops
        // a file whose terminator is missing.
        for (uint32_t i = 0;; ++i, at += 20) {
            if (i == kMaxTableEntries) throw PeError("import directory: no terminating entry");
            uint32_t lookup = u32(at, "import descriptor");
            uint32_t name   = u32(at + 12, "import descriptor");
            uint32_t thunks = u32(at + 16, "import descriptor");
            if (lookup == 0 && name == 0 && thunks == 0) break;
            image_.imports.push_back(string_at(name, "imported DLL name"));
        }
    }

    // Resource tree: type / name / language. Offsets inside the tree are
    // relative to its start; the leaf gives the data as an RVA.
    void read_version() {
        DataDir d = dir(kDirResource);
        if (d.rva == 0) return;
        uint64_t root = offset_of(d.rva, "resource directory");
        // Finds an entry in one directory of the tree and returns its raw offset field, or nullopt
        // if there is none. Without want_id it takes the first entry, which is how the first name
        // and the first language are chosen.
        auto entry    = [&](uint64_t directory, bool want_id, uint32_t id) -> std::optional<uint32_t> {
            // Entries with a string name come first and those with a number follow in the same
            // array, so both counts are added.
            uint32_t count = uint32_t{u16(directory + 12, "resource directory")} +
                             u16(directory + 14, "resource directory");
            for (uint32_t i = 0; i < count; ++i) {
                uint64_t e       = directory + 16 + uint64_t{i} * 8;
                uint32_t name_id = u32(e, "resource entry");
                if (!want_id || name_id == id) return u32(e + 4, "resource entry");
            }
            return std::nullopt;
        };
        auto subdir = [&](uint32_t offset, const char* level) {
            // The high bit tells a subdirectory from a leaf and is not part of the offset:
            // 0x80000018 means the directory at root + 0x18.
            if ((offset & kHighBit) == 0)
                throw PeError(std::string("version resource: ") + level + " is no directory");
            return root + (offset & ~kHighBit);
        };
        auto type = entry(root, true, kRtVersion);
        if (!type) return;
        auto name = entry(subdir(*type, "type entry"), false, 0);
        if (!name) return;
        auto language = entry(subdir(*name, "name entry"), false, 0);
        if (!language) return;
        if (*language & kHighBit) throw PeError("version resource: language entry is a directory");
        uint64_t leaf = root + *language;
        uint32_t rva  = u32(leaf, "resource data entry");
        uint32_t size = u32(leaf + 4, "resource data entry");
        // Unlike the offsets inside the tree, this is an image address, so it goes through the
        // section table instead of being added to root.
        uint64_t at   = offset_of(rva, "version resource");
        need(at, size, "version resource");
        read_fixed_file_info(at, size);
    }

    // VS_VERSIONINFO: length, value length, type, the UTF-16 key
    // "VS_VERSION_INFO", padding to 4 bytes, then VS_FIXEDFILEINFO.
    void read_fixed_file_info(uint64_t at, uint32_t size) {
        const std::string what = "version resource";
        if (size < 6) throw PeError("version resource too small");
        uint16_t value_length = u16(at + 2, what);
        std::string key;
        uint64_t p = at + 6;
        for (;; p += 2) {
            // Bounds the scan by the resource's size, not the file's, so a missing terminator
            // cannot lead into whatever data follows.
            if (p + 2 > at + size) throw PeError("version resource: unterminated key");
            uint16_t c = u16(p, what);
            if (c == 0) break;
            // Other characters become '?', which keeps the error text printable and cannot match
            // the expected key.
            key.push_back(c < 128 ? static_cast<char>(c) : '?');
        }
        if (key != "VS_VERSION_INFO")
            throw PeError("version resource: key is \"" + key + "\", not VS_VERSION_INFO");
        // Rounds up relative to the start of the resource. The key's 15 characters begin at byte
        // 6, so its zero is at 36 and ends at 38, which rounds up to 40; the whole resource then
        // needs at least 92 bytes.
        p = at + ((p + 2 - at + 3) & ~uint64_t{3});
        if (value_length < kFixedFileInfoSize || p + kFixedFileInfoSize > at + size)
            throw PeError("version resource has no fixed file information");
        if (u32(p, what) != kFixedFileInfoSig)
            throw PeError("version resource: bad fixed file information signature");
        // Each version is two 32-bit words with two numbers in each, high half first: 0x00010002
        // and 0x00030004 give 1.2.3.4.
        auto version = [&](uint64_t ms_at) {
            uint32_t ms = u32(ms_at, what), ls = u32(ms_at + 4, what);
            Version v;
            v.part[0] = static_cast<uint16_t>(ms >> 16);
            v.part[1] = static_cast<uint16_t>(ms);
            v.part[2] = static_cast<uint16_t>(ls >> 16);
            v.part[3] = static_cast<uint16_t>(ls);
            return v;
        };
        image_.file_version    = version(p + 8);
        image_.product_version = version(p + 16);
    }
};

} // namespace

bool Section::executable() const {
    // Either flag is enough, so a section marked as code counts even without the execute
    // permission.
    return (characteristics & (kScnCntCode | kScnMemExecute)) != 0;
}

bool Section::writable() const {
    return (characteristics & kScnMemWrite) != 0;
}

// Writes the form that parse_version reads, so the text converts back to an equal Version.
std::string Version::str() const {
    std::ostringstream out;
    out << part[0] << '.' << part[1] << '.' << part[2] << '.' << part[3];
    return out.str();
}

bool Version::operator==(const Version& other) const {
    return std::equal(part, part + 4, other.part);
}

PeImage parse_pe(const uint8_t* data, size_t size) {
    return Parser(data, size).run();
}

std::optional<Version> parse_version(const std::string& text) {
    Version v;
    size_t at = 0;
    // Each round needs one number, with a dot before all but the first, so "1.2.3" fails at the
    // missing dot.
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (at >= text.size() || text[at] != '.') return std::nullopt;
            ++at;
        }
        size_t start   = at;
        unsigned value = 0;
        // Stopping after five digits keeps value at 99999 or less, so it cannot overflow before
        // the range check. A sixth digit is left over and fails as a missing dot or as trailing
        // text. Leading zeros count as digits: "00001" is 1, "000001" is refused.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 5)
            value = value * 10 + static_cast<unsigned>(text[at++] - '0');
        if (at == start || value > 0xffff) return std::nullopt;
        v.part[i] = static_cast<uint16_t>(value);
    }
    // Refuses anything after the fourth number, such as a space or a fifth part.
    if (at != text.size()) return std::nullopt;
    return v;
}

} // namespace pecheck
