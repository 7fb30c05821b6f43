# Quick start: `make demo` renders the gauges into out/demo, `make serve` runs
# the panel bench in a browser, `make test` builds everything (native,
# Windows and ThreadSanitizer) and runs all tests. See README.md.
#
# The builds go through the CMake presets in CMakePresets.json:
#   native   debug build with AddressSanitizer and UBSan, runs the tests
#   release  optimised native build, runs the demo
#   mingw    the Windows DLL and host, cross-compiled for i686 (32-bit)
#   mingw64  the Windows DLL and host, cross-compiled for x86-64 (64-bit)
#   tsan     the panel bench's server tests under ThreadSanitizer

JOBS     ?= $(shell nproc)
# The Windows builds make test makes (a preset CMakePresets.json lacks is passed over).
WINDOWS_PRESETS ?= mingw mingw64
DEMO_DIR ?= out/demo
# make serve: the bench's port, and a panel configuration with the window to
# lay out (the sample panel; PANEL= places every gauge of the module once).
PORT   ?= 8118
PANEL  ?= docs/sample-panel.cfg
WINDOW ?= 0
# GAUGES=DIR: every module the window names, looked up in DIR, instead of MODULE.
GAUGES ?=
DEMO_SIM    = build/release/sim/avistack-sim
DEMO_MODULE = build/release/module/libavistack.so

# $(call preset,NAME): configure and build one preset.
preset = cmake --preset $(1) && cmake --build --preset $(1)

.PHONY: all deps build release windows test tsan demo serve package docs-pictures format format-check clean benchmarks soak fuzz

all: build

# Installs missing Debian packages (as root), or says how.
deps:
	tools/ensure-deps.sh

build: deps
	$(call preset,native)

release: deps
	$(call preset,release)

windows: deps
	$(call preset,mingw)
	$(call preset,mingw64)

# Every build and check (tools/test.sh): the Windows builds, then the native
# build and its tests, which check the DLL and run its host under Wine; beside
# them the bench's server tests under ThreadSanitizer and the short fuzz pass.
# It ends with a table of the wall time of each step.
test: deps
	JOBS=$(JOBS) WINDOWS_PRESETS="$(WINDOWS_PRESETS)" tools/test.sh

# The panel bench's server tests alone, built with ThreadSanitizer (tsan
# preset, build/tsan), to find races between the host's thread and the
# server's workers.
tsan: deps
	$(call preset,tsan)
	ctest --preset tsan -j $(JOBS)

# Only the host and the module: the demo needs no tests.
demo: deps
	cmake --preset release
	cmake --build --preset release --target avistack-sim avistack
	$(DEMO_SIM) --module $(DEMO_MODULE) demo $(DEMO_DIR)

# The panel bench on the release build, at http://127.0.0.1:$(PORT)/ until
# Ctrl-C. A rebuild of the module while it runs (cmake --build --preset
# release) is loaded without a restart. MODULE=build/mingw/module/avistack.dll
# runs the 32-bit Windows DLL instead, in the Windows host under Wine (the
# mingw build is made first; cmake --build --preset mingw rebuilds it while it
# runs); MODULE=build/mingw64/module/avistack.dll the 64-bit one (mingw64).
MODULE ?= $(DEMO_MODULE)
serve: deps
	cmake --preset release
	cmake --build --preset release --target avistack-sim avistack
	$(if $(filter %.dll,$(MODULE)),$(call preset,$(if $(findstring mingw64/,$(MODULE)),mingw64,mingw)))
	$(DEMO_SIM) $(if $(GAUGES),--gauges $(GAUGES),--module $(MODULE)) $(if $(PANEL),--panel $(PANEL) --window $(WINDOW)) serve --port $(PORT)

# The release archive: the 32-bit and 64-bit DLLs, a panel snippet, the
# install page, the gauge pages and the Windows preview tools with their
# fonts (tools/package.sh), from both Windows builds.
package: deps
	$(call preset,mingw)
	$(call preset,mingw64)
	tools/package.sh

# Redraws the documentation's pictures after a deliberate change to the
# artwork or the renderer; the docs.pictures test compares against them.
docs-pictures: deps
	cmake --preset release
	cmake --build --preset release --target avistack-sim avistack
	bash tests/docs/pictures.sh update $(DEMO_SIM) $(DEMO_MODULE) docs/gauges/pictures

# Benchmarks in the release preset, their table against the targets, and
# instructions per panel update under callgrind. See docs/performance.md.
benchmarks: deps
	tools/benchmarks.sh

# Ten million random updates of every gauge, natively (ASan and UBSan) and
# under Wine against both DLLs (i686 and x86-64), with their trace digests compared.
# SOAK_UPDATES and SOAK_SEED change the run.
soak: deps
	tools/soak.sh

# libFuzzer with ASan and UBSan over the module and the host (fuzz preset,
# clang) for FUZZ_SECONDS (default 300), seeded from tests/scenarios.
fuzz: deps
	tools/fuzz.sh

# C and C++, JavaScript, CMake and shell in the project's style (tools/format.sh;
# prettier comes from npm, pinned in tools/format).
format: deps
	tools/format.sh fix

format-check: deps
	tools/format.sh check

clean:
	rm -rf build out
