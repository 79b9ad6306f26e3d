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

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command}: ${status}\n${err}")
  endif()
endfunction()

# The debug information alone (compressed on ELF, as Debian's own dbgsym packages hold it);
# then the program without symbols or debug information, linked to that file by its name and
# checksum (and, on ELF, found by its build id too). objcopy gives a PE image the time it ran:
# both files get the release time instead, the debug file before its checksum is taken.
function(split_into debug_file)
  get_filename_component(folder "${debug_file}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  if(CPACK_GENERATOR STREQUAL "ZIP")
    find_program(perl perl REQUIRED)
    set(stamp ${perl} ${CMAKE_CURRENT_LIST_DIR}/pe_stamp.pl $ENV{SOURCE_DATE_EPOCH})
    run(${objcopy} --only-keep-debug "${program}" "${debug_file}")
    run(${stamp} "${debug_file}")
  else()
    run(${objcopy} --only-keep-debug --compress-debug-sections=zlib "${program}" "${debug_file}")
  endif()
  file(CHMOD "${debug_file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  run(${objcopy} --strip-all --remove-section=.comment "${program}")
  run(${objcopy} --add-gnu-debuglink=${debug_file} "${program}")
  if(CPACK_GENERATOR STREQUAL "ZIP")
    run(${stamp} "${program}")
  endif()
endfunction()

# The debug information alone (compressed on ELF, as Debian's own dbgsym packages hold it);
# then the program without symbols or debug information, linked to that file by its name and
# checksum (and, on ELF, found by its build id too).
function(split_into debug_file)
  get_filename_component(folder "${debug_file}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  if(CPACK_GENERATOR STREQUAL "ZIP")
    run(${objcopy} --only-keep-debug "${program}" "${debug_file}")
  else()
    run(${objcopy} --only-keep-debug --compress-debug-sections=zlib "${program}" "${debug_file}")
  endif()
  file(CHMOD "${debug_file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  run(${objcopy} --strip-all --remove-section=.comment "${program}")
  run(${objcopy} --add-gnu-debuglink=${debug_file} "${program}")
  if(CPACK_GENERATOR STREQUAL "ZIP")
    # objcopy gives a PE image the time it ran: the release time instead.
    find_program(perl perl REQUIRED)
    run(${perl} ${CMAKE_CURRENT_LIST_DIR}/pe_stamp.pl $ENV{SOURCE_DATE_EPOCH} "${program}" "${debug_file}")
  endif()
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
