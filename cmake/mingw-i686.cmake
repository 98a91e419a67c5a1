# Cross-compiles the 32-bit Windows DLL with Debian's mingw-w64 toolchain. The tests run
# under Wine, with tools/wine-run.sh as CMake's emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

# The win32 thread model. The POSIX one's run-time brings winpthread into the DLL, and
# winpthread imports GetTickCount64, which Windows XP lacks, so XP's loader refuses the DLL
# before any code of ours runs. The win32 model has no std::thread or std::mutex (GCC 12):
# the product needs neither, the Windows-only tests make their threads with CreateThread
# (tests/dialog/side_thread.h), and GoogleTest gets the one class it would build on them
# from tests/support/gtest_win32/. Every executable and the DLL link the run-time
# statically, so that they need only Windows' own DLLs.
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-win32)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-win32)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

# SSE2 arithmetic, as on x86-64: x87's wider intermediates would round DUMB's mixer
# (and our gain and step) differently, and the DLL must render what the native build does.
# What runs before the plug-in knows the processor has SSE2 is built without it
# (plugin/CMakeLists.txt).
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run.sh")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
