# meshconv_library(<folder of src/> [SOURCES <files>...] [LINKS <libraries>...])
#
# The static library meshconv_<folder, "/" as "_"> of the folder's own .cpp files (or of
# SOURCES), with src/ on its include path, linking LINKS publicly. A link to another library
# of src/ (made by this function earlier) must point to a lower layer of cmake/layers.cmake;
# one that does not stops the configuration. The global property MESHCONV_LIBRARIES lists
# every library made so far, lowest first.
include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)

function(meshconv_library folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LINKS")
  string(REPLACE "/" "_" name "meshconv_${folder}")
  meshconv_layer_of("${folder}" own)
  if(own EQUAL -1)
    message(FATAL_ERROR "src/${folder} has no layer in cmake/layers.cmake")
  endif()
  set(sources ${arg_SOURCES})
  if(NOT sources)
    file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
  endif()
  foreach(link IN LISTS arg_LINKS)
    if(NOT link MATCHES "^meshconv_")
      continue()  # a library of the system
    endif()
    # The libraries are made lowest first, so one not made yet stands higher.
    get_property(theirs_folder GLOBAL PROPERTY meshconv_library_folder_${link})
    if("${theirs_folder}" STREQUAL "")
      message(FATAL_ERROR "${name} links ${link}, which is not a library of a layer below src/${folder}")
    endif()
    meshconv_layer_of("${theirs_folder}" theirs)
    if(NOT theirs LESS own)
      message(FATAL_ERROR "${name} links ${link}, which is not in a layer below src/${folder}")
    endif()
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${arg_LINKS})
  set_property(GLOBAL PROPERTY meshconv_library_folder_${name} "${folder}")
  set_property(GLOBAL APPEND PROPERTY MESHCONV_LIBRARIES ${name})
endfunction()
