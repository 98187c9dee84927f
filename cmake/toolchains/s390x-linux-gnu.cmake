# Cross build for 64-bit IBM Z (big-endian, unsigned char) with Debian's
# cross compiler; programs run under qemu-user with the target's libraries.
set(QUORVEX_CROSS_TRIPLE s390x-linux-gnu)
set(QUORVEX_CROSS_QEMU qemu-s390x)
set(CMAKE_SYSTEM_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
