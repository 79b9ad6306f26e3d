# Reads the version resource back out of a Windows program with windres and checks that it
# names the release: the numeric file and product versions, the version texts, the product
# name, a description and the copyright.
# cmake -DWINDRES=x86_64-w64-mingw32-windres -DPROGRAM=meshconv.exe -DVERSION=1.0.0 \
#       -P version_resource_check.cmake
cmake_minimum_required(VERSION 3.25)

foreach(var WINDRES PROGRAM VERSION)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()

execute_process(COMMAND ${WINDRES} -i ${PROGRAM} -O rc
  RESULT_VARIABLE status OUTPUT_VARIABLE rc ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${WINDRES} -i ${PROGRAM}: status ${status}\n${err}")
endif()

string(REPLACE "." ";" parts ${VERSION})
list(APPEND parts 0 0 0)
list(SUBLIST parts 0 4 parts)
list(JOIN parts ", " numbers)
set(expected
  " FILEVERSION ${numbers}\n"
  " PRODUCTVERSION ${numbers}\n"
  "VALUE \"FileVersion\", \"${VERSION}\"\n"
  "VALUE \"ProductVersion\", \"${VERSION}\"\n"
  "VALUE \"ProductName\", \"meshconv\"\n"
  "VALUE \"OriginalFilename\", \"meshconv.exe\"\n")
set(problems "")
foreach(text IN LISTS expected)
  string(FIND "${rc}" "${text}" at)
  if(at EQUAL -1)
    string(APPEND problems "\n  missing: ${text}")
  endif()
endforeach()
if(NOT rc MATCHES "VALUE \"FileDescription\", \"[^\"]+\"")
  string(APPEND problems "\n  no FileDescription")
endif()
if(NOT rc MATCHES "VALUE \"LegalCopyright\", \"Copyright [0-9]+ [^\"]+\"")
  string(APPEND problems "\n  no LegalCopyright")
endif()
if(problems)
  message(FATAL_ERROR "${PROGRAM}: the version resource does not name release ${VERSION}:${problems}\n"
    "windres read:\n${rc}")
endif()
message(STATUS "${PROGRAM}: version resource of meshconv ${VERSION}")
