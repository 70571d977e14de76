# Cross build of a Windows DLL and its tests with mingw-w64, posix thread
# model (GoogleTest and std::thread need it). VZ_MINGW_TARGET chooses the
# compilers: i686 for 32-bit Windows (the default), x86_64 for 64-bit.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw.cmake [-DVZ_MINGW_TARGET=x86_64] ...
set(VZ_MINGW_TARGET i686 CACHE STRING "mingw-w64 target: i686 (32-bit Windows) or x86_64 (64-bit)")
# CMake reads this file again for each check it compiles: tell those the choice.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VZ_MINGW_TARGET)
if(VZ_MINGW_TARGET STREQUAL "i686")
  set(CMAKE_SYSTEM_PROCESSOR x86)
elseif(VZ_MINGW_TARGET STREQUAL "x86_64")
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
else()
  message(FATAL_ERROR "VZ_MINGW_TARGET must be i686 or x86_64, not '${VZ_MINGW_TARGET}'")
endif()
set(mingw_triple ${VZ_MINGW_TARGET}-w64-mingw32)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
unset(mingw_triple)
