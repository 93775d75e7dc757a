# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (the posix-thread runtime, whose
# C++ library has std::thread and friends). Programs built here run under wine64 for the tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TESMAR_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TESMAR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TESMAR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TESMAR_MINGW_TRIPLE}-windres)

# Libraries and packages come from the target's root (and from prefixes the set-up script
# builds, through CMAKE_PREFIX_PATH); programs that run during the build from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${TESMAR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs, test discovery and the tool's tests run through Wine.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
endif()

# GoogleTest for MinGW, built by scripts/windows-deps.sh.
if(TESMAR_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${TESMAR_WINDOWS_DEPS})
endif()

# The GCC, C++ and thread runtimes go inside the DLL and the programs, so that they run
# without MinGW's DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
