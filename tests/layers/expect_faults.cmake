# Runs the layer check on the fixture tree beside this file, a small house
# whose includes are all sound, and asserts that it passes; then plants each
# fault below alone into a fresh copy of it and asserts that the check fails,
# naming that fault and nothing else:
#   cmake -DCHECK=<check_layers.cmake> -DWORK=<scratch folder> -P expect_faults.cmake
cmake_minimum_required(VERSION 3.20)

# The check on ROOT: sets rc and out in the caller.
function(run_check root)
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${root} -P ${CHECK}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(rc ${result} PARENT_SCOPE)
  set(out "${output}" PARENT_SCOPE)
endfunction()

run_check(${CMAKE_CURRENT_LIST_DIR}/sound)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the check failed the sound tree:\n${out}")
endif()

# Each case: the file the fault is planted in | the line added | what the
# check must say.
set(cases
  "src/pitch/knob.h|#include \"panel/layout.h\"|upward include: src/pitch/knob.h -> panel/layout.h"
  "src/cue/cue.cpp|#include \"pitch/knob.h\"|sideways include: src/cue/cue.cpp -> pitch/knob.h"
  "src/newmod/thing.h|#include \"platform/platform.h\"|no floor for src/newmod/ (src/newmod/thing.h)"
  "newlib/thing.cpp|#include \"audiofile/audio_file.h\"|no floor for newlib/ (newlib/thing.cpp)"
  "audiofile/audio_file.h|#include \"analysis/tempo.h\"|upward include: audiofile/audio_file.h -> analysis/tempo.h"
  "src/panel/layout.h|#include \"wire.h\"|upward include: src/panel/layout.h -> wire.h"
  "companion/session.cpp|#include \"win32/window.h\"|upward include: companion/session.cpp -> win32/window.h"
  "companion/session.cpp|#include \"measure.h\"|product includes a tool or a test: companion/session.cpp -> measure.h (tools/measure/measure.h)"
  "analysis/tempo.h|#include \"tools/measure/measure.h\"|product includes a tool or a test: analysis/tempo.h -> tools/measure/measure.h"
  "src/panel/layout.h|#include \"tests/support/fake.h\"|product includes a tool or a test: src/panel/layout.h -> tests/support/fake.h"
  "companion/session.cpp|#include <windows.h>|Windows header in the portable core: companion/session.cpp -> windows.h"
  "companion/wire.h|#include <ShlObj.h>|Windows header in the portable core: companion/wire.h -> ShlObj.h"
  "companion/view/deck_view.cpp|#include <windows.h>|Windows header in the portable core: companion/view/deck_view.cpp -> windows.h"
  "src/panel/layout.h|#include <windows.h>|Windows header in the portable core: src/panel/layout.h -> windows.h")

set(tree ${WORK}/tree)
foreach(case ${cases})
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 file)
  list(GET case 1 line)
  list(GET case 2 expected)
  file(REMOVE_RECURSE ${tree})
  file(COPY ${CMAKE_CURRENT_LIST_DIR}/sound/ DESTINATION ${tree})
  file(APPEND ${tree}/${file} "${line}\n")
  run_check(${tree})
  if(rc EQUAL 0)
    message(FATAL_ERROR "the check passed ${file} with ${line}:\n${out}")
  endif()
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not reported: ${expected}\n${out}")
  endif()
  string(FIND "${out}" "check_layers: 1 fault(s)" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "more than the planted fault reported for ${file} + ${line}:\n${out}")
  endif()
  message("caught: ${expected}")
endforeach()
file(REMOVE_RECURSE ${tree})
