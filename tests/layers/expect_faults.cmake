# Runs the layer check on the fixture tree beside this file and asserts that
# it fails, naming each planted fault and none of the sound includes:
#   cmake -DCHECK=<check_layers.cmake> -P expect_faults.cmake
cmake_minimum_required(VERSION 3.20)
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_CURRENT_LIST_DIR}/faulty -P ${CHECK}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
message("${out}")
if(rc EQUAL 0)
  message(FATAL_ERROR "the check passed a tree with upward includes")
endif()
foreach(expected
    "upward include: src/pitch/knob.h -> panel/layout.h"
    "sideways include: src/cue/cue.cpp -> pitch/knob.h"
    "no floor for src/newmod/ \\(src/newmod/thing.h\\)"
    "check_layers: 3 fault\\(s\\)")
  if(NOT out MATCHES "${expected}")
    message(FATAL_ERROR "not reported: ${expected}")
  endif()
endforeach()
foreach(sound "src/panel/layout.h ->" "cue.cpp -> link/messages.h")
  string(FIND "${out}" "${sound}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "a sound include reported: ${sound}")
  endif()
endforeach()
