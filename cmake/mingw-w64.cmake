# Cross-build for 64-bit Windows with mingw-w64 GCC, posix thread model
# (std::thread, std::mutex and std::future need it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_ASM_COMPILER x86_64-w64-mingw32-gcc-posix)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The shipped DLL is stripped after its link by the toolchain's own binutils
# (binutils-mingw-w64-x86-64, which the compilers bring): a host objcopy may not
# know PE files at all.
find_program(CMAKE_OBJCOPY x86_64-w64-mingw32-objcopy REQUIRED)
find_program(CMAKE_STRIP x86_64-w64-mingw32-strip REQUIRED)

# Everything is linked statically: the host loads one file, and Wine runs the
# tests without a search path for libstdc++ or libwinpthread.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test executables run through Wine; the wrapper gives them the build's own
# prefix and a clean environment.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
