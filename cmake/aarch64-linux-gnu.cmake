# Cross build for 64-bit Arm Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu); tests run under qemu's user mode (qemu-user).
#
#   cmake -S . -B build-aarch64 --toolchain cmake/aarch64-linux-gnu.cmake \
#         -DGTest_DIR=<GoogleTest built with this file>/lib/cmake/GTest
#
# .ci/run builds GoogleTest from Debian's sources for it (.ci/install-aarch64).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(TARN_CROSS_TRIPLE aarch64-linux-gnu)
set(TARN_CROSS_SYSROOT /usr/${TARN_CROSS_TRIPLE})
set(CMAKE_C_COMPILER ${TARN_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TARN_CROSS_TRIPLE}-g++)

# The target's libraries and packages come from its own tree (and from the
# roots given as CMAKE_FIND_ROOT_PATH); programs (python3, localedef, nm)
# from the build machine.
list(APPEND CMAKE_FIND_ROOT_PATH ${TARN_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CTest and gtest_discover_tests start the test programs through this; -L
# points the emulator at the target's dynamic loader and C library.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${TARN_CROSS_SYSROOT})
