# Toolchain for the Windows x86-64 console build: mingw-w64 (posix threads) on this Linux machine,
# libraries from the prefix that scripts/windows/build-deps.sh makes, programs run under wine.
#
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DTERVIO_WIN_PREFIX="$(scripts/windows/build-deps.sh | tail -n 1)"
#
# TERVIO_WIN_PREFIX may also come from the environment variable of that name.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_tervio_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_tervio_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_tervio_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_tervio_triple}-windres)

# One self-contained .exe: the C and C++ runtimes and winpthread linked in, so it imports only
# system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

if(NOT TERVIO_WIN_PREFIX AND DEFINED ENV{TERVIO_WIN_PREFIX})
  set(TERVIO_WIN_PREFIX "$ENV{TERVIO_WIN_PREFIX}")
endif()
if(NOT TERVIO_WIN_PREFIX)
  message(FATAL_ERROR "TERVIO_WIN_PREFIX is not set: pass -DTERVIO_WIN_PREFIX=<prefix printed by "
                      "scripts/windows/build-deps.sh>")
endif()
set(TERVIO_WIN_PREFIX "${TERVIO_WIN_PREFIX}" CACHE PATH "Prefix holding the cross-built libraries")
# try_compile projects read this file again: hand them the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TERVIO_WIN_PREFIX)

# Headers, libraries and package files only from the mingw sysroot and the prefix, never from the
# host's /usr (whose headers would shadow mingw's own); programs (pkg-config, wine) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${_tervio_triple} "${TERVIO_WIN_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${TERVIO_WIN_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Built programs (tests, try_run) run under wine through a wrapper that keeps a private wine
# prefix under the build directory.
cmake_path(ABSOLUTE_PATH CMAKE_CURRENT_LIST_DIR NORMALIZE OUTPUT_VARIABLE _tervio_cmake_dir)
cmake_path(GET _tervio_cmake_dir PARENT_PATH _tervio_top)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_tervio_top}/scripts/windows/wine-run.sh;${CMAKE_BINARY_DIR}/wine")
