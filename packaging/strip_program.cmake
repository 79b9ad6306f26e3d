# Splits a program (PROGRAM) into its debug information (DEBUG_FILE, compressed on ELF, as
# Debian's own dbgsym packages hold it) and the program without symbols or debug information,
# linked to that file by its name and checksum (and, on ELF, found by its build id too).
# objcopy gives a PE image the time it ran: with PE set, both files get the time EPOCH
# instead, the debug file before its checksum is taken. Included with PROGRAM, DEBUG_FILE,
# OBJCOPY, PE and EPOCH set, by the packages (split_debug.cmake) and by `cmake --install`.
function(meshconv_strip_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command}: ${status}\n${err}")
  endif()
endfunction()

get_filename_component(meshconv_strip_folder "${DEBUG_FILE}" DIRECTORY)
file(MAKE_DIRECTORY "${meshconv_strip_folder}")
if(PE)
  find_program(meshconv_perl perl REQUIRED)
  set(meshconv_stamp ${meshconv_perl} ${CMAKE_CURRENT_LIST_DIR}/pe_stamp.pl ${EPOCH})
  meshconv_strip_run(${OBJCOPY} --only-keep-debug "${PROGRAM}" "${DEBUG_FILE}")
  meshconv_strip_run(${meshconv_stamp} "${DEBUG_FILE}")
else()
  meshconv_strip_run(${OBJCOPY} --only-keep-debug --compress-debug-sections=zlib "${PROGRAM}" "${DEBUG_FILE}")
endif()
file(CHMOD "${DEBUG_FILE}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
meshconv_strip_run(${OBJCOPY} --strip-all --remove-section=.comment "${PROGRAM}")
meshconv_strip_run(${OBJCOPY} --add-gnu-debuglink=${DEBUG_FILE} "${PROGRAM}")
if(PE)
  meshconv_strip_run(${meshconv_stamp} "${PROGRAM}")
endif()
