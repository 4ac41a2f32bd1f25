# Toolchain for the Linux arm64 build: Debian's aarch64-linux-gnu cross compiler, libraries from
# Debian's arm64 packages (multiarch, /usr/lib/aarch64-linux-gnu) and from the prefix that
# scripts/static/build-deps.sh makes; built programs run under qemu-aarch64-static.
#
#   cmake -S . -B build-arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
#         -DTERVIO_STATIC=ON -DTERVIO_STATIC_PREFIX="$(scripts/static/build-deps.sh arm64)"
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "pkg-config of the target")

# Only the target's directories: the host's /usr/lib/x86_64-linux-gnu and its include directory
# must never be searched. Headers that are the same for every architecture stay in /usr/include.
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /usr/include/x86_64-linux-gnu
    /lib/x86_64-linux-gnu)

# Test programs, test discovery and try_run go through the emulator: no binfmt_misc needed.
find_program(TERVIO_QEMU_AARCH64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TERVIO_QEMU_AARCH64})
