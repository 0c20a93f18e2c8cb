# The project's commands. `make test` is what CI runs: it installs what is
# missing, builds the native and the Win32 trees and runs every test.
SHELL := /bin/bash
JOBS  ?= $(shell nproc)
NATIVE := build/native
WIN32  := build/win32
CMAKE_GEN := -G "Unix Makefiles"
ASAN   := build/asan
TSAN   := build/tsan
FUZZ   := build/fuzz
FUZZ_SECONDS ?= 60
VALIDATE_SECONDS ?= 300
VALIDATE_CYCLES ?= 1200

.PHONY: all setup native win32 test test-native test-win32 test-dist bench artwork dist demo clean \
        test-sanitize test-asan test-tsan fuzz validate bench-tempo sync-curves memory-long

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
	@bash tests/dist/run.sh $(DIST_DLL) $(DIST_LINK) $(DIST_BPM)

# The core under the sanitizers, natively: the unit tests, the audio file
# reader's tests and its format table, the tempo analyser's and veloriant-bpm's
# tests and the stress test
# with AddressSanitizer + UndefinedBehaviorSanitizer, the stress test of the
# shared words (playback thread against panel thread) with ThreadSanitizer.
# Each tree builds only the programs it runs.
test-asan: setup
	@echo "== unit, stress, audio file, tempo, companion core and veloriant-bpm tests under AddressSanitizer + UndefinedBehaviorSanitizer"
	@cmake -S . -B $(ASAN) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVELORIANT_SANITIZE=address,undefined >/dev/null
	@cmake --build $(ASAN) -j $(JOBS) --target unit_tests stress_tests audiofile_tests format_table_tests \
	  tempo_tests link_core_tests bpm_cli_tests
	@cd $(ASAN) && ctest --output-on-failure \
	  -R '^((unit|stress|audiofile|tempo|link_core|bpm_cli)_tests|audiofile_formats|format_table\..*)$$'

test-tsan: setup
	@echo "== stress test of the shared words, and the companion's analysis worker, under ThreadSanitizer"
	@cmake -S . -B $(TSAN) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVELORIANT_SANITIZE=thread >/dev/null
	@cmake --build $(TSAN) -j $(JOBS) --target stress_tests link_core_tests
	@cd $(TSAN) && ctest --output-on-failure -R '^(stress|link_core)_tests$$'

test-sanitize: test-asan test-tsan

test: test-native test-win32 test-dist test-sanitize

