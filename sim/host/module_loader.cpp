/*
 * Opens a gauge module as a shared library, checks its two exported tables, and supplies its
 * bitmaps by identifier. Module::open runs the file checks, loads the library, looks the symbols
 * up and tests that they lie inside the module's image before it reads through them. Bitmaps are
 * decoded on first request and kept in a map that also holds the host's own pictures. They come
 * from the library's resources on Windows, and elsewhere from files that a resource script beside
 * the module lists. The table pointers lead into the library, which the Module's destructor
 * unloads, so they must not outlive it.
 */
#include "sim/host/module_loader.h"

#include "sim/files/program_folder.h"
#include "sim/files/resource_names.h"
#include "sim/files/whole_file.h"
#include "sim/host/module_file.h"

#include <filesystem>

#include <cstring>
#include <charconv>
#include <regex>
#include <sstream>
#include <vector>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace sim {

// Files of the native build's artwork; the largest bitmap is a few hundred kilobytes.
constexpr size_t kMaxBitmapFileBytes     = 64 * 1024 * 1024;
constexpr size_t kMaxResourceScriptBytes = 1024 * 1024;

// Both separators count. "build/libavistack.so" gives "build", a bare name gives ".", and
// "/libavistack.so" gives an empty string, to which callers add a slash to get the root folder.
static std::string folder_of(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

#if defined(_WIN32)
// LoadLibrary's commonest failures in words of our own, the rest as the
// system words them.
static std::string load_error_text(DWORD code) {
    struct Known {
        DWORD code;
        const char* text;
    };
    static const Known known[] = {
        {ERROR_FILE_NOT_FOUND, "no such file"},
        {ERROR_PATH_NOT_FOUND, "no such folder"},
        {ERROR_ACCESS_DENIED, "access is denied"},
        {ERROR_MOD_NOT_FOUND, "the library, or a library it needs, cannot be found"},
        {ERROR_PROC_NOT_FOUND,
         "a function the library imports is missing from the library that should export it"},
        {ERROR_DLL_INIT_FAILED, "the library's entry point refused to load"},
#if defined(_WIN64)
        {ERROR_BAD_EXE_FORMAT,
         "not a valid 64-bit Windows library (a damaged file, or one built for another machine)"},
#else
        {ERROR_BAD_EXE_FORMAT,
         "not a valid 32-bit Windows library (a damaged file, or one built for another machine)"},
#endif
        {ERROR_NOACCESS, "the library touched memory it may not (it crashed while loading)"},
    };
    // The table goes first; codes it lacks fall through to the system's own message.
    for (const Known& k : known)
        if (k.code == code) return k.text;
    char* text        = nullptr;
    // The system allocates the text, which is why LocalFree follows. Inserts are ignored because
    // no arguments are passed for the placeholders some messages contain.
    DWORD n           = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                           FORMAT_MESSAGE_IGNORE_INSERTS,
                                       nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string words = n > 0 && text != nullptr ? std::string(text, n) : "an unknown error";
    if (text != nullptr) LocalFree(text);
    // System messages end in a full stop and a line break, but open_library goes on with the error
    // number: "Access is denied.\r\n" is cut to "Access is denied".
    while (!words.empty() &&
           (words.back() == '\n' || words.back() == '\r' || words.back() == '.' || words.back() == ' '))
        words.pop_back();
    return words;
}

#if defined(_WIN64)
constexpr PeMachine kHostMachine = PeMachine::X86_64;
#else
constexpr PeMachine kHostMachine = PeMachine::I686;
#endif

// Why LoadLibrary refused the file: a library built for the other Windows
// machine is named as such, with the build whose host runs it.
static std::string load_error_text(const std::string& path, DWORD code) {
    // The file's header is read only for the one code that a library for another machine produces;
    // for the rest NotPe leads straight to the general wording.
    PeMachine machine = code == ERROR_BAD_EXE_FORMAT ? pe_machine(path) : PeMachine::NotPe;
    if ((machine == PeMachine::I686 || machine == PeMachine::X86_64) && machine != kHostMachine)
        return std::string("a Windows library for ") + pe_machine_name(machine) +
               ", and this host is built for " + pe_machine_name(kHostMachine) + " (the " +
               (machine == PeMachine::X86_64 ? "mingw64" : "mingw") + " build's avistack-sim.exe runs it)";
    return load_error_text(code);
}

static void* open_library(const std::string& path, std::string& error) {
    HMODULE h = LoadLibraryA(library_path(path).c_str());
    if (h == nullptr) {
        // Fetched before the message is put together, since later calls may overwrite the thread's
        // last error.
        DWORD code = GetLastError();
        error      = "cannot load module " + path + ": " + load_error_text(path, code) + " (error " +
                std::to_string(code) + ")";
    }
    return reinterpret_cast<void*>(h);
}
static void* find_symbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
static void close_library(void* handle) {
    FreeLibrary(static_cast<HMODULE>(handle));
}
#else
static void* open_library(const std::string& path, std::string& error) {
    // RTLD_NOW makes a function that cannot be resolved fail here with a message, not later at its
    // first call. RTLD_LOCAL keeps the module's symbols from serving libraries loaded after it.
    void* h = dlopen(library_path(path).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        // dlerror clears its state as it reports, so it is called once and the result kept.
        const char* why = dlerror();
        error           = "cannot load module " + path + ": " + (why ? why : "unknown error");
    }
    return h;
}
static void* find_symbol(void* handle, const char* name) {
    return dlsym(handle, name);
}
static void close_library(void* handle) {
    dlclose(handle);
}
#endif

std::unique_ptr<Module> Module::open(const std::string& path, std::string& error) {
    // Comes before the loader because loading already runs the library's initialisers.
    if (!check_module_file(path, error)) return nullptr;
    void* handle = open_library(path, error);
    if (handle == nullptr) return nullptr;
    std::unique_ptr<Module> m(new Module());
    // The Module owns the handle from here on, so each early return below unloads the library
    // through the destructor.
    m->handle_       = handle;
    m->path_         = path;
    m->linkage_      = static_cast<GAUGESLINKAGE*>(find_symbol(handle, "Linkage"));
    m->import_table_ = static_cast<GAUGESIMPORT*>(find_symbol(handle, "ImportTable"));
    // Both symbols are looked up first; when both are missing the message names Linkage.
    if (m->linkage_ == nullptr || m->import_table_ == nullptr) {
        error = "module " + path + " does not export " + (m->linkage_ == nullptr ? "Linkage" : "ImportTable");
        return nullptr;
    }
    if (!ModuleImage::of_library(handle, m->image_, error)) {
        error = "cannot load module " + path + ": " + error;
        return nullptr;
    }
    // The loader's look-up also searches the libraries the module depends on.
    if (!m->image_.holds(m->linkage_, sizeof(GAUGESLINKAGE), alignof(GAUGESLINKAGE))) {
        // The range is tested before any field of Linkage is read, which the comparison of
        // ModuleID further down relies on.
        error = "module " + path + ": Linkage does not lie in the module itself";
        return nullptr;
    }
    if (!m->image_.holds(m->import_table_, sizeof(GAUGESIMPORT), alignof(GAUGESIMPORT), true)) {
        error = "module " + path + ": ImportTable does not lie in the module's writable memory";
        return nullptr;
    }
    // The tables are checked only when both the identifier and the version match. A module with
    // others is still returned, with its tables unchecked, so a caller has to compare these two
    // fields before it follows the tables.
    if (m->linkage_->ModuleID == GAUGES_MODULE_ID && m->linkage_->ModuleVersion == GAUGES_MODULE_VERSION &&
        !check_module_tables(path, m->image_, m->linkage_, error))
        return nullptr;
#if !defined(_WIN32)
    // For "build/libavistack.so" this is "build/resources/avistack.rc".
    std::string script = folder_of(path) + "/resources/avistack.rc";
    // A script that fails does not stop the module from opening: the reason is kept, and
    // load_bitmap gives it when a bitmap is asked for. The map is cleared because the lines before
    // the faulty one have already been entered.
    if (!read_resource_script(script, m->bitmap_files_, m->resource_script_error_)) m->bitmap_files_.clear();
#endif
    return m;
}

Module::~Module() {
    if (handle_ != nullptr) close_library(handle_);
}

// The pointer stays good for the Module's lifetime, because a std::map does not move its elements
// when others are added and nothing here erases any. A failure is not remembered, so the next call
// tries again. bitmap_error_ has a meaning only after a null result, as success does not clear it.
const Bitmap* Module::bitmap(int id) {
    auto found = bitmaps_.find(id);
    if (found != bitmaps_.end()) return &found->second;
    Bitmap b;
    if (!load_bitmap(id, b)) return nullptr;
    return &bitmaps_.emplace(id, std::move(b)).first->second;
}

int Module::add_picture(Bitmap picture) {
    // The first picture gets 65536, one above the largest resource identifier, and the next 65537.
    int id = next_picture_id_++;
    bitmaps_.emplace(id, std::move(picture));
    return id;
}

#if defined(_WIN32)
bool Module::load_bitmap(int id, Bitmap& out) {
    HMODULE h  = static_cast<HMODULE>(handle_);
    HRSRC info = FindResourceA(h, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(2) /* RT_BITMAP */);
    if (info == nullptr) {
        bitmap_error_ = "bitmap " + std::to_string(id) + " is missing from " + path_;
        return false;
    }
    // The resource's bytes belong to the loaded library and are not freed here; decode_dib copies
    // what it needs.
    HGLOBAL data      = LoadResource(h, info);
    const void* bytes = data ? LockResource(data) : nullptr;
    DWORD size        = SizeofResource(h, info);
    if (bytes == nullptr || size == 0) {
        bitmap_error_ = "bitmap " + std::to_string(id) + " of " + path_ + " cannot be read";
        return false;
    }
    std::string why;
    if (!decode_dib(static_cast<const unsigned char*>(bytes), size, false, out, why)) {
        bitmap_error_ = "bitmap " + std::to_string(id) + " of " + path_ + ": " + why;
        return false;
    }
    return true;
}
#else
bool Module::load_bitmap(int id, Bitmap& out) {
    // Asked first, because the file map is empty after a failed script and the message below would
    // blame the wrong thing.
    if (!resource_script_error_.empty()) {
        bitmap_error_ = "bitmap " + std::to_string(id) + " cannot be found: " + resource_script_error_;
        return false;
    }
    auto file = bitmap_files_.find(id);
    if (file == bitmap_files_.end()) {
        bitmap_error_ = "bitmap " + std::to_string(id) + " is not in the module's resource script";
        return false;
    }
    std::string bytes, why;
    if (!read_whole_file(file->second, kMaxBitmapFileBytes, "bitmap file", bytes, why)) {
        bitmap_error_ = "bitmap " + std::to_string(id) + ": " + why;
        return false;
    }
    // An empty file gets a reason of its own and, through the test that follows, does not reach
    // the decoder.
    if (bytes.empty()) why = "the file is empty";
    if (bytes.empty() ||
        !decode_dib(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), true, out, why)) {
        bitmap_error_ = "bitmap " + std::to_string(id) + " (" + file->second + "): " + why;
        return false;
    }
    return true;
}
#endif

