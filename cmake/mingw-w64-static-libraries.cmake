# Read after project() by the MinGW-w64 toolchain file: find_library takes static archives
# (and MinGW's import libraries of Windows DLLs, which are .a too), never a DLL's .dll.a.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
