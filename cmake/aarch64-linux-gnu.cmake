# Cross-compiles for 64-bit ARM Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu) and multiarch libraries (libgtest-dev:arm64), and
# runs what it builds under qemu-user.
#
# The libraries are found the multiarch way, in /usr/lib/aarch64-linux-gnu
# beside the build machine's own, so there is no separate sysroot to search;
# header-only packages in /usr/share serve both.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# The target's C library, dynamic loader and libstdc++ as the cross compiler
# links them: qemu looks there first for every path the program opens.
set(ABELIAN_TARGET_ROOT "/usr/aarch64-linux-gnu" CACHE PATH
    "The target's runtime libraries, for the emulator")

# The emulator is named outright rather than left to binfmt_misc: that needs
# a mounted, writable /proc/sys/fs/binfmt_misc and a service that registers
# qemu in it, which containers and fresh machines often lack. ctest, test
# discovery and the tests that start the program run everything through it.
find_program(ABELIAN_QEMU_AARCH64 qemu-aarch64)
if(NOT ABELIAN_QEMU_AARCH64)
    message(FATAL_ERROR "qemu-aarch64 was not found: the tests run under it. On Debian: apt-get install qemu-user")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR "${ABELIAN_QEMU_AARCH64};-L;${ABELIAN_TARGET_ROOT}")
