# Cross-compiles for 32-bit ARM Linux with Debian's cross compilers; the tests run under
# qemu-user. Pocket PCs, GSPlayer's main home, run 32-bit ARM; no Windows CE toolchain is
# packaged, but these run the same C++ and the same DUMB on the same kind of processor.
#   TRELKIN_ARM_ABI=gnueabi    armel: ARMv5TE, soft float (the class of XScale and ARM9);
#   TRELKIN_ARM_ABI=gnueabihf  armhf: ARMv7 with VFP.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

if(NOT TRELKIN_ARM_ABI)
  set(TRELKIN_ARM_ABI gnueabi)
endif()
set(TRELKIN_ARM_ABI "${TRELKIN_ARM_ABI}" CACHE STRING "gnueabi (armel) or gnueabihf (armhf)")
set(_triplet arm-linux-${TRELKIN_ARM_ABI})

set(CMAKE_C_COMPILER ${_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${_triplet}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${_triplet})

# 64-bit file offsets, as on every 64-bit system: a module on a large card or share is
# sized and read like any other.
set(CMAKE_C_FLAGS_INIT "-D_FILE_OFFSET_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-D_FILE_OFFSET_BITS=64")

# The target's own libraries and .pc files (Debian's multiarch folders), never the build
# machine's x86-64 ones.
set(CMAKE_FIND_ROOT_PATH /usr/${_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${_triplet}/pkgconfig:/usr/${_triplet}/lib/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# The target's C library and run-time, as the cross compilers' packages install them.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /usr/${_triplet})
