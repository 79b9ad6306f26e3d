# Cross build of meshconv.exe for Windows x86-64 with Debian's MinGW-w64 compilers (POSIX
# thread model, for std::thread and std::mutex), statically linked so that the program needs
# no MinGW DLL on the target. Tests run through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MESHCONV_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MESHCONV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MESHCONV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MESHCONV_MINGW_TRIPLE}-windres)

# Libraries and headers come from the MinGW tree only; programs (Wine) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${MESHCONV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread linked in: meshconv.exe runs on a bare Windows.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# The 64-bit Wine loader runs every test executable (test discovery included). Debian keeps
# it in /usr/lib/wine; elsewhere it is on the PATH as wine64 or wine. Wine's own diagnostics
# are switched off: they would land in the standard error that the tests capture.
find_program(MESHCONV_WINE NAMES wine64 wine PATHS /usr/lib/wine /usr/lib64/wine)
if(MESHCONV_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env WINEDEBUG=-all ${MESHCONV_WINE})
else()
  message(WARNING "Wine not found: the Windows build compiles, but its tests cannot run here")
endif()
