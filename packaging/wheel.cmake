# Builds the Python wheel of one platform around a finished program, offline, with the machine's
# own packaging tools (Debian: python3-build, python3-setuptools, python3-wheel):
#
#   cmake -DSOURCE_DIR=<repo> -DPROGRAM=<meshconv or meshconv.exe> -DPLATFORM=<wheel tag>
#         -DVERSION=<x.y.z> -DWORK_DIR=<scratch folder> -DOUT_DIR=<packages folder>
#         [-DPYTHON=<python3>] [-DSOURCE_DATE_EPOCH=<seconds>] -P packaging/wheel.cmake
#
# The tree under WORK_DIR is python/ of the repo with the program in scripts/, the
# version in meshconv/_version.py and the platform tag in setup.cfg. The wheel
# meshconv-VERSION-py3-none-PLATFORM.whl lands in OUT_DIR with a .sha256 beside it.

foreach(required SOURCE_DIR PROGRAM PLATFORM VERSION WORK_DIR OUT_DIR)
  if(NOT DEFINED ${required} OR "${${required}}" STREQUAL "")
    message(FATAL_ERROR "wheel.cmake: ${required} is not given")
  endif()
endforeach()
if(NOT EXISTS "${PROGRAM}")
  message(FATAL_ERROR "wheel.cmake: no program at ${PROGRAM}")
endif()

# A python3 that has the three tools; the first one on the PATH may be another installation.
function(meshconv_python_has_build result candidate)
  execute_process(COMMAND "${candidate}" -c "import build, setuptools, wheel"
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(NOT status EQUAL 0)
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()
if(NOT PYTHON)
  find_program(PYTHON NAMES python3 VALIDATOR meshconv_python_has_build NO_CACHE)
  if(NOT PYTHON)
    find_program(PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH
      VALIDATOR meshconv_python_has_build NO_CACHE)
  endif()
  if(NOT PYTHON)
    message(FATAL_ERROR "wheel.cmake: no python3 with the modules build, setuptools and wheel "
      "(Debian: apt-get install python3-build python3-setuptools python3-wheel)")
  endif()
endif()

get_filename_component(program_name "${PROGRAM}" NAME)
set(tree "${WORK_DIR}/tree")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${tree}/meshconv" "${tree}/scripts" "${WORK_DIR}/dist")

foreach(item pyproject.toml setup.py README.md)
  file(COPY "${SOURCE_DIR}/python/${item}" DESTINATION "${tree}")
endforeach()
file(GLOB modules "${SOURCE_DIR}/python/meshconv/*.py" "${SOURCE_DIR}/python/meshconv/py.typed")
file(COPY ${modules} DESTINATION "${tree}/meshconv"
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(COPY "${SOURCE_DIR}/LICENSE" DESTINATION "${tree}"
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(COPY "${PROGRAM}" DESTINATION "${tree}/scripts"
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(WRITE "${tree}/meshconv/_version.py"
  "\"\"\"The version of the bundled meshconv program.\"\"\"\n\n__version__ = \"${VERSION}\"\n")
file(WRITE "${tree}/setup.cfg"
  "[bdist_wheel]\npython_tag = py3\nplat_name = ${PLATFORM}\n")

# Zip entries take their times from SOURCE_DATE_EPOCH, so that the same commit gives the same
# wheel; without it, from the build time.
set(environment PYTHONDONTWRITEBYTECODE=1)
if(DEFINED SOURCE_DATE_EPOCH AND NOT SOURCE_DATE_EPOCH STREQUAL "")
  list(APPEND environment SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH})
endif()
# The files that the build writes take their modes from the umask, and the zip keeps them:
# a fixed umask, so that the same commit gives the same wheel under any user's umask.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ${environment}
    "${PYTHON}" -c "import os, runpy, sys; os.umask(0o022); sys.argv[0] = 'build'; runpy.run_module('build', run_name='__main__', alter_sys=True)"
    --no-isolation --wheel --outdir "${WORK_DIR}/dist" "${tree}"
  WORKING_DIRECTORY "${WORK_DIR}"
  RESULT_VARIABLE status OUTPUT_FILE "${WORK_DIR}/build.log" ERROR_FILE "${WORK_DIR}/build.log")
if(NOT status EQUAL 0)
  file(READ "${WORK_DIR}/build.log" log)
  message(FATAL_ERROR "wheel.cmake: ${PYTHON} -m build failed (${status}):\n${log}")
endif()

set(wheel meshconv-${VERSION}-py3-none-${PLATFORM}.whl)
if(NOT EXISTS "${WORK_DIR}/dist/${wheel}")
  file(GLOB made RELATIVE "${WORK_DIR}/dist" "${WORK_DIR}/dist/*")
  message(FATAL_ERROR "wheel.cmake: expected ${wheel}, the build made: ${made}")
endif()
file(MAKE_DIRECTORY "${OUT_DIR}")
file(COPY "${WORK_DIR}/dist/${wheel}" DESTINATION "${OUT_DIR}")
file(SHA256 "${OUT_DIR}/${wheel}" digest)
file(WRITE "${OUT_DIR}/${wheel}.sha256" "${digest}  ${wheel}\n")
message(STATUS "wheel: ${OUT_DIR}/${wheel} (${program_name}, ${PYTHON})")
