# What a release carries: the Windows version resource, the install tree and the CPack
# packages (a Debian package from the release build, a tarball from the static one, a zip on
# Windows), each with its debug information beside it. Every artefact takes its version from
# project().

set(MESHCONV_COPYRIGHT_YEAR 2026)
set(MESHCONV_MAINTAINER "meshconv maintainers <maintainers@meshconv.invalid>")
set(MESHCONV_COPYRIGHT "Copyright ${MESHCONV_COPYRIGHT_YEAR} meshconv maintainers")

# The release that CHANGELOG.md names first must be this version, so that no package goes
# out with a changelog (or a Debian changelog made from it) of another release.
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md meshconv_release_heading
  REGEX "^## [0-9]" LIMIT_COUNT 1)
if(NOT meshconv_release_heading MATCHES "^## ([0-9.]+) - ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])$")
  message(FATAL_ERROR "CHANGELOG.md: the first release heading is not '## VERSION - YYYY-MM-DD'")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "CHANGELOG.md names ${CMAKE_MATCH_1} first, the project is ${PROJECT_VERSION}")
endif()
set(MESHCONV_RELEASE_DATE ${CMAKE_MATCH_2})

# The manual page's title line names the same release and date.
file(STRINGS ${PROJECT_SOURCE_DIR}/docs/meshconv.1 meshconv_manual_title REGEX "^\\.TH " LIMIT_COUNT 1)
if(NOT meshconv_manual_title STREQUAL ".TH MESHCONV 1 ${MESHCONV_RELEASE_DATE} \"meshconv ${PROJECT_VERSION}\" \"User Commands\"")
  message(FATAL_ERROR "docs/meshconv.1: the title line does not name meshconv ${PROJECT_VERSION} of "
    "${MESHCONV_RELEASE_DATE}: ${meshconv_manual_title}")
endif()

if(WIN32)
  # Windows shows these in the file's properties (Details).
  enable_language(RC)
  if(DEFINED PROJECT_VERSION_TWEAK AND NOT PROJECT_VERSION_TWEAK STREQUAL "")
    set(MESHCONV_VERSION_BUILD ${PROJECT_VERSION_TWEAK})
  else()
    set(MESHCONV_VERSION_BUILD 0)
  endif()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/meshconv.rc.in ${PROJECT_BINARY_DIR}/meshconv.rc @ONLY)
  target_sources(meshconv PRIVATE ${PROJECT_BINARY_DIR}/meshconv.rc)
endif()

# The install tree. On Windows everything sits beside the program, as a zip user expects;
# elsewhere the usual prefix layout with the manual page.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(meshconv_docs ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
  ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
# The symbolizer (python/meshconv/symbolize.py) goes with every package as a plain script.
set(meshconv_symbolizer ${PROJECT_SOURCE_DIR}/python/meshconv/symbolize.py)
if(WIN32)
  install(TARGETS meshconv RUNTIME DESTINATION .)
  install(FILES ${meshconv_docs} DESTINATION .)
  install(FILES ${meshconv_symbolizer} DESTINATION . RENAME meshconv-symbolize.py)
  set(meshconv_installed_program meshconv.exe)
else()
  include(GNUInstallDirs)
  install(TARGETS meshconv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/docs/meshconv.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${meshconv_docs} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${meshconv_symbolizer} DESTINATION ${CMAKE_INSTALL_DATADIR}/meshconv
    RENAME meshconv-symbolize.py)
  set(meshconv_installed_program ${CMAKE_INSTALL_BINDIR}/meshconv)
endif()

# Packages.
set(CPACK_PACKAGE_NAME meshconv)
set(CPACK_PACKAGE_VENDOR "meshconv maintainers")
set(CPACK_PACKAGE_CONTACT ${MESHCONV_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert a plain-text mesh export into a fixed-column MESH file")
set(CPACK_PACKAGE_DESCRIPTION [=[
meshconv reads mesh_export.txt (element and connection counts, then one
line of numbers per element and per connection, in free form) from the
current directory and writes MESH there: an ELEME block with one
80-column record per element, named by a five-character code, and a
CONNE block with one record per connection, the format that simulators
reading MESH expect. It takes no options; environment variables choose
record terminators, buffering and where failure reports go. A failure
ends with a numbered report and a call-stack listing on standard error
and the failure number as exit status.]=])
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_VERBATIM_VARIABLES ON)

# The time that every file and member of the packages carries: SOURCE_DATE_EPOCH where the
# caller sets it, else the release date that CHANGELOG.md names (midnight UTC), which the tree
# itself holds: a clone, an exported tree and a source tarball of one release give the same
# bytes, wherever and whenever they are built.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(MESHCONV_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  execute_process(COMMAND date -u -d "${MESHCONV_RELEASE_DATE}" +%s
    OUTPUT_VARIABLE MESHCONV_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
if(NOT MESHCONV_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "no time for the packages: SOURCE_DATE_EPOCH is '${MESHCONV_SOURCE_DATE_EPOCH}'")
endif()
set(CPACK_MESHCONV_SOURCE_DATE_EPOCH ${MESHCONV_SOURCE_DATE_EPOCH})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_project.cmake)

