// Module files as a careless user names them: every load, the CLI's and the
// bench's, refuses at once and with a message what is not a whole library
// file, and a bare name never reaches the system's library search.
#include "sim/host/module_copies.h"
#include "sim/host/module_file.h"
#include "sim/host/module_loader.h"

#include <gtest/gtest.h>

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Each test works in a folder named after itself and starts from good, the bytes of the real
// module, so a damaged file differs from a loadable one only in what the test changed.
class ModuleFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::path(::testing::TempDir()) /
              ("module_file_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A run killed before TearDown leaves its folder behind; clearing it first keeps old files
        // out of this run.
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ifstream in(AVISTACK_MODULE_PATH, std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // A module that could not be opened reads as zero bytes and stops here, since a fatal
        // failure in SetUp skips the test body. The floor also keeps the 64-byte cut and the
        // header patch below inside the vector.
        ASSERT_GT(good.size(), 4096u);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string write(const std::string& name, const std::vector<char>& bytes) {
        std::string path = (dir / name).string();
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before the path is returned.
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    fs::path dir;
    std::vector<char> good;
};

// Runs a load with a deadline: a load that blocks (opening a FIFO waits for a
// writer) is a failure, and the FIFO gets a writer so that the test ends.
std::string refusal(const std::function<bool(std::string&)>& load, const std::string& fifo = "") {
    // The async policy forces a thread of its own; a deferred load would run inside get() and the
    // deadline could not catch it. Capturing by reference holds because get() waits for the thread
    // before this function returns.
    auto result = std::async(std::launch::async, [&] {
        std::string error;
        // A load that succeeds yields the word "loaded", which contains none of the expected
        // messages, so the caller's search fails on it.
        return load(error) ? std::string("loaded") : error;
    });
    if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "the load blocked";
        // A non-blocking open for writing succeeds once a reader waits on the FIFO; it frees that
        // reader, and the close gives it end of file. Without it get() would wait forever.
        if (!fifo.empty()) ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
    }
    return result.get();
}

TEST_F(ModuleFileTest, WhatIsNotAWholeLibraryFileIsRefusedAtOnce) {
    const std::string fifo = (dir / "fifo.so").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = (dir / "huge.so").string();
    {
        std::ofstream(huge).put('x');
        fs::resize_file(huge, sim::kMaxModuleFileBytes + 1); // sparse: nothing is written
    }
    // An ELF64 header is exactly 64 bytes, so it is whole here while the tables it points to are
    // cut off.
    std::vector<char> elf_header_only(good.begin(), good.begin() + 64);
    std::vector<char> half(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    std::vector<char> other_machine = good;
    const std::uint16_t aarch64     = EM_AARCH64;
    // Just the two bytes of e_machine change; the rest stays a whole library, so the refusal has
    // to come from the machine check.
    std::memcpy(other_machine.data() + offsetof(Elf64_Ehdr, e_machine), &aarch64, sizeof aarch64);
    std::vector<char> dll = {'M', 'Z'};
    dll.resize(512);
    struct Case {
        const char* name;
        std::string path;
        const char* message;
        bool copied = false; // the bench copies it, for the host that can load it
    };
    const Case cases[] = {
        {"a FIFO", fifo, "it is a FIFO, not a library file"},
        {"a device", "/dev/zero", "it is a device, not a library file"},
        {"a folder", dir.string(), "it is a folder, not a library file"},
        {"too large", huge, "more than the 64 MiB a module file may have"},
        {"missing", (dir / "none.so").string(), "No such file"},
        {"cut after the ELF header", write("header.so", elf_header_only),
         "is shorter than its headers say (64 bytes)"},
        {"cut in half", write("half.so", half), "is shorter than its headers say"},
        {"empty", write("empty.so", {}), "cannot load module", true},
        {"not a library", write("text.so", {'h', 'e', 'l', 'l', 'o'}), "cannot load module", true},
        {"another machine's", write("arm.so", other_machine),
         "it is built for aarch64 (64-bit), and this host runs on x86-64 (64-bit)", true},
        {"a DLL", write("gauges.dll", dll), "run it under the Windows host, avistack-sim.exe", true},
    };
    sim::ModuleCopies copies;
    std::string error;
    ASSERT_TRUE(copies.open(error)) << error;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string cli =
            refusal([&](std::string& e) { return sim::Module::open(c.path, e) != nullptr; }, c.path);
        EXPECT_NE(cli.find(c.message), std::string::npos) << cli;
        EXPECT_NE(cli.find(c.path), std::string::npos) << "the message names the file: " << cli;
        std::string bench = refusal(
            [&](std::string& e) {
                std::string copy;
                sim::FileSignature signature;
                return copies.copy(c.path, c.path, copy, signature, e);
            },
            c.path);
        // For the rows marked copied the bench's answer is not compared; they still have to return
        // before the deadline.
        if (!c.copied) {
            EXPECT_NE(bench.find(c.message), std::string::npos) << bench;
        }
    }
    // The control: the same bytes, undamaged and written the same way, do load.
    EXPECT_TRUE(sim::Module::open(write("whole.so", good), error)) << error;
}

TEST_F(ModuleFileTest, ABareNameIsAFileInTheCurrentFolder) {
    const fs::path before = fs::current_path();
    // The current folder belongs to the whole process. The checks below are EXPECTs, which do not
    // return early, so the line that restores it is reached after a failed one too.
    fs::current_path(dir);
    std::string error;
    // A system library of that name exists; only a file here may load.
    EXPECT_FALSE(sim::Module::open("libz.so.1", error));
    EXPECT_NE(error.find("cannot load module libz.so.1"), std::string::npos) << error;
    write("libbare.so", good);
    // The dynamic loader searches the system's folders for a name without a slash; the added "./"
    // makes it a path. A name that has a slash already passes unchanged.
    EXPECT_EQ(sim::library_path("libbare.so"), "./libbare.so");
    EXPECT_EQ(sim::library_path("sub/libbare.so"), "sub/libbare.so");
    EXPECT_TRUE(sim::Module::open("libbare.so", error)) << error;
    fs::current_path(before);
}

} // namespace
