# CPack runs this after it made the tarball of the static Linux program or the Windows zip: the
# Python wheel of that platform is built around the very program the package holds (stripped,
# with its debug link), and lands in the packages folder with a .sha256 of its own.
if(NOT CPACK_MESHCONV_WHEEL_PLATFORM OR NOT CPACK_GENERATOR MATCHES "^(TGZ|ZIP)$")
  return()
endif()

set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(epoch STREQUAL "" AND DEFINED CPACK_MESHCONV_SOURCE_DATE_EPOCH)
  set(epoch "${CPACK_MESHCONV_SOURCE_DATE_EPOCH}")
endif()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  set(work "${CPACK_TOPLEVEL_DIRECTORY}/wheel")
  file(REMOVE_RECURSE "${work}")
  file(MAKE_DIRECTORY "${work}/unpacked")
  execute_process(COMMAND ${CPACK_MESHCONV_CMAKE} -E tar xf "${package}"
    WORKING_DIRECTORY "${work}/unpacked" RESULT_VARIABLE status)
  set(program "${work}/unpacked/${CPACK_PACKAGE_FILE_NAME}/${CPACK_MESHCONV_WHEEL_PROGRAM}")
  if(NOT status EQUAL 0 OR NOT EXISTS "${program}")
    message(FATAL_ERROR "wheel: ${package} does not unpack to ${CPACK_MESHCONV_WHEEL_PROGRAM}")
  endif()
  execute_process(
    COMMAND ${CPACK_MESHCONV_CMAKE}
      -DSOURCE_DIR=${CPACK_MESHCONV_SOURCE_DIR} -DPROGRAM=${program}
      -DPLATFORM=${CPACK_MESHCONV_WHEEL_PLATFORM} -DVERSION=${CPACK_PACKAGE_VERSION}
      -DWORK_DIR=${work}/build -DOUT_DIR=${CPACK_PACKAGE_DIRECTORY} -DSOURCE_DATE_EPOCH=${epoch}
      -P ${CPACK_MESHCONV_SOURCE_DIR}/packaging/wheel.cmake
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "wheel: building the ${CPACK_MESHCONV_WHEEL_PLATFORM} wheel failed")
  endif()
  file(REMOVE_RECURSE "${work}")
endforeach()
