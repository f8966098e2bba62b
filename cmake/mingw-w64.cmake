# Cross-builds a Windows form with mingw-w64, for the processor the including
# toolchain file sets. The posix thread model gives std::mutex and
# std::call_once; everything is linked statically, so a program needs no
# compiler runtime DLL beside it, only TARVIX.dll.
set(CMAKE_SYSTEM_NAME Windows)

set(mingw_prefix ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${mingw_prefix}-gcc-posix ${mingw_prefix}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${mingw_prefix}-g++-posix ${mingw_prefix}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${mingw_prefix}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# Tests run the programs under the Wine loader of this form (not on PATH);
# on a machine that runs no 32-bit programs the test step sends the 32-bit
# loader through an emulator of its own.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    find_program(PELLOMIR_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
else()
    find_program(PELLOMIR_WINE NAMES wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
endif()
if(PELLOMIR_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${PELLOMIR_WINE})
endif()
