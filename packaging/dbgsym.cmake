# Makes meshconv-dbgsym_VERSION_ARCH.deb beside the Debian package, in Debian's form of an
# automatic debug symbols package: the debug information under /usr/lib/debug/.build-id, the
# build id in the control file, and a dependency on exactly this release of meshconv.
# Included by split_debug.cmake with dbgsym_root (the staged tree) and build_id set.
find_program(dpkg_deb dpkg-deb REQUIRED)
set(version "${CPACK_PACKAGE_VERSION}")
set(arch "${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}")
if(arch STREQUAL "")
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()

# Debian's dbgsym packages have their documentation folder as a link to the main package's.
file(MAKE_DIRECTORY "${dbgsym_root}/usr/share/doc")
file(CREATE_LINK meshconv "${dbgsym_root}/usr/share/doc/meshconv-dbgsym" SYMBOLIC)

file(GLOB_RECURSE payload LIST_DIRECTORIES false "${dbgsym_root}/usr/lib/debug/*")
set(size 0)
foreach(f IN LISTS payload)
  file(SIZE "${f}" bytes)
  math(EXPR size "${size} + (${bytes} + 1023) / 1024")
endforeach()

file(MAKE_DIRECTORY "${dbgsym_root}/DEBIAN")
set(sums "")
foreach(f IN LISTS payload)
  file(MD5 "${f}" sum)
  file(RELATIVE_PATH name "${dbgsym_root}" "${f}")
  string(APPEND sums "${sum}  ${name}\n")
endforeach()
file(WRITE "${dbgsym_root}/DEBIAN/md5sums" "${sums}")
file(WRITE "${dbgsym_root}/DEBIAN/control" "\
Package: meshconv-dbgsym
Source: meshconv
Version: ${version}
Auto-Built-Package: debug-symbols
Architecture: ${arch}
Maintainer: ${CPACK_MESHCONV_MAINTAINER}
Installed-Size: ${size}
Depends: meshconv (= ${version})
Section: debug
Priority: optional
Description: debug symbols for meshconv
Build-Ids: ${build_id}
")

# Fixed modes and times, members in name order (dpkg-deb sorts them), root as owner: the same
# release gives the same package.
execute_process(COMMAND find "${dbgsym_root}" -type d -exec chmod 0755 {} +)
execute_process(COMMAND find "${dbgsym_root}" -type f -exec chmod 0644 {} +)
execute_process(COMMAND find "${dbgsym_root}" -exec touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" {} +)

set(dbgsym_deb "${CPACK_PACKAGE_DIRECTORY}/meshconv-dbgsym_${version}_${arch}.deb")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=$ENV{SOURCE_DATE_EPOCH}
    ${dpkg_deb} --root-owner-group -Zxz --build "${dbgsym_root}" "${dbgsym_deb}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg-deb --build ${dbgsym_root}: ${status}\n${out}${err}")
endif()
