# Cross-build for Windows x86-64 with MinGW-w64's posix thread model (std::thread and
# friends come from winpthread). TARNWICK_WINDOWS_PREFIXES lists the folders the
# dependencies were installed into; only they and the MinGW sysroot are searched.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_tarnwick_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_tarnwick_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_tarnwick_mingw}-g++-posix)
set(CMAKE_ASM_COMPILER ${_tarnwick_mingw}-gcc-posix)
set(CMAKE_RC_COMPILER ${_tarnwick_mingw}-windres)
set(CMAKE_AR ${_tarnwick_mingw}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${_tarnwick_mingw}-gcc-ranlib-posix CACHE FILEPATH "")

if(DEFINED ENV{TARNWICK_WINDOWS_PREFIXES})
  set(TARNWICK_WINDOWS_PREFIXES "$ENV{TARNWICK_WINDOWS_PREFIXES}" CACHE STRING "Dependency prefixes")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${_tarnwick_mingw} ${TARNWICK_WINDOWS_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# One self-contained executable: the C and C++ runtimes and winpthread linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
