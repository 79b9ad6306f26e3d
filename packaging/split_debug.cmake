# CPack runs this after staging the install tree, for every package. The program goes into the
# package stripped, with a link to its debug information, and that information goes into a
# file of its own beside the package:
#   Debian package  usr/lib/debug/.build-id/NN/REST.debug in meshconv-dbgsym_VERSION_ARCH.deb
#   tarball         meshconv-VERSION-linux-ARCH.debug
#   zip             meshconv.exe.debug
# With that file, addr2line turns an address of the program into a source file and line.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(program "${root}/${CPACK_MESHCONV_PROGRAM}")
if(NOT EXISTS "${program}")
  message(FATAL_ERROR "the staged program ${program} is missing")
endif()
set(objcopy "${CPACK_MESHCONV_OBJCOPY}")

# The program stripped and linked to its debug file (strip_program.cmake).
function(split_into debug_file)
  set(PROGRAM "${program}")
  set(DEBUG_FILE "${debug_file}")
  set(OBJCOPY "${objcopy}")
  set(EPOCH "$ENV{SOURCE_DATE_EPOCH}")
  if(CPACK_GENERATOR STREQUAL "ZIP")
    set(PE ON)
  else()
    set(PE OFF)
  endif()
  include(${CMAKE_CURRENT_LIST_DIR}/strip_program.cmake)
endfunction()

if(CPACK_GENERATOR STREQUAL "DEB")
  # The build id names the file under /usr/lib/debug, where debuggers and addr2line's users
  # look for it; the dbgsym package is made from that tree.
  execute_process(COMMAND ${CPACK_MESHCONV_READELF} -n "${program}" OUTPUT_VARIABLE notes RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
    message(FATAL_ERROR "${program} has no build id")
  endif()
  set(build_id "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
  set(dbgsym_root "${CPACK_TOPLEVEL_DIRECTORY}/dbgsym")
  file(REMOVE_RECURSE "${dbgsym_root}")
  split_into("${dbgsym_root}/usr/lib/debug/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug")
  include(${CMAKE_CURRENT_LIST_DIR}/dbgsym.cmake)
elseif(CPACK_GENERATOR STREQUAL "ZIP")
  split_into("${CPACK_PACKAGE_DIRECTORY}/meshconv.exe.debug")
else()
  split_into("${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.debug")
endif()
