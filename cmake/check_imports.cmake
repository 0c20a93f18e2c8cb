# Reads a Windows binary's tables with objdump (cmake -P):
#   -DFILE=<dll or exe> -DOBJDUMP=<objdump>
#   -DALLOW=<comma-separated DLL names>  the only DLLs it may import: Windows'
#       own, so that it runs from any folder with nothing beside it
#   -DEXPORT=<name>  (optional) it must export exactly this one name,
#       undecorated
execute_process(COMMAND ${OBJDUMP} -p ${FILE} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${FILE}")
endif()

if(EXPORT)
  # The name table follows its heading, one "\t[   0] name" line per export.
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(\t\\[[^\n]*\n)*" table "${dump}")
  string(REGEX MATCHALL "\t\\[ *[0-9]+\\] [^\n]+" exports "${table}")
  list(LENGTH exports count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one export, found ${count}: ${exports}")
  endif()
  if(NOT exports MATCHES "\\] ${EXPORT}$")
    message(FATAL_ERROR "the export is not ${EXPORT}: ${exports}")
  endif()
endif()

string(REPLACE "," ";" allowed "${ALLOW}")
string(TOUPPER "${allowed}" allowed)
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
if(NOT imports)
  message(FATAL_ERROR "no import table found in ${FILE}")
endif()
foreach(line ${imports})
  string(REPLACE "DLL Name: " "" name "${line}")
  string(STRIP "${name}" name)
  string(TOUPPER "${name}" upper)
  list(FIND allowed "${upper}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${FILE} imports a DLL that is not the system's: ${name}")
  endif()
  message(STATUS "imports ${name}")
endforeach()
