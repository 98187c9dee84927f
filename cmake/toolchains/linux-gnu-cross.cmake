# Shared part of the cross toolchain files: QUORVEX_CROSS_TRIPLE names the
# Debian cross compiler and its library root, QUORVEX_CROSS_QEMU the emulator
# that runs the target's programs (test discovery included).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${QUORVEX_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${QUORVEX_CROSS_TRIPLE}-g++)

set(QUORVEX_CROSS_SYSROOT /usr/${QUORVEX_CROSS_TRIPLE})
set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORVEX_CROSS_QEMU} -L ${QUORVEX_CROSS_SYSROOT})

# Libraries and packages only from the target's root and the prefixes given
# on the command line (the cross-built GoogleTest); programs from the host.
list(APPEND CMAKE_FIND_ROOT_PATH ${QUORVEX_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
