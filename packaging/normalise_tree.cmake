# CPack runs this last before it packs the staged tree: every file and folder gets the release
# time (SOURCE_DATE_EPOCH) and a fixed mode (0755 for folders and the program, 0644 for the
# rest), so that a package holds nothing of when and where it was built.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
set(program "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_MESHCONV_PROGRAM}")
execute_process(COMMAND find "${root}" -type d -exec chmod 0755 {} +)
execute_process(COMMAND find "${root}" -type f -exec chmod 0644 {} +)
file(CHMOD "${program}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)
execute_process(COMMAND find "${root}" -exec touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" {} +
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot set the times of the staged tree ${root}")
endif()
