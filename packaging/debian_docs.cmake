# CPack runs this after staging the install tree. For the Debian package it adds what Debian
# policy asks of every package's documentation: the copyright file, a changelog in Debian's
# format (gzip'd, as a native package's changelog.gz), and the manual page compressed; and
# the one lintian override the package needs. The tarball keeps the plain install tree.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${root}/${CPACK_MESHCONV_DOCDIR}")
find_program(gzip gzip REQUIRED)
find_program(date date REQUIRED)

# gzip -n: no name or time stamp inside, so the same sources give the same package.
function(gzip_in_place file)
  execute_process(COMMAND ${gzip} -9nf "${file}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${file} failed: ${status}")
  endif()
endfunction()

function(write_doc name text)
  file(WRITE "${doc}/${name}" "${text}")
  file(CHMOD "${doc}/${name}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

write_doc(copyright "\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: meshconv
Upstream-Contact: ${CPACK_MESHCONV_MAINTAINER}

Files: *
Copyright: ${CPACK_MESHCONV_COPYRIGHT_YEAR} meshconv maintainers
License: Apache-2.0

License: Apache-2.0
 Licensed under the Apache License, Version 2.0 (the \"License\");
 you may not use this file except in compliance with the License.
 You may obtain a copy of the License at
 .
 http://www.apache.org/licenses/LICENSE-2.0
 .
 Unless required by applicable law or agreed to in writing, software
 distributed under the License is distributed on an \"AS IS\" BASIS,
 WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied.
 See the License for the specific language governing permissions and
 limitations under the License.
 .
 On Debian systems, the complete text of the Apache License, Version 2.0
 can be found in /usr/share/common-licenses/Apache-2.0.
")

# The release date of CHANGELOG.md's first entry, as Debian's changelog writes dates.
execute_process(COMMAND ${date} -u -R -d "${CPACK_MESHCONV_RELEASE_DATE}"
  OUTPUT_VARIABLE released OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot read the release date '${CPACK_MESHCONV_RELEASE_DATE}'")
endif()
write_doc(changelog "\
meshconv (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium

  * Release ${CPACK_PACKAGE_VERSION}. What it does and what changed is in
    ${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_MESHCONV_DOCDIR}/CHANGELOG.md.

 -- ${CPACK_MESHCONV_MAINTAINER}  ${released}
")
gzip_in_place("${doc}/changelog")

gzip_in_place("${root}/${CPACK_MESHCONV_MANDIR}/man1/meshconv.1")

# lintian notes the licence text beside the copyright file as an extra licence file. It is
# there on purpose: every package (the tarball, the zip) and `cmake --install` carry README,
# LICENSE and CHANGELOG.md in the same place, and the Debian package holds the same tree.
set(overrides "${root}/share/lintian/overrides")
file(MAKE_DIRECTORY "${overrides}")
file(WRITE "${overrides}/meshconv" "\
# The licence is installed beside the README and the changelog in every package.
meshconv: extra-license-file [usr/share/doc/meshconv/LICENSE]
")
file(CHMOD "${overrides}/meshconv" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
