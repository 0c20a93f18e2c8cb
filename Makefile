# The project's commands. `make test` is what CI runs: it installs what is
# missing, builds the native and the Win32 trees and runs every test.
SHELL := /bin/bash
JOBS  ?= $(shell nproc)
NATIVE := build/native
WIN32  := build/win32
CMAKE_GEN := -G "Unix Makefiles"

.PHONY: all setup native win32 test test-native test-win32 test-dist bench artwork dist clean

all: native win32

setup:
	@bash scripts/setup.sh

native: setup
	@cmake -S . -B $(NATIVE) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(NATIVE) -j $(JOBS)

win32: setup
	@cmake -S . -B $(WIN32) $(CMAKE_GEN) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(WIN32) -j $(JOBS)

test-native: native
	@echo "== native unit tests"
	@cd $(NATIVE) && ctest --output-on-failure -j $(JOBS)

# One display for the whole Wine run (tests that open windows share it).
test-win32: win32
	@echo "== Win32 tests under Wine"
	@xvfb-run -a -s "-screen 0 1024x768x24" bash -c 'cd $(WIN32) && ctest --output-on-failure -j 4'

# The release package under Wine: the zip's contents, the installer and its
# uninstaller run silently against fake player folders (tests/dist/run.sh).
test-dist: win32
	@echo "== release package under Wine"
	@bash tests/dist/run.sh $(DIST_DLL)

test: test-native test-win32 test-dist

# The resampler's speed: our rows from the i686 build under Wine, then the
# native run beside libsamplerate and speexdsp, which prints the i686 rows
# next to its own and ends with the two headline ratios.
bench: native win32
	@echo "== i686 build under Wine: Veloriant rows"
	@set -o pipefail; scripts/wine-run.sh $(WIN32)/bench/resampler_timing.exe | tr -d '\r' | tee $(WIN32)/bench/i686_rows.txt
	@echo "== native: Veloriant, libsamplerate SRC_LINEAR, speexdsp q0"
	@$(NATIVE)/bench/resampler_bench --i686-rows=$(WIN32)/bench/i686_rows.txt

# Redraws the panel's skin and its resource script into src/panel/resources
# (committed, so the Win32 build needs no native step).
artwork:
	@cmake -S . -B $(NATIVE) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(NATIVE) --target artwork -j $(JOBS)
	@$(NATIVE)/tools/artwork/artwork src/panel/resources
	@convert src/panel/resources/panel.bmp -scale 300% -strip docs/artwork-preview.png

# The release, in dist/: the plug-in DLL, a zip for installing by hand and
# the installer (scripts/dist.sh); DIST_DLL=<path> packages another DLL.
DIST_DLL ?= $(WIN32)/src/plugin/dsp_veloriant.dll
dist: win32
	@bash scripts/dist.sh $(DIST_DLL) dist

clean:
	rm -rf build out dist
