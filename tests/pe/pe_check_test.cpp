// Tests of avistack-pe-check on fixture DLLs built by the cross compilers for
// i686 and for x86-64: one good, one per fault, and damaged copies of the
// good one, each on both machines.
#include "pe_check.h"
#include "pe_image.h"

#include "tests/support/sanitizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

const std::string kFixtures = PE_FIXTURES;
// The fixtures' folders, one per machine, and the names --machine takes.
const char* const kMachines[]     = {"i686", "x86_64"};
// Parallel to kMachines: MachineOption uses one index for both, so a machine added to one must be
// added to the other at the same place. The folder has an underscore where the option wants a
// hyphen.
const char* const kMachineNames[] = {"i686", "x86-64"};

std::string fixture(const std::string& machine, const std::string& name) {
    return kFixtures + "/" + machine + "/" + name + ".dll";
}

// "i686_NAME" or "x86_64_NAME", for the name of a case on one machine.
template <typename Case>
std::string machine_case_name(const testing::TestParamInfo<std::tuple<const char*, Case>>& p) {
    // Case needs a name member made of letters, digits and underscores and unique in its table,
    // since googletest builds the test's name from it: "good" on i686 becomes i686_good.
    return std::string(std::get<0>(p.param)) + "_" + std::get<1>(p.param).name;
}

