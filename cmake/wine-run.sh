#!/bin/sh
# Runs a Windows program of the cross-build under wine: the test emulator of CMake and
# ctest. The compiler's runtime DLLs and Qt's bin/ folder (TOLVANE_QT_PREFIX) are found
# through WINEPATH; of wine's own messages only its errors are shown (none in a good run),
# so that a program wine could not start does not fail without a word.
gcc_lib=$(find /usr/lib/gcc/x86_64-w64-mingw32 -mindepth 1 -maxdepth 1 -name '*-posix' 2>/dev/null | sort -V | tail -n 1)
path="$gcc_lib;/usr/x86_64-w64-mingw32/lib"
if [ -n "${TOLVANE_QT_PREFIX:-}" ]; then
  path="$path;$TOLVANE_QT_PREFIX/bin"
  # Qt's built-in plugin folder is a Linux path; wine sees the Linux root as drive Z:.
  export QT_PLUGIN_PATH="Z:$TOLVANE_QT_PREFIX/plugins"
fi
WINEPATH="$path${WINEPATH:+;$WINEPATH}" WINEDEBUG="${WINEDEBUG:--all,err+all}" exec wine "$@"
