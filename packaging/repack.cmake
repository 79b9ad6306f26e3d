# CPack runs this after it made a package. The tarball and the zip are packed again from the
# staged tree, as reproducible archives: members in name order, owner and group root (the zip
# records none), every time the release time, no compressor time stamp. The checksum file
# beside each is written again. (The Debian packages are reproducible as CPack and dpkg-deb
# make them, but for the modes of the Debian package's ar members, which CPack takes from the
# files it wrote, under the builder's umask: ar_modes.pl fixes them.)
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(perl perl REQUIRED)
  foreach(package IN LISTS CPACK_PACKAGE_FILES)
    execute_process(COMMAND ${perl} ${CMAKE_CURRENT_LIST_DIR}/ar_modes.pl "${package}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "ar_modes.pl ${package}: ${status}")
    endif()
  endforeach()
endif()
if(NOT CPACK_GENERATOR MATCHES "^(TGZ|ZIP)$")
  return()
endif()
set(top "${CPACK_TOPLEVEL_DIRECTORY}")
set(name "${CPACK_PACKAGE_FILE_NAME}")
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(NOT IS_DIRECTORY "${top}/${name}" OR NOT epoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "repack: no staged tree ${top}/${name} or no SOURCE_DATE_EPOCH")
endif()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  file(REMOVE "${package}")
  if(CPACK_GENERATOR STREQUAL "TGZ")
    find_program(tar tar REQUIRED)
    find_program(gzip gzip REQUIRED)
    execute_process(
      COMMAND ${tar} --sort=name --owner=0 --group=0 --numeric-owner --mtime=@${epoch}
        --format=gnu -C "${top}" -cf - "${name}"
      COMMAND ${gzip} -9n
      OUTPUT_FILE "${package}" RESULT_VARIABLE status)
  else()
    # zip takes the members in the order given and, with -X, records no owner and no Unix
    # times; its DOS times are local times, so the time zone is fixed.
    find_program(zip zip REQUIRED)
    file(GLOB_RECURSE members LIST_DIRECTORIES true RELATIVE "${top}" "${top}/${name}/*")
    list(APPEND members "${name}")
    list(SORT members)
    string(REPLACE ";" "\n" list_text "${members}")
    file(WRITE "${top}/members.txt" "${list_text}\n")
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${zip} -X -9 -q "${package}" -@
      WORKING_DIRECTORY "${top}" INPUT_FILE "${top}/members.txt" RESULT_VARIABLE status)
  endif()
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "repack ${package}: ${status}")
  endif()
  file(SHA256 "${package}" sum)
  get_filename_component(file_name "${package}" NAME)
  file(WRITE "${package}.sha256" "${sum}  ${file_name}\n")
endforeach()
