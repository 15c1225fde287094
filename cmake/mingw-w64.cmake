# Cross build for 64-bit Windows with Debian's mingw-w64 toolchain (the POSIX thread model, for
# std::thread and std::mutex). Programs are linked statically so that they run without DLLs next
# to them; tests run under Wine through the emulator set by scripts/test --windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KURA_MINGW_PREFIX x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${KURA_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KURA_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KURA_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KURA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(ZLIB_USE_STATIC_LIBS ON)
