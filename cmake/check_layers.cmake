# The house map: every #include in a product runs down the floors below. A
# folder may include its own files and those of any lower floor, never one on
# its own floor or above. The tools and the tests stand on the top floor: they
# may include anything, and no product includes them. The portable cores never
# include a Windows header. A folder holding sources with no floor fails the
# check until it is given one here. Run as
#   cmake -DROOT=<project root> -P check_layers.cmake
# It prints each offending include and fails when there is any.
cmake_minimum_required(VERSION 3.20)

# Floor of each product folder, bottom first. A folder not named here stands
# on the floor of the nearest folder holding it that is (src/panel/resources
# is the panel's); src/ itself has none, so each new module needs its own.
set(floor_src/platform 1)       # the operating system's few services
set(floor_src/redraw 2)         # named areas to redraw: no rectangles, no window
set(floor_src/host 2)           # the host's interface: records, message numbers, commands
set(floor_src/audio 2)          # the resampler and the onset gate
set(floor_src/pitch 3)          # the pitch state and the slider's scale
set(floor_src/cue 3)            # cue points, cue actions, their threads
set(floor_src/tempo 4)          # the tap counters and the match
set(floor_src/link 5)           # the companion link
set(floor_src/panel 6)          # the panel: layout, painting, input, window
set(floor_src/plugin 7)         # the entry point: export, records, Init and Quit
set(floor_audiofile 8)          # the audio file reader and the WAV writer
set(floor_analysis 9)           # the tempo analysis, on the reader
set(floor_companion 10)         # Link's portable core and the seams it declares
set(floor_companion/win32 11)   # Link's Win32 shell: defines the seams, runs the window

# The one arrow kept against the floors: the cue tells the notify window
# with the link's message number, a header of protocol numbers and no code.
set(allowed "src/cue -> src/link/messages.h")

# The top floor: these folders, and every folder named tests/ or demo/ (a
# product's own tests, a demo that drives the products as a tool does).
set(top tools tests bench fuzz)
set(top_names tests demo)
# Not looked into: the build trees.
set(outside build)

# Where an include is looked for after the includer's own folder: the
# include folders the build gives the products, then the folders the tools'
# and tests' libraries export. One found nowhere in the tree is from outside
# (the system's, the toolchain's, a library's) and checked only by name.
set(roots src . companion)
set(exported tools/* tests/* */demo)

# The portable cores, which never include a Windows header: every folder of
# src/ but its Win32 shell, Link's core and the analyser. The reader is not
# one: its MP3 codec on Windows is the system's.
set(portable "^(src/.*|companion|analysis)$")
# The plug-in's Win32 shell by file name (Link's is its win32/ folder), and
# the Windows SDK's headers by name, in lower case.
set(shell_files "^src/.*_win32\\.[a-z]+$|^src/platform/win32\\.cpp$|^src/plugin/module\\.cpp$")
set(windows_headers "^(windows|win(def|base|user|gdi|nt|reg|error|sock|sock2|ver|nls|crypt|inet|http)\
|ws2tcpip|shellapi|shlobj|shlwapi|commctrl|commdlg|mmsystem|mmreg|msacm|objbase|ole2|oleauto\
|mfapi|mfidl|mfreadwrite|mferror|dwmapi|uxtheme|tchar)\\.h$")

if(NOT ROOT)
  message(FATAL_ERROR "check_layers: give -DROOT=<project root>")
endif()

# The floor folder of a file (relative to ROOT): "top", the nearest folder
# with a floor, or "" when it has none.
function(floor_folder path out)
  get_filename_component(dir "${path}" DIRECTORY)
  while(dir)
    get_filename_component(name "${dir}" NAME)
    if(dir IN_LIST top OR name IN_LIST top_names)
      set(${out} top PARENT_SCOPE)
      return()
    elseif(DEFINED floor_${dir})
      set(${out} ${dir} PARENT_SCOPE)
      return()
    endif()
    get_filename_component(dir "${dir}" DIRECTORY)
  endwhile()
  set(${out} "" PARENT_SCOPE)
endfunction()

# The file of the tree an include names (relative to ROOT), or "" for one
# from outside (the system's, the toolchain's, a library's).
function(resolve source target out)
  get_filename_component(dir "${source}" DIRECTORY)
  foreach(base ${dir} ${roots})
    cmake_path(SET candidate NORMALIZE "${base}/${target}")
    if(EXISTS ${ROOT}/${candidate} AND NOT IS_DIRECTORY ${ROOT}/${candidate})
      set(${out} ${candidate} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  foreach(base ${exported})
    file(GLOB found RELATIVE ${ROOT} ${ROOT}/${base}/${target})
    if(found)
      list(GET found 0 found)
      set(${out} ${found} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

set(sources "")
file(GLOB entries RELATIVE ${ROOT} ${ROOT}/*)
foreach(entry ${entries})
  if(IS_DIRECTORY ${ROOT}/${entry} AND NOT entry MATCHES "^\\."
     AND NOT entry IN_LIST top AND NOT entry IN_LIST outside)
    file(GLOB_RECURSE found RELATIVE ${ROOT}
         ${ROOT}/${entry}/*.h ${ROOT}/${entry}/*.c ${ROOT}/${entry}/*.cpp)
    list(APPEND sources ${found})
  endif()
endforeach()
list(SORT sources)

set(faults 0)
set(checked 0)
foreach(source ${sources})
  floor_folder(${source} from)
  if(from STREQUAL "top")
    continue()
  elseif(from STREQUAL "")
    string(REGEX MATCH "^(src/[^/]+|[^/]+)/" folder "${source}")
    message("no floor for ${folder} (${source}): give it one in check_layers.cmake")
    math(EXPR faults "${faults} + 1")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  file(STRINGS ${ROOT}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*" "\\1" target "${line}")
    resolve("${source}" "${target}" file)
    if(file STREQUAL "")
      string(TOLOWER "${target}" name)
      if(from MATCHES "${portable}" AND NOT source MATCHES "${shell_files}"
         AND name MATCHES "${windows_headers}")
        message("Windows header in the portable core: ${source} -> ${target}")
        math(EXPR faults "${faults} + 1")
      endif()
      continue()
    endif()
    floor_folder(${file} to)
    if(to STREQUAL "top")
      if(NOT file STREQUAL target)
        set(target "${target} (${file})")
      endif()
      message("product includes a tool or a test: ${source} -> ${target}")
      math(EXPR faults "${faults} + 1")
    elseif(to STREQUAL from OR to STREQUAL "" OR "${from} -> ${file}" IN_LIST allowed)
      continue()  # its own folder; a folder with no floor is named above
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
  message(FATAL_ERROR "check_layers: ${faults} fault(s) against the house map")
endif()
message("check_layers: ${checked} product files, every include runs down")
