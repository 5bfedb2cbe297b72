# Cross build for 64-bit Windows with Debian's MinGW-w64 (POSIX threads variant), run under Wine.
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DTARNEL_WIN_DEPS=build-win/deps/prefix
#
# TARNEL_WIN_DEPS is the prefix that packaging/windows/deps.sh installs the cross-built
# third-party libraries into (simdjson, libxlsxwriter, GoogleTest); zlib comes from Debian's
# libz-mingw-w64-dev under the compiler's own sysroot.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TARNEL_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TARNEL_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARNEL_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TARNEL_MINGW}-windres)
set(CMAKE_AR /usr/bin/${TARNEL_MINGW}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/${TARNEL_MINGW}-ranlib CACHE FILEPATH "")

# Programs built here run under Wine: tests through CTest, build-time tools through custom commands.
find_program(TARNEL_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TARNEL_WINE})

set(TARNEL_WIN_DEPS "" CACHE PATH "Prefix of the cross-built third-party libraries")
set(CMAKE_FIND_ROOT_PATH /usr/${TARNEL_MINGW} ${TARNEL_WIN_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives only (-lz from a .pc file must not turn into zlib1.dll). The platform's own
# settings, read after this file, would put .dll.a first, so this is set after project().
set(CMAKE_PROJECT_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/mingw-w64-static-libraries.cmake)

# pkg-config sees only the cross-built libraries' .pc files, never the machine's own.
if(TARNEL_WIN_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR} "${TARNEL_WIN_DEPS}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()

# Every program carries its own C and C++ runtime and threads library: no MinGW DLL ships.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Windows 7 and later, Unicode API by default.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0601 -DWINVER=0x0601 -DUNICODE -D_UNICODE")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0601 -DWINVER=0x0601 -DUNICODE -D_UNICODE")
