# How the release programs are built: hardened (MESHCONV_HARDEN), statically linked
# (MESHCONV_STATIC, Linux), reproducible (MESHCONV_REPRODUCIBLE: the build folders mapped
# away in every path the compiler records) and with debug information (MESHCONV_DEBUG_SYMBOLS). The release presets switch these on; the development build stays plain.

option(MESHCONV_HARDEN "Build with the hardening flags of a Debian package (and MinGW's counterparts)" OFF)
option(MESHCONV_STATIC "Link the program statically (static-pie where the toolchain can), Linux only" OFF)

include(CheckCXXSourceCompiles)
include(CheckPIESupported)

option(MESHCONV_REPRODUCIBLE "Record no build folder in the program or its debug information" OFF)
option(MESHCONV_DEBUG_SYMBOLS "Build with debug information, which the packages carry in files of their own" OFF)

# The packages strip the program and keep this information beside it (packaging/split_debug.cmake),
# so that the addresses of a call-stack listing can be turned into source lines. It changes
# no instruction of the program.
if(MESHCONV_DEBUG_SYMBOLS)
  add_compile_options(-g)
  add_link_options(-g)
endif()

# Paths recorded in the objects and the debug information name the sources relative to the
# source folder (src/convert/run_conversion.cpp) and the build folder as ".", so that two
# builds in two folders give the same bytes. The build folder's map comes last, so that it is
# the one applied to the build folder inside the source folder. A development build keeps the
# full paths, for its debugger.
if(MESHCONV_REPRODUCIBLE AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(meshconv_path_maps -ffile-prefix-map=${PROJECT_SOURCE_DIR}/= -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
  add_compile_options(${meshconv_path_maps})
  # A link-time optimised program is compiled again at the link, where the same maps apply.
  add_link_options(${meshconv_path_maps})
  if(WIN32)
    # The PE header's time stamp would be the time of the link.
    add_link_options(-Wl,--no-insert-timestamp)
  endif()
endif()

if(MESHCONV_HARDEN)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    message(FATAL_ERROR "MESHCONV_HARDEN is written for GCC (and MinGW-w64's GCC)")
  endif()
  # What dpkg-buildflags gives with DEB_BUILD_MAINT_OPTIONS=hardening=+all: the strong stack
  # protector, _FORTIFY_SOURCE, format checks, stack clash protection; -fcf-protection adds
  # the CET branch and return markers on x86-64.
  add_compile_options(-fstack-protector-strong -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2
    -Wformat -Werror=format-security)
  if(WIN32)
    # The PE counterparts of PIE and non-executable data: a relocatable image at any
    # (64-bit) address, data never executed. The stack protector needs libssp, linked in
    # statically with the rest.
    add_link_options(-fstack-protector-strong -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat)
  else()
    add_compile_options(-fstack-clash-protection)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|amd64")
      # The linker keeps a CET feature in the program only when every input has it. Debian
      # 12's C library and start files carry none, so the program is marked for the shadow
      # stack, which its code (plain calls and returns) and the start files keep to. It is
      # not marked for indirect branch tracking: the start files' _init, which the loader
      # calls indirectly, begins without the end-branch marker that tracking demands.
      add_compile_options(-fcf-protection)
      add_link_options(-Wl,-z,shstk)
    endif()
    # Relocations resolved at the start and their table made read-only; PIE below.
    add_link_options(-Wl,-z,relro -Wl,-z,now)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    check_pie_supported(LANGUAGES CXX)
  endif()
endif()

if(MESHCONV_STATIC)
  if(WIN32)
    message(FATAL_ERROR "MESHCONV_STATIC is for Linux; the Windows program is always linked statically")
  endif()
  # Every program of the build is linked statically. static-pie keeps the address
  # randomisation of PIE in a program that needs no loader: it takes the place of -pie in
  # the link of a position-independent program. Where the C library cannot start such a
  # program, a plain static one.
  set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
  set(CMAKE_REQUIRED_FLAGS -fPIE)
  check_cxx_source_compiles("int main() { return 0; }" MESHCONV_HAVE_STATIC_PIE)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  unset(CMAKE_REQUIRED_FLAGS)
  if(MESHCONV_HAVE_STATIC_PIE)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    check_pie_supported(LANGUAGES CXX)
    set(CMAKE_CXX_LINK_OPTIONS_PIE -fPIE -static-pie)
    message(STATUS "meshconv links with -static-pie")
  else()
    set(CMAKE_POSITION_INDEPENDENT_CODE OFF)
    set(CMAKE_CXX_LINK_OPTIONS_NO_PIE -no-pie -static)
    message(STATUS "meshconv links with -static (no static-pie here)")
  endif()
endif()