Bytes read_file(const std::string& path) {
    // Binary mode keeps each byte as it is. A file that cannot be opened is recorded as a failure
    // and gives an empty vector, with which the caller goes on.
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << path;
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Result {
    // 0 when the checks pass, 1 when one fails, 2 when the arguments or the file cannot be used.
    int status = 0;
    std::string out, err;
};

// Calls the program's entry function in this process with string streams for its output, so no
// executable is started. The arguments begin with what would follow the program's name.
Result run(std::vector<std::string> args) {
    std::ostringstream out, err;
    Result r;
    r.status = pecheck::run_pe_check(args, out, err);
    r.out    = out.str();
    r.err    = err.str();
    return r;
}

// Every check, as the build runs it on the module's DLL.
const std::vector<std::string> kAllChecks = {"--exports",
                                             "Linkage,ImportTable",
                                             "--data-only",
                                             "--allow-imports",
                                             "kernel32.dll,user32.dll,msvcrt.dll",
                                             "--version",
                                             "1.0.0.0"};

// Runs on a fixture, with the given arguments after the file name.
struct CliCase {
    const char* name;
    const char* dll;
    // With no arguments no check is asked for, and the run just lists what the file holds.
    std::vector<std::string> args;
    int status;
    const char* err; // must appear in stderr; "" for an empty stderr
    const char* out; // must appear in stdout
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of CliCase;
// without it a failing test would print the struct's raw bytes.
void PrintTo(const CliCase& c, std::ostream* os) {
    *os << c.name;
}

class Cli : public testing::TestWithParam<std::tuple<const char*, CliCase>> {};

TEST_P(Cli, Reports) {
    const CliCase& c              = std::get<1>(GetParam());
    std::vector<std::string> args = {fixture(std::get<0>(GetParam()), c.dll)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = run(args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    // An empty text is found in any string, so a silent stderr needs a comparison of its own. For
    // stdout the same fact serves the other way: "" accepts whatever was printed.
    if (*c.err == '\0')
        EXPECT_EQ(r.err, "");
    else
        EXPECT_NE(r.err.find(c.err), std::string::npos) << "stderr:\n" << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << "stdout:\n" << r.out;
}

// Each row runs on both machines, so its texts leave out what may differ between them, such as the
// path in front of a message and the size of the symbol table. An expected text that begins with a
// colon starts right after the file name.
const CliCase kCliCases[] = {
    {"good", "good", kAllChecks, 0, "", "  checks passed\n"},
    {"good_lists_exports",
     "good",
     {},
     0,
     "",
     "  export ImportTable (data in .bss)\n  export Linkage (data in .data)\n"},
    {"good_lists_imports", "good", {}, 0, "", "  import KERNEL32.dll\n  import msvcrt.dll\n"},
    {"good_lists_version", "good", {}, 0, "", "  file version 1.0.0.0, product version 1.0.0.0\n"},
    {"import_names_any_case", "good", {"--allow-imports", "KERNEL32.DLL,Msvcrt.Dll"}, 0, "", "checks passed"},
    {"extra_export", "extra_export", kAllChecks, 1, ".dll: unexpected export Extra\n",
     "export Extra (code in .text)"},
    {"extra_export_is_code",
     "extra_export",
     {"--data-only"},
     1,
     ": export Extra is not data (in executable section .text)\n",
     ""},
    {"missing_export",
     "good",
     {"--exports", "Linkage,ImportTable,Gauges"},
     1,
     ": missing export Gauges\n",
     ""},
    {"no_exports_wanted", "good", {"--exports", ""}, 1, ": unexpected export Linkage\n", ""},
    {"ordinal_only_export", "ordinal_export", kAllChecks, 1, ": unexpected export #7\n",
     "export #7 (code in .text)"},
    {"extra_import", "extra_import", kAllChecks, 1,
     ": import ADVAPI32.dll is not allowed (allowed: kernel32.dll, user32.dll, msvcrt.dll)\n",
     "  import ADVAPI32.dll\n"},
    {"product_version", "product_version", kAllChecks, 1, ": product version is 1.0.0.1, expected 1.0.0.0\n",
     ""},
    {"no_version", "no_version", kAllChecks, 1, ": no version resource, expected version 1.0.0.0\n", ""},
    {"wrong_version_wanted",
     "good",
     {"--version", "1.2.0.0"},
     1,
     ": file version is 1.0.0.0, expected 1.2.0.0\n",
     ""},
    {"bad_version_argument", "good", {"--version", "1.0"}, 2, "--version wants four numbers", ""},
    {"unknown_option", "good", {"--export", "Linkage"}, 2, "unknown option --export", ""},
    {"two_files", "good", {"other.dll"}, 2, "only one file", ""},
    {"missing_file", "does_not_exist", {}, 2, "cannot open", ""},
    {"bad_machine_argument", "good", {"--machine", "amd64"}, 2, "--machine wants i686 or x86-64", ""},
    {"stripped", "stripped", {"--stripped"}, 0, "", "checks passed"},
    {"debug_sections",
     "debug_info",
     {"--stripped"},
     1,
     ": section .debug_info holds debugging information\n",
     ""},
    {"symbol_table", "good", {"--stripped"}, 1, ": a symbol table of ", ""},
};

// Combine pairs each machine with each row, so a row that names a new DLL needs it in both
// machines' folders.
INSTANTIATE_TEST_SUITE_P(Fixtures, Cli,
                         testing::Combine(testing::ValuesIn(kMachines), testing::ValuesIn(kCliCases)),
                         machine_case_name<CliCase>);

// --machine passes the fixture's own machine and names both on the other.
TEST(MachineOption, ChecksTheMachine) {
    // Four runs: two with the matching name, which pass, and two crossed. The machine line is
    // expected in all four, so it must be printed even when the check fails.
    for (size_t own = 0; own < 2; ++own)
        for (size_t wanted = 0; wanted < 2; ++wanted) {
            Result r = run({fixture(kMachines[own], "good"), "--machine", kMachineNames[wanted]});
            std::string machine_line =
                std::string("  machine 0x") + (own == 0 ? "14c (i686), PE32\n" : "8664 (x86-64), PE32+\n");
            EXPECT_NE(r.out.find(machine_line), std::string::npos) << r.out;
            if (own == wanted) {
                EXPECT_EQ(r.status, 0) << r.err;
            } else {
                EXPECT_EQ(r.status, 1);
                EXPECT_NE(r.err.find(std::string(": machine is ") + kMachineNames[own] + ", expected " +
                                     kMachineNames[wanted] + "\n"),
                          std::string::npos)
                    << r.err;
            }
        }
}

// Little-endian access and the RVA mapping, to find what to damage.
uint32_t get32(const Bytes& b, size_t at) {
    // Each byte is widened to unsigned before it is shifted, since a byte of 0x80 or more shifted
    // by 24 would not fit an int. at() throws on an offset past the end, so a wrong offset does
    // not turn into a stray read.
    return static_cast<uint32_t>(b.at(at)) | static_cast<uint32_t>(b.at(at + 1)) << 8 |
           static_cast<uint32_t>(b.at(at + 2)) << 16 | static_cast<uint32_t>(b.at(at + 3)) << 24;
}
void put16(Bytes& b, size_t at, uint16_t v) {
    // Low byte first: 0x8664 is stored as 64 86.
    b.at(at)     = static_cast<uint8_t>(v);
    b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}
void put32(Bytes& b, size_t at, uint32_t v) {
    put16(b, at, static_cast<uint16_t>(v));
    put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}
size_t coff_header(const Bytes& b) {
    // The four bytes at 0x3c hold the offset of the PE signature, which takes four bytes itself,
    // so with 0x80 stored there the COFF header begins at 0x84. In that header the machine is at
    // 0, the number of sections at 2 and the optional header's size at 16.
    return get32(b, 0x3c) + 4;
}
size_t optional_header(const Bytes& b) {
    return coff_header(b) + 20;
}
// Turns an address relative to the loaded image into an offset in the file. The section table is
// found through the optional header's stored size, as that size differs between PE32 and PE32+.
size_t file_offset(const Bytes& b, uint32_t rva) {
    size_t coff     = coff_header(b);
    size_t sections = optional_header(b) + (b.at(coff + 16) | b.at(coff + 17) << 8);
    size_t count    = b.at(coff + 2) | b.at(coff + 3) << 8;
    for (size_t i = 0; i < count; ++i) {
        // One 40-byte entry per section: its address in memory at 12, the size of its bytes in the
        // file at 16 and their offset in the file at 20.
        size_t s    = sections + i * 40;
        uint32_t va = get32(b, s + 12), size = get32(b, s + 16);
        // rva >= va comes first because the subtraction is unsigned and would wrap. With va
        // 0x3000, size 0x200 and file offset 0x1400, RVA 0x3010 gives 0x1410. The size in the file
        // is the bound, since an address in a section's zero-filled tail has no bytes there.
        if (rva >= va && rva - va < size) return get32(b, s + 20) + (rva - va);
    }
    // Fails the test but lets it go on with offset 0, because a value has to be returned.
    ADD_FAILURE() << "RVA " << rva << " in no section";
    return 0;
}
// The data directories follow the optional header's fixed part, which PE32+ makes longer.
size_t data_directories(const Bytes& b) {
    constexpr uint16_t kMagicPe32Plus = 0x20b;
    size_t opt                        = optional_header(b);
    // The magic is the optional header's first field, two bytes long. The first directory is the
    // export table's and begins with its RVA, which is why export_directory reads its address
    // right at this offset.
    return opt + ((b.at(opt) | b.at(opt + 1) << 8) == kMagicPe32Plus ? 112 : 96);
}
size_t export_directory(const Bytes& b) {
    return file_offset(b, get32(b, data_directories(b)));
}

// A damaged copy of the good fixture, checked with every check on.
struct DamageCase {
    const char* name;
    // Gets the good file's bytes and changes them in place. The offsets are worked out from the
    // same bytes, so a lookup has to come before the header it depends on is spoiled.
    std::function<void(Bytes&)> damage;
    int status;
    const char* err;
};

void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.name;
}

class Damaged : public testing::TestWithParam<std::tuple<const char*, DamageCase>> {};

TEST_P(Damaged, Reports) {
    const std::string machine = std::get<0>(GetParam());
    const DamageCase& c       = std::get<1>(GetParam());
    Bytes bytes               = read_file(fixture(machine, "good"));
    c.damage(bytes);
    // Machine and case are part of the name, so that tests running at the same time do not write
    // over each other's file.
    std::string path = testing::TempDir() + "pe_damaged_" + machine + "_" + c.name + ".dll";
    {
        // The inner block closes the stream, which writes out its last bytes, before the program
        // opens the same file.
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<std::string> args = {path};
    args.insert(args.end(), kAllChecks.begin(), kAllChecks.end());
    Result r = run(args);
    // EXPECT and not ASSERT from here on, so that the file is removed when a comparison fails too.
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << "stderr:\n" << r.err;
    std::remove(path.c_str());
}

// The export rows write to fields of the export directory: 24 is the number of names, 36 the RVA
// of the name ordinals, of which the first becomes 5 while the fixture has two exported addresses.
// machine_swapped takes the low 16 bits of the word as the machine and writes the other one, so
// that machine and magic no longer agree; that file still parses and fails a check, hence status 1
// where the other rows have 2.
const DamageCase kDamageCases[] = {
    {"empty", [](Bytes& b) { b.clear(); }, 2, "truncated file: DOS header"},
    {"short_dos_header", [](Bytes& b) { b.resize(32); }, 2, "truncated file: DOS header"},
    {"no_mz", [](Bytes& b) { b[0] = 'X'; }, 2, "not a PE file: no MZ signature"},
    {"pe_offset_beyond_end", [](Bytes& b) { put32(b, 0x3c, 0x7ffffff0); }, 2, "truncated file: PE signature"},
    {"no_pe_signature", [](Bytes& b) { b[get32(b, 0x3c)] = 'X'; }, 2, "not a PE file: no PE signature"},
    {"machine_swapped",
     [](Bytes& b) { put16(b, coff_header(b), get32(b, coff_header(b)) % 0x10000 == 0x14c ? 0x8664 : 0x14c); },
     1, " optional header is neither i686 (0x14c, PE32) nor x86-64 (0x8664, PE32+)\n"},
    {"unknown_magic", [](Bytes& b) { put16(b, optional_header(b), 0x999); }, 2,
     "unknown optional header magic 0x999"},
    {"too_many_sections", [](Bytes& b) { put16(b, coff_header(b) + 2, 0xffff); }, 2,
     "truncated file: section table"},
    {"cut_in_half", [](Bytes& b) { b.resize(b.size() / 2); }, 2, "truncated file: raw data of section"},
    {"export_directory_nowhere", [](Bytes& b) { put32(b, data_directories(b), 0x7fff0000); }, 2,
     "export directory: RVA 0x7fff0000 is in no section"},
    {"export_name_count_huge", [](Bytes& b) { put32(b, export_directory(b) + 24, 0x7fffffff); }, 2,
     "export directory: implausible table sizes"},
    {"export_ordinal_out_of_range",
     [](Bytes& b) { put16(b, file_offset(b, get32(b, export_directory(b) + 36)), 5); }, 2,
     "refers to address 5 of 2"},
    {"version_signature",
     [](Bytes& b) {
         // No offset is worked out for this one: the signature's bytes are searched for in file
         // order, and the first byte of the first match is zeroed.
         const uint8_t sig[] = {0xbd, 0x04, 0xef, 0xfe};
         auto at             = std::search(b.begin(), b.end(), std::begin(sig), std::end(sig));
         // ASSERT returns from this lambda alone, which keeps the end of the buffer from being
         // written to; the test then runs on with undamaged bytes, already marked as failed.
         ASSERT_NE(at, b.end());
         *at = 0;
     },
     2, "bad fixed file information signature"},
};

INSTANTIATE_TEST_SUITE_P(GoodFixture, Damaged,
                         testing::Combine(testing::ValuesIn(kMachines), testing::ValuesIn(kDamageCases)),
                         machine_case_name<DamageCase>);

// The parser on every prefix of the headers and on randomly damaged copies:
// each must parse or throw PeError. Every copy is a buffer of its exact size,
// so that a read past the end shows up under AddressSanitizer.
void parse_or_reject(const Bytes& bytes) {
    Bytes copy(bytes);
    // The parsed image is thrown away. An exception of another type passes through and fails the
    // test.
    try {
        pecheck::parse_pe(copy.data(), copy.size());
    } catch (const pecheck::PeError&) {
    }
}

class Parser : public testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Machines, Parser, testing::ValuesIn(kMachines),
                         [](const testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

TEST_P(Parser, SurvivesTruncation) {
    AVISTACK_NEEDS_ADDRESS_SANITIZER();
    Bytes good = read_file(fixture(GetParam(), "good"));
    // Steps of one byte up to 4096, then of 509: 4095, 4096, 4605. A step just short of 512 moves
    // each cut by three bytes against 512-byte boundaries, so the cuts do not all fall at the same
    // place in a block. The full length is not among them.
    for (size_t size = 0; size < good.size(); size += size < 4096 ? 1 : 509)
        parse_or_reject(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size)));
}

TEST_P(Parser, SurvivesDamage) {
    AVISTACK_NEEDS_ADDRESS_SANITIZER();
    Bytes good = read_file(fixture(GetParam(), "good"));
    std::mt19937 random(20240601);
    // Most damage in the headers and tables at the start, some anywhere.
    std::uniform_int_distribution<size_t> head(0, 1023), anywhere(0, good.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < 3000; ++i) {
        Bytes copy = good;
        // The second and fourth of the four bytes fall in the first 1024, the others anywhere, the
        // start included. The fixture must be at least 1024 bytes long, as the index is not
        // checked.
        for (int n = 0; n < 4; ++n)
            copy[(n % 2 ? head : anywhere)(random)] = static_cast<uint8_t>(byte(random));
        parse_or_reject(copy);
    }
}

struct VersionCase {
    const char* text;
    bool valid;
    // Left at zero for a refused text, where they are not compared.
    uint16_t parts[4];
};

TEST(VersionArgument, Parses) {
    // 65535 is the most a 16-bit part holds, so 65536 is refused. The last row spells the value 1
    // with seven digits and is refused as well, so a small value alone does not make a part valid.
    const VersionCase cases[] = {
        {"1.0.0.0", true, {1, 0, 0, 0}},
        {"65535.2.3.40", true, {65535, 2, 3, 40}},
        {"1.0.0", false, {}},
        {"1.0.0.0.0", false, {}},
        {"1..0.0", false, {}},
        {"65536.0.0.0", false, {}},
        {"1.0.0.x", false, {}},
        {"", false, {}},
        {"-1.0.0.0", false, {}},
        {"0000001.0.0.0", false, {}},
    };
    for (const VersionCase& c : cases) {
        auto v = pecheck::parse_version(c.text);
        EXPECT_EQ(v.has_value(), c.valid) << c.text;
        // Both conditions are needed: v must hold a value before it is read, and a text that
        // should be refused has no parts to compare. A wrong acceptance is already reported above.
        if (v && c.valid) {
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(v->part[i], c.parts[i]) << c.text;
        }
    }
}

} // namespace
