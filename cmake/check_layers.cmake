# The rule of the arrows: every #include from one folder under src/ into
# another runs down the floors below. A folder may include its own files and
# those of any lower floor, never one on its own floor or above; a folder
# with no floor fails the check until it is given one here. Run as
#   cmake -DROOT=<project root> -P check_layers.cmake
# It prints each offending include and fails when there is any.
cmake_minimum_required(VERSION 3.20)

# Floor of each folder under src/, bottom first.
set(floor_platform 1)   # the operating system's few services
set(floor_redraw 2)     # named areas to redraw: no rectangles, no window
set(floor_host 2)       # the host's interface: records, message numbers, commands
set(floor_audio 2)      # the resampler and the onset gate
set(floor_pitch 3)      # the pitch state and the slider's scale
set(floor_cue 3)        # cue points, cue actions, their threads
set(floor_tempo 4)      # the tap counters and the match
set(floor_link 5)       # the companion link
set(floor_panel 6)      # the panel: layout, painting, input, window
set(floor_plugin 7)     # the entry point: export, records, Init and Quit

# The one arrow kept against the floors: the cue tells the notify window
# with the link's message number, a header of protocol numbers and no code.
set(allowed "cue -> link/messages.h")

if(NOT ROOT)
  message(FATAL_ERROR "check_layers: give -DROOT=<project root>")
endif()
file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/src/*.h ${ROOT}/src/*.cpp)
list(SORT sources)
set(faults 0)
foreach(source ${sources})
  string(REGEX REPLACE "^src/([^/]+)/.*" "\\1" from "${source}")
  if(NOT DEFINED floor_${from})
    message("no floor for src/${from}/ (${source}): give it one in check_layers.cmake")
    math(EXPR faults "${faults} + 1")
    continue()
  endif()
  file(STRINGS ${ROOT}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" target "${line}")
    if(NOT target MATCHES "/")
      continue()  # a file beside it
    endif()
    string(REGEX REPLACE "^([^/]+)/.*" "\\1" to "${target}")
    if(to STREQUAL from)
      continue()
    endif()
    if("${from} -> ${target}" IN_LIST allowed)
      continue()
    endif()
    if(NOT DEFINED floor_${to})
      message("include of no known floor: ${source} -> ${target}")
      math(EXPR faults "${faults} + 1")
    elseif(NOT floor_${to} LESS floor_${from})
      if(floor_${to} EQUAL floor_${from})
        set(way "sideways")
      else()
        set(way "upward")
      endif()
      message("${way} include: ${source} -> ${target} "
              "(${from} is on floor ${floor_${from}}, ${to} on ${floor_${to}})")
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
endforeach()
if(faults GREATER 0)
  message(FATAL_ERROR "check_layers: ${faults} fault(s) against the floors")
endif()
list(LENGTH sources count)
message("check_layers: ${count} files, every include runs down")