# The program is stripped by split_debug.cmake, which keeps its debug information beside
# each package; the staged tree then gets fixed times and modes.
set(CPACK_MESHCONV_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_MESHCONV_READELF ${CMAKE_READELF})
set(CPACK_MESHCONV_MAINTAINER ${MESHCONV_MAINTAINER})
set(meshconv_pre_build ${CMAKE_CURRENT_LIST_DIR}/split_debug.cmake)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME meshconv-${PROJECT_VERSION}-win64)
  set(CPACK_MESHCONV_PROGRAM meshconv.exe)
else()
  # The static program goes into the tarball, which must run on any Linux; the Debian
  # package holds the program linked against the system's libraries, as Debian asks.
  if(MESHCONV_STATIC)
    set(CPACK_GENERATOR TGZ)
  else()
    set(CPACK_GENERATOR DEB)
  endif()
  set(CPACK_MESHCONV_PROGRAM ${CMAKE_INSTALL_BINDIR}/meshconv)
  find_program(MESHCONV_DPKG dpkg)
  if(MESHCONV_DPKG)
    execute_process(COMMAND ${MESHCONV_DPKG} --print-architecture
      OUTPUT_VARIABLE meshconv_arch OUTPUT_STRIP_TRAILING_WHITESPACE)
  else()
    string(TOLOWER ${CMAKE_SYSTEM_PROCESSOR} meshconv_arch)
  endif()
  set(CPACK_PACKAGE_FILE_NAME meshconv-${PROJECT_VERSION}-linux-${meshconv_arch})

  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # meshconv_VERSION_ARCH.deb
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # Debian's own documentation files (copyright, changelog.gz) and the compressed manual
  # page go into the Debian package only; the tarball keeps the plain install tree.
  set(CPACK_MESHCONV_COPYRIGHT_YEAR ${MESHCONV_COPYRIGHT_YEAR})
  set(CPACK_MESHCONV_RELEASE_DATE ${MESHCONV_RELEASE_DATE})
  set(CPACK_MESHCONV_DOCDIR ${CMAKE_INSTALL_DOCDIR})
  set(CPACK_MESHCONV_MANDIR ${CMAKE_INSTALL_MANDIR})
  list(APPEND meshconv_pre_build ${CMAKE_CURRENT_LIST_DIR}/debian_docs.cmake)
endif()
list(APPEND meshconv_pre_build ${CMAKE_CURRENT_LIST_DIR}/normalise_tree.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${meshconv_pre_build})
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/repack.cmake)

# The Python wheels (wheel_package.cmake): one around the Windows zip's program, one around the
# static Linux program of the tarball. A dynamically linked program does not go into a wheel:
# its tag promises a program that runs on any x86-64 Linux.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|amd64")
  if(WIN32)
    set(CPACK_MESHCONV_WHEEL_PLATFORM win_amd64)
    set(CPACK_MESHCONV_WHEEL_PROGRAM meshconv.exe)
  elseif(MESHCONV_STATIC)
    set(CPACK_MESHCONV_WHEEL_PLATFORM manylinux_2_17_x86_64)
    set(CPACK_MESHCONV_WHEEL_PROGRAM bin/meshconv)
  endif()
endif()
set(CPACK_MESHCONV_CMAKE ${CMAKE_COMMAND})
set(CPACK_MESHCONV_SOURCE_DIR ${PROJECT_SOURCE_DIR})
list(APPEND CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/wheel_package.cmake)

# `cmake --install` installs the program stripped, as the packages hold it, with its debug file
# beside the build (the packages' own name for it). The packages strip the staged program
# themselves (split_debug.cmake), each into its own debug file.
if(WIN32)
  set(meshconv_debug_file ${PROJECT_BINARY_DIR}/meshconv.exe.debug)
  set(meshconv_pe ON)
else()
  set(meshconv_debug_file ${PROJECT_BINARY_DIR}/${CPACK_PACKAGE_FILE_NAME}.debug)
  set(meshconv_pe OFF)
endif()
install(CODE "
  if(NOT \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\" MATCHES \"/_CPack_Packages/\")
    set(PROGRAM \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${meshconv_installed_program}\")
    set(DEBUG_FILE \"${meshconv_debug_file}\")
    set(OBJCOPY \"${CMAKE_OBJCOPY}\")
    set(PE ${meshconv_pe})
    set(EPOCH ${MESHCONV_SOURCE_DATE_EPOCH})
    message(STATUS \"Stripped: \${PROGRAM}, debug file \${DEBUG_FILE}\")
    include(\"${CMAKE_CURRENT_LIST_DIR}/strip_program.cmake\")
  endif()")

include(CPack)
