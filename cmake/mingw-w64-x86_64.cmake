# Cross-compiles the programs for 64-bit Windows with Debian's MinGW-w64 (the package
# g++-mingw-w64-x86-64):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The programs are linked statically, so that they need no DLL beyond Windows' own, and
# without the link time that the linker would otherwise put into each executable's header.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KELM_MINGW_PREFIX x86_64-w64-mingw32)
# The -posix variant, whose threads are the POSIX ones; nothing of kelm starts a thread, but
# its C++ library is the one that Debian builds the most.
find_program(CMAKE_CXX_COMPILER NAMES ${KELM_MINGW_PREFIX}-g++-posix ${KELM_MINGW_PREFIX}-g++
             REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${KELM_MINGW_PREFIX}-windres)
set(CMAKE_AR ${KELM_MINGW_PREFIX}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${KELM_MINGW_PREFIX}-ranlib CACHE FILEPATH "")
set(CMAKE_STRIP ${KELM_MINGW_PREFIX}-strip CACHE FILEPATH "")

# Libraries and headers of the target come from the cross root; header-only ones (such as
# nlohmann-json) are found in the host's include directory, which holds no binaries.
set(CMAKE_FIND_ROOT_PATH /usr/${KELM_MINGW_PREFIX} /usr)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp")

# The tests run the programs under Wine from the host's test runners (.ci/windows.sh); the
# unit tests would need a GoogleTest built for Windows, which Debian does not ship.
set(KELM_TESTS OFF CACHE BOOL "" FORCE)
