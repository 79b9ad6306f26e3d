# Checks that no source under src/ includes a header from a folder above its own. Run with
#   cmake -DSOURCE_DIR=<the source tree's src folder> -P include_direction_check.cmake
# Folders of one level may not include each other either; a folder may include its own.
cmake_minimum_required(VERSION 3.25)

# Lowest first. A backend's private folder (platform/posix, platform/win32) counts as platform.
set(levels
  "platform"
  "record_io"
  "record_io/read|record_io/write"
  "runtime/end|runtime/env|runtime/traceback"
  "runtime/report"
  "runtime/units"
  "runtime/faults"
  "runtime"
  "convert")

function(level_of folder out)
  if(folder MATCHES "^platform(/|$)")
    set(folder platform)
  endif()
  set(index 0)
  foreach(level IN LISTS levels)
    string(REPLACE "|" ";" members "${level}")
    if(folder IN_LIST members)
      set(${out} ${index} PARENT_SCOPE)
      return()
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  set(${out} -1 PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
set(faults "")
set(checked 0)
foreach(source IN LISTS sources)
  get_filename_component(folder ${source} DIRECTORY)
  if(folder STREQUAL "")
    continue()  # main.cpp stands above every library
  endif()
  level_of(${folder} own)
  if(own EQUAL -1)
    list(APPEND faults "${source}: its folder has no level")
    continue()
  endif()
  if(folder MATCHES "^platform(/|$)")
    set(folder platform)
  endif()
  file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^#include \"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"(.*)/[^/]*\".*" "\\1" target "${line}")
    if(target STREQUAL line)
      continue()  # a header beside the file, no folder named
    endif()
    if(target MATCHES "^platform(/|$)")
      set(target platform)
    endif()
    level_of(${target} theirs)
    if(theirs EQUAL -1)
      continue()  # not a folder of src/
    endif()
    math(EXPR checked "${checked} + 1")
    if(theirs GREATER own OR (theirs EQUAL own AND NOT target STREQUAL folder))
      list(APPEND faults "${source} includes ${line}")
    endif()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no include of a src/ folder found under ${SOURCE_DIR}")
endif()
if(faults)
  list(JOIN faults "\n  " listed)
  message(FATAL_ERROR "includes against the direction of the libraries:\n  ${listed}")
endif()
message(STATUS "${checked} includes point downwards or within their folder")
