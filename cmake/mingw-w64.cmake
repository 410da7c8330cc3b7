# Cross-build for 64-bit Windows with Debian's mingw-w64 (posix threads).
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DTOLVANE_WIN_DEPS=<prefix> ...
# TOLVANE_WIN_DEPS is the folder with the third-party libraries built for Windows
# (scripts/build-mingw-deps); Qt's installed tree goes in CMAKE_PREFIX_PATH. Test programs
# run under wine through cmake/wine-run.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TOLVANE_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${TOLVANE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOLVANE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TOLVANE_MINGW_TRIPLE}-windres)

set(TOLVANE_WIN_DEPS "" CACHE PATH "Third-party libraries built for Windows")
set(CMAKE_FIND_ROOT_PATH /usr/${TOLVANE_MINGW_TRIPLE} ${TOLVANE_WIN_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Prefixes given on the command line (Qt's tree) are searched as they are.
list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH})

# pkg-config must see the Windows libraries only. The file is read again for CMake's own
# test projects, where the setting is not passed: the environment is left as it is there.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TOLVANE_WIN_DEPS)
if(TOLVANE_WIN_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR} "${TOLVANE_WIN_DEPS}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
endif()

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
