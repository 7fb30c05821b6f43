// avistack_alloc_probe MODULE.dll: the allocation test's workload against the
// DLL. The probe points the DLL's import slots for the allocation functions
// of the C runtime and of Windows at counting wrappers, runs the workload,
// and prints what each was called for. Exit status 0: nothing allocated; 1:
// something was; 2: usage or load error. Before that it proves on its own
// import slots that a patched slot counts.
#include "sim/host/function_table.h"
#include "sim/host/module_loader.h"
#include "tests/alloc/alloc_driver.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum Hook {
    kMalloc,
    kCalloc,
    kRealloc,
    kStrdup,
    kHeapAlloc,
    kHeapReAlloc,
    kLocalAlloc,
    kGlobalAlloc,
    kVirtualAlloc,
    kHooks
};

const char* const kHookNames[kHooks] = {"malloc",     "calloc",      "realloc",
                                        "_strdup",    "HeapAlloc",   "HeapReAlloc",
                                        "LocalAlloc", "GlobalAlloc", "VirtualAlloc"};

// The slots patched, with what they held, so that they can be put back.
struct Patched {
    void** slot    = nullptr;
    void* previous = nullptr;
};
constexpr int kMaxPatched = 64;
Patched g_patched[kMaxPatched];
int g_patched_count = 0;

// Volatile: the compiler takes malloc for a call that reads no globals, and
// would otherwise move the switch across it.
volatile bool g_counting = false;
long g_calls[kHooks]     = {};
void* g_original[kHooks] = {};

void count(Hook h) {
    if (g_counting) ++g_calls[h];
}

template <class F> F original(Hook h) {
    return reinterpret_cast<F>(g_original[h]);
}

void* __cdecl hook_malloc(size_t n) {
    count(kMalloc);
    return original<void*(__cdecl*)(size_t)>(kMalloc)(n);
}
void* __cdecl hook_calloc(size_t n, size_t size) {
    count(kCalloc);
    return original<void*(__cdecl*)(size_t, size_t)>(kCalloc)(n, size);
}
void* __cdecl hook_realloc(void* p, size_t n) {
    count(kRealloc);
    return original<void*(__cdecl*)(void*, size_t)>(kRealloc)(p, n);
}
char* __cdecl hook_strdup(const char* s) {
    count(kStrdup);
    return original<char*(__cdecl*)(const char*)>(kStrdup)(s);
}
LPVOID WINAPI hook_heap_alloc(HANDLE heap, DWORD flags, SIZE_T n) {
    count(kHeapAlloc);
    return original<LPVOID(WINAPI*)(HANDLE, DWORD, SIZE_T)>(kHeapAlloc)(heap, flags, n);
}
LPVOID WINAPI hook_heap_realloc(HANDLE heap, DWORD flags, LPVOID p, SIZE_T n) {
    count(kHeapReAlloc);
    return original<LPVOID(WINAPI*)(HANDLE, DWORD, LPVOID, SIZE_T)>(kHeapReAlloc)(heap, flags, p, n);
}
HLOCAL WINAPI hook_local_alloc(UINT flags, SIZE_T n) {
    count(kLocalAlloc);
    return original<HLOCAL(WINAPI*)(UINT, SIZE_T)>(kLocalAlloc)(flags, n);
}
HGLOBAL WINAPI hook_global_alloc(UINT flags, SIZE_T n) {
    count(kGlobalAlloc);
    return original<HGLOBAL(WINAPI*)(UINT, SIZE_T)>(kGlobalAlloc)(flags, n);
}
LPVOID WINAPI hook_virtual_alloc(LPVOID at, SIZE_T n, DWORD type, DWORD protect) {
    count(kVirtualAlloc);
    return original<LPVOID(WINAPI*)(LPVOID, SIZE_T, DWORD, DWORD)>(kVirtualAlloc)(at, n, type, protect);
}