# The resampler and gate, then the audio file reader's WAV, MP3, Ogg, FLAC
# and Opus front ends, then the reader with the tempo analyser, each under
# libFuzzer (clang, with AddressSanitizer and
# UndefinedBehaviorSanitizer) for FUZZ_SECONDS. Seeds: fuzz/corpus for the
# engine, for the reader short files made by fuzz/make_seeds.sh (for the
# tempo target the same, behind a byte naming their format); new inputs
# go to $(FUZZ)/corpus[-NAME], a failing one to $(FUZZ)/findings. The full
# logs are $(FUZZ)/NAME.log.
FUZZ_READERS := wav mp3 ogg flac opus
fuzz: setup
	@cmake -S fuzz -B $(FUZZ) $(CMAKE_GEN) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(FUZZ) -j $(JOBS)
	@mkdir -p $(FUZZ)/corpus $(FUZZ)/findings
	@[ -d $(FUZZ)/seeds/opus ] || bash fuzz/make_seeds.sh $(FUZZ)/seeds
	@echo "== audio fuzz target for $(FUZZ_SECONDS) s"
	@$(FUZZ)/audio_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=60 -print_final_stats=1 \
	  -artifact_prefix=$(FUZZ)/findings/ $(FUZZ)/corpus fuzz/corpus >$(FUZZ)/fuzz.log 2>&1; \
	  rc=$$?; if [ $$rc -ne 0 ]; then tail -n 40 $(FUZZ)/fuzz.log; else tail -n 7 $(FUZZ)/fuzz.log; fi; exit $$rc
	@for t in $(FUZZ_READERS); do \
	  echo "== $$t reader fuzz target for $(FUZZ_SECONDS) s"; \
	  mkdir -p $(FUZZ)/corpus-$$t; \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/fuzz/lsan.supp \
	  $(FUZZ)/$${t}_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=30 -max_len=16384 -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ)/findings/$$t- $(FUZZ)/corpus-$$t $(FUZZ)/seeds/$$t >$(FUZZ)/$$t.log 2>&1; \
	  rc=$$?; if [ $$rc -ne 0 ]; then tail -n 40 $(FUZZ)/$$t.log; exit $$rc; else tail -n 7 $(FUZZ)/$$t.log; fi; \
	done
	@echo "== reader and tempo analyser fuzz target for $(FUZZ_SECONDS) s"
	@mkdir -p $(FUZZ)/corpus-tempo $(FUZZ)/seeds/tempo
	@for t in $(FUZZ_READERS); do i=$$(case $$t in wav) echo 0;; mp3) echo 1;; ogg) echo 2;; flac) echo 3;; opus) echo 4;; esac); \
	  for f in $(FUZZ)/seeds/$$t/*; do { printf "\\x0$$i"; cat "$$f"; } >$(FUZZ)/seeds/tempo/$$t-$$(basename "$$f"); done; done
	@LSAN_OPTIONS=suppressions=$(CURDIR)/fuzz/lsan.supp \
	  $(FUZZ)/tempo_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=60 -max_len=65536 -rss_limit_mb=2048 -print_final_stats=1 \
	  -artifact_prefix=$(FUZZ)/findings/tempo- $(FUZZ)/corpus-tempo $(FUZZ)/seeds/tempo >$(FUZZ)/tempo.log 2>&1; \
	  rc=$$?; if [ $$rc -ne 0 ]; then tail -n 40 $(FUZZ)/tempo.log; else tail -n 7 $(FUZZ)/tempo.log; fi; exit $$rc

# The analysis path's peak memory on long files (a 24-hour WAV, 15 four-hour
# ones at the default -j), natively and with the .exe under Wine; about 1 GB
# of files in a temporary folder while it runs (scripts/peak-memory-long.sh).
memory-long: native win32
	@echo "== peak memory of veloriant-bpm on long files"
	@xvfb-run -a bash scripts/peak-memory-long.sh $(NATIVE)/veloriant-bpm $(WIN32)/veloriant-bpm.exe

# The host-side validator's long run under Wine (tools/validate): blocks of
# every size and format, the panel's controls, VALIDATE_CYCLES Init/Quit
# cycles and link chatter for VALIDATE_SECONDS, then 10,000 link messages
# from another process; prints its figures. make test runs a short one.
validate: win32
	@echo "== validator under Wine: $(VALIDATE_SECONDS) s, $(VALIDATE_CYCLES) Init/Quit cycles, 10000 link messages"
	@set -o pipefail; xvfb-run -a -s "-screen 0 1024x768x24" scripts/wine-run.sh \
	  $(WIN32)/tools/validate/validate.exe $(WIN32)/tools/validate/plugin/dsp_veloriant.dll \
	  --seconds $(VALIDATE_SECONDS) --cycles $(VALIDATE_CYCLES) --link-messages 10000 \
	  --link-auto-cues 20 | tr -d '\r'

# Link's sync measured end to end under Wine (two stand-in players, Link,
# the phase from the players' clocks through the tracks' true grids): sync
# from 0.1, 0.25 and 0.45 beat, play in phase, and a lock while the master
# moves ±2 % in fine steps over 60 s; a PNG of phase against time for each
# case goes to docs/sync-*.png, the figures to build/sync-curves/run.txt.
sync-curves: win32
	@bash scripts/setup.sh curves
	@echo "== Link's sync curves under Wine (a few minutes)"
	@bash scripts/sync-curves.sh $(WIN32)

# The resampler's speed: our rows from the i686 build under Wine, then the
# native run beside libsamplerate and speexdsp, which prints the i686 rows
# next to its own and ends with the two headline ratios.
bench: native win32
	@echo "== i686 build under Wine: Veloriant rows"
	@set -o pipefail; scripts/wine-run.sh $(WIN32)/bench/resampler_timing.exe | tr -d '\r' | tee $(WIN32)/bench/i686_rows.txt
	@echo "== native: Veloriant, libsamplerate SRC_LINEAR, speexdsp q0"
	@$(NATIVE)/bench/resampler_bench --i686-rows=$(WIN32)/bench/i686_rows.txt

# The tempo benchmark: our analyser beside the packaged detectors (aubio,
# bpm-tools, SoundTouch, the Vamp fixed-tempo example, the Queen Mary
# tracker) over our own corpus, TEMPO_RUNS times, one file at a time, up to 4
# detectors at once each on a core of its own, then ours' -j scaling. Then
# the same over the foreign corpus, with the beat trackers' grids beside ours.
# The collected outputs go to $(TEMPO_OUT)/results.tsv and
# foreign-results.tsv, the tables (own, foreign fit, foreign held-out) to
# $(TEMPO_OUT)/table.txt and the screen; then how fast a file becomes a
# tempo (bench/tempo/formats_speed.sh: ours beside mpg123 on MP3s, and
# 5-minute FLAC and M4A files under Wine when the Windows tree is built)
# to $(TEMPO_OUT)/formats.txt.
TEMPO_CORPUS ?= build/tempo-corpus
# Another seed composes another corpus of the same recipe (a held-out set).
TEMPO_SEED   ?= 1
TEMPO_OUT    ?= build/bench-tempo
# Music nobody here wrote, with its beat truth from its own files
# (tools/tempo-corpus/foreign_corpus.py): scored as its fit and held-out
# halves, the fresh set, and the composed songs' two halves.
FOREIGN_CORPUS ?= build/foreign-corpus
TEMPO_RUNS   ?= 3
# Comma-separated detector names to run only those (e.g. ours,qm); all when empty.
TEMPO_DETECTORS ?=
# Another build of veloriant-bpm (e.g. main's) to run beside ours as "ours before".
TEMPO_BEFORE ?=
bench-tempo:
	@bash scripts/setup.sh bench
	@$(MAKE) --no-print-directory native
	@bash scripts/tempo-corpus.sh --if-missing --seed $(TEMPO_SEED) $(TEMPO_CORPUS)
	@mkdir -p $(TEMPO_OUT)
	@if [ ! -x $(NATIVE)/veloriant-bpm ]; then echo "bench-tempo: $(NATIVE)/veloriant-bpm is not built; the peers only"; fi
	@set -o pipefail; python3 bench/tempo/run_bench.py --corpus $(TEMPO_CORPUS) --runs $(TEMPO_RUNS) \
	  --ours "$$([ -x $(NATIVE)/veloriant-bpm ] && echo $(NATIVE)/veloriant-bpm)" \
	  --qm "$$([ -x $(NATIVE)/bench/tempo/qm_tempo ] && echo $(NATIVE)/bench/tempo/qm_tempo)" \
	  --ours-before "$(TEMPO_BEFORE)" --detectors "$(TEMPO_DETECTORS)" \
	  --out $(TEMPO_OUT)/results.tsv | tee $(TEMPO_OUT)/run.txt
	@python3 tools/tempo-corpus/foreign_corpus.py --if-missing --jobs 4 $(FOREIGN_CORPUS)
	@set -o pipefail; python3 bench/tempo/run_bench.py --corpus $(FOREIGN_CORPUS) --runs $(TEMPO_RUNS) \
	  --ours "$$([ -x $(NATIVE)/veloriant-bpm ] && echo $(NATIVE)/veloriant-bpm)" \
	  --qm "$$([ -x $(NATIVE)/bench/tempo/qm_tempo ] && echo $(NATIVE)/bench/tempo/qm_tempo)" \
	  --ours-before "$(TEMPO_BEFORE)" --detectors "$(TEMPO_DETECTORS)" --scale-jobs 1 \
	  --raw $(TEMPO_OUT)/foreign-raw \
	  --out $(TEMPO_OUT)/foreign-results.tsv | tee -a $(TEMPO_OUT)/run.txt
	@python3 bench/tempo/score.py $(TEMPO_CORPUS)/truth.tsv $(TEMPO_OUT)/results.tsv \
	  --title "own corpus" | tee $(TEMPO_OUT)/table.txt
	@for split in fit held-out fresh songs-fit songs-held-out; do \
	  python3 bench/tempo/score.py $(FOREIGN_CORPUS)/truth.tsv $(TEMPO_OUT)/foreign-results.tsv \
	    --split $$split --title "foreign corpus, $$split" --beats $(FOREIGN_CORPUS)/beats \
	    --raw $(TEMPO_OUT)/foreign-raw | tee -a $(TEMPO_OUT)/table.txt || exit 1; \
	done
	@set -o pipefail; for corpus in $(TEMPO_CORPUS) $(FOREIGN_CORPUS); do \
	  python3 bench/tempo/encodings.py $$corpus $(TEMPO_OUT) $(NATIVE)/veloriant-bpm || exit 1; \
	done | tee $(TEMPO_OUT)/encodings.txt
	@set -o pipefail; bash bench/tempo/formats_speed.sh $(TEMPO_CORPUS) $(TEMPO_OUT) $(NATIVE)/veloriant-bpm \
	  $(WIN32)/veloriant-bpm.exe $(TEMPO_RUNS) | tee $(TEMPO_OUT)/formats.txt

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
DIST_LINK ?= $(WIN32)/companion/veloriant-link.exe
DIST_BPM  ?= $(WIN32)/veloriant-bpm.exe
dist: win32
	@bash scripts/dist.sh $(DIST_DLL) dist $(DIST_LINK) $(DIST_BPM)

# The demo (scripts/demo.sh): plays a generated track, or TRACK=file (WAV, MP3, Ogg),
# through the plug-in in the stand-in player under Xvfb + Wine, drives the
# panel (auto-cue, Cue!, taps, the knob) with the companion beside it, and
# prints expected beside measured; leaves out/played.wav and out/panel.png.
demo: native win32
	@NATIVE=$(NATIVE) WIN32=$(WIN32) bash scripts/demo.sh "$(TRACK)" "$(TRACK2)"

clean:
	rm -rf build out dist
