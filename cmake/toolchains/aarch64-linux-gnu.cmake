# Cross build for 64-bit ARM (little-endian, unsigned char) with Debian's
# cross compiler; programs run under qemu-user with the target's libraries.
set(QUORVEX_CROSS_TRIPLE aarch64-linux-gnu)
set(QUORVEX_CROSS_QEMU qemu-aarch64)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