void* const kHookFunctions[kHooks] = {
    reinterpret_cast<void*>(hook_malloc),        reinterpret_cast<void*>(hook_calloc),
    reinterpret_cast<void*>(hook_realloc),       reinterpret_cast<void*>(hook_strdup),
    reinterpret_cast<void*>(hook_heap_alloc),    reinterpret_cast<void*>(hook_heap_realloc),
    reinterpret_cast<void*>(hook_local_alloc),   reinterpret_cast<void*>(hook_global_alloc),
    reinterpret_cast<void*>(hook_virtual_alloc),
};

int hook_of(const char* name) {
    for (int h = 0; h < kHooks; ++h)
        if (std::strcmp(name, kHookNames[h]) == 0) return h;
    return -1;
}

bool write_slot(void** slot, void* value) {
    DWORD old = 0;
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old)) return false;
    *slot = value;
    VirtualProtect(slot, sizeof *slot, old, &old);
    return true;
}

// Puts back every slot patched so far.
void restore_imports() {
    while (g_patched_count > 0) {
        const Patched& p = g_patched[--g_patched_count];
        write_slot(p.slot, p.previous);
    }
}

// Points every import slot of the image whose function is hooked at its
// wrapper, keeping the first original seen; returns the slots patched, or -1
// when the image's import table cannot be read.
int patch_imports(HMODULE image) {
    auto* base = reinterpret_cast<BYTE*>(image);
    auto* dos  = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return -1;
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE) return -1;
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0) return 0;
    int patched = 0;
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name != 0; ++d) {
        if (d->OriginalFirstThunk == 0) continue; // no names to match against
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto* by_name = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            int h         = hook_of(reinterpret_cast<const char*>(by_name->Name));
            if (h < 0) continue;
            void** slot = reinterpret_cast<void**>(&slots->u1.Function);
            if (*slot == kHookFunctions[h]) continue;
            if (g_patched_count == kMaxPatched) return -1;
            if (g_original[h] == nullptr) g_original[h] = *slot;
            g_patched[g_patched_count++] = {slot, *slot};
            if (!write_slot(slot, kHookFunctions[h])) return -1;
            ++patched;
        }
    }
    return patched;
}

long total_calls() {
    long n = 0;
    for (long c : g_calls)
        n += c;
    return n;
}

// The probe's own malloc slot, patched, must count a call made through it.
bool hooks_count() {
    if (patch_imports(GetModuleHandleA(nullptr)) <= 0 || g_original[kMalloc] == nullptr) return false;
    g_counting       = true;
    void* volatile p = std::malloc(16);
    g_counting       = false;
    std::free(p);
    restore_imports();
    bool seen = g_calls[kMalloc] >= 1;
    std::memset(g_calls, 0, sizeof g_calls);
    return seen;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: avistack_alloc_probe MODULE.dll\n");
        return 2;
    }
    if (!hooks_count()) {
        std::fprintf(stderr, "avistack_alloc_probe: a patched import slot did not count a call\n");
        return 2;
    }
    std::string error;
    std::unique_ptr<sim::Module> module = sim::Module::open(argv[1], error);
    if (!module) {
        std::fprintf(stderr, "avistack_alloc_probe: %s\n", error.c_str());
        return 2;
    }
    int slots = patch_imports(static_cast<HMODULE>(module->resource_handle()));
    if (slots < 0) {
        std::fprintf(stderr, "avistack_alloc_probe: cannot read the import table of %s\n", argv[1]);
        return 2;
    }
    sim::FunctionTableLease lease(*module, alloc_test::panels());
    g_counting = true;
    alloc_test::run_all_gauges(module->linkage()->gauge_header_ptr);
    g_counting = false;
    std::printf("%s: %d allocation imports counted over %u held values and %u words\n", argv[1], slots,
                alloc_test::value_count(), alloc_test::word_count());
    for (int h = 0; h < kHooks; ++h)
        if (g_calls[h] != 0) std::printf("  %s called %ld times\n", kHookNames[h], g_calls[h]);
    std::printf("%ld allocations\n", total_calls());
    return total_calls() == 0 ? 0 : 1;
}