static uint32_t read_u32(const unsigned char* p) {
    // Each byte is widened before its shift; as an int, a top byte of 0x80 or more would be
    // shifted into the sign bit. The bytes 28 00 00 00 give 40.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
static uint16_t read_u16(const unsigned char* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// On failure out is left as it was and error says why. On success out holds three bytes a pixel,
// row after row without padding.
bool decode_dib(const unsigned char* data, size_t size, bool has_file_header, Bitmap& out,
                std::string& error) {
    std::vector<unsigned char> file;
    const unsigned char* bmp = data;
    size_t bmp_size          = size;
    if (!has_file_header) {
        // Resources hold the header and pixels only; give them the file header a reader expects.
        if (size < 40) {
            error = "truncated bitmap header";
            return false;
        }
        // The 40 bytes required above cover these reads, the last of which ends at byte 36.
        uint32_t header_size = read_u32(data);
        uint16_t bits        = read_u16(data + 14);
        uint32_t colours     = read_u32(data + 32);
        // A count of zero stands for a full palette at 8 bits a pixel or fewer: 4 bits give 16
        // colours, 8 bits 256. Deeper bitmaps keep zero.
        if (colours == 0 && bits <= 8) colours = 1u << bits;
        // Where the pixels begin: file header, information header, then four bytes a colour. An
        // 8-bit bitmap with a 40-byte header gives 14 + 40 + 1024 = 1078, a 24-bit one without a
        // palette 54.
        uint32_t offset = 14 + header_size + colours * 4;
        file.resize(14 + size);
        file[0] = 'B';
        file[1] = 'M';
        for (int i = 0; i < 4; ++i) {
            // Both numbers are stored low byte first, the file's size at byte 2 and the pixel
            // offset at byte 10: 1078 is written as 36 04 00 00.
            file[2 + i]  = static_cast<unsigned char>((file.size() >> (8 * i)) & 0xFF);
            file[10 + i] = static_cast<unsigned char>((offset >> (8 * i)) & 0xFF);
        }
        std::memcpy(file.data() + 14, data, size);
        bmp      = file.data();
        bmp_size = file.size();
    }
    // The decoder takes the length as an int, and this is the largest one.
    if (bmp_size > 0x7FFFFFFF) {
        error = "bitmap too large";
        return false;
    }
    int w = 0, h = 0, channels = 0;
    // The last argument asks for three channels whatever the file holds, so the copy below
    // multiplies by 3 and not by channels, which reports the file's own count.
    unsigned char* pixels = stbi_load_from_memory(bmp, static_cast<int>(bmp_size), &w, &h, &channels, 3);
    if (pixels == nullptr) {
        error = std::string("cannot decode: ") + stbi_failure_reason();
        return false;
    }
    out.width  = w;
    out.height = h;
    out.rgb.assign(pixels, pixels + size_t(w) * size_t(h) * 3);
    stbi_image_free(pixels);
    return true;
}

// Resource identifiers are 16-bit and never 0.
constexpr int kMinResourceId = 1;
constexpr int kMaxResourceId = 65535;

// The names the headers a script includes give, FILE relative to the script's folder.
static bool read_identifier_names(const std::string& script, const std::string& folder,
                                  std::map<std::string, std::string>& names, std::string& error) {
    // One header that cannot be read fails the whole script, with that header's error.
    for (const std::string& file : resource_script_headers(script)) {
        std::string header;
        if (!read_whole_file(folder + "/" + file, kMaxResourceScriptBytes, "resource header", header, error))
            return false;
        resource_header_names(header, names);
    }
    return true;
}

// Entries are added to files as the lines are read, so a false result may leave some behind;
// Module::open clears them.
bool read_resource_script(const std::string& path, std::map<int, std::string>& files, std::string& error) {
    std::string text;
    if (!read_whole_file(path, kMaxResourceScriptBytes, "resource script", text, error)) return false;
    std::string folder = folder_of(path);
    std::map<std::string, std::string> names;
    if (!read_identifier_names(text, folder, names, error)) return false;
    std::istringstream in(text);
    // Compiled once, on first use. The whole line has to match: IDB_PANEL BITMAP "panel.bmp" gives
    // IDB_PANEL and panel.bmp, while other lines, such as comments and other resource kinds, are
    // passed over without an error.
    static const std::regex bitmap_line(R"(^\s*(\w+)\s+BITMAP\s+"([^"]+)\"\s*$)");
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::smatch m;
        if (!std::regex_match(line, m, bitmap_line)) continue;
        const std::string where = path + ":" + std::to_string(number) + ": bitmap identifier ";
        std::string digits      = m[1].str();
        // A word the headers define is replaced by its number; one they do not define must consist
        // of digits.
        auto name               = names.find(digits);
        if (name != names.end()) {
            digits = name->second;
        } else if (digits.find_first_not_of("0123456789") != std::string::npos) {
            error = where + digits + " is neither a number nor a name its headers define";
            return false;
        }
        int id = 0;
        auto r = std::from_chars(digits.data(), digits.data() + digits.size(), id);
        // from_chars reports a number too large for an int through ec, so 99999999999 is refused
        // just as 0 and 65536 are.
        if (r.ec != std::errc() || id < kMinResourceId || id > kMaxResourceId) {
            error = where + digits + " is out of range (" + std::to_string(kMinResourceId) + " to " +
                    std::to_string(kMaxResourceId) + ")";
            return false;
        }
        // When two lines give the same identifier, the later one wins. The file is not opened
        // until its bitmap is asked for.
        files[id] = folder + "/" + m[2].str();
    }
    return true;
}

std::string default_module_path() {
#if defined(_WIN32)
    const char* file = "avistack.dll";
#else
    const char* file = "libavistack.so";
#endif
    std::filesystem::path folder = program_folder();
    // For a program in /b/bin this tries /b/bin first and then /b/module.
    for (const std::filesystem::path& candidate : {folder / file, folder.parent_path() / "module" / file})
        if (std::filesystem::exists(candidate)) return candidate.string();
    // With neither file there, the path beside the program is returned all the same, so that the
    // failed load has a file to name.
    return (folder / file).string();
}

} // namespace sim
