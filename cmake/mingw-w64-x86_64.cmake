# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers, in their
# POSIX thread model (std::thread, std::mutex and std::condition_variable need
# it; the win32 model lacks them in GCC 12). The programs it builds run under
# Wine on Linux or on Windows, beside the system's opengl32.dll.
#
# Dependencies built for Windows (oneTBB, Imath, GoogleTest, libpng, zlib)
# live in the prefixes listed in VLK_MINGW_PREFIXES, which
# cmake/windows-deps.sh builds and prints.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VLK_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VLK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VLK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VLK_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${VLK_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "archiver")
set(CMAKE_RANLIB ${VLK_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "ranlib")

# Look for libraries and headers only in the MinGW sysroot and in the
# dependency prefixes, never in the host's /usr.
set(VLK_MINGW_PREFIXES "" CACHE STRING "Prefixes of the dependencies built for Windows")
set(CMAKE_FIND_ROOT_PATH /usr/${VLK_MINGW_TRIPLE} ${VLK_MINGW_PREFIXES})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VLK_MINGW_PREFIXES)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run through Wine when CTest or a build step runs them.
find_program(VLK_WINE_LAUNCHER NAMES wine)
if(VLK_WINE_LAUNCHER)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VLK_WINE_LAUNCHER})
endif()
