# shellcheck shell=bash disable=SC2034  # the variables are read by the scripts that source this
# Shared settings of the Windows cross-build scripts (sourced, not run, after common.sh).
# The cache lives outside the work tree and is reused by every clone on this machine.
# Nothing here looks at installed packages when sourced: the scripts source it before the
# cross compiler is installed, and ask for its folders only afterwards.
TOLVANE_WIN_CACHE="${TOLVANE_WIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tolvane/mingw}"
TOLVANE_QT_PREFIX="$TOLVANE_WIN_CACHE/qt5"
TOLVANE_DEPS_PREFIX="$TOLVANE_WIN_CACHE/deps"
TOLVANE_MINGW_TRIPLE=x86_64-w64-mingw32
# Where the cross compiler's runtime libraries are; a test of the scripts points it elsewhere.
TOLVANE_MINGW_GCC_ROOT="${TOLVANE_MINGW_GCC_ROOT:-/usr/lib/gcc/$TOLVANE_MINGW_TRIPLE}"

# mingw_gcc_lib: the folder of the posix-thread cross compiler's runtime (libstdc++-6.dll,
# libgcc_s_seh-1.dll). Fails with a message when the cross compiler is not installed.
mingw_gcc_lib() {
  local version
  version="$(find "$TOLVANE_MINGW_GCC_ROOT" -mindepth 1 -maxdepth 1 -name '*-posix' -printf '%f\n' 2>/dev/null |
    sort -V | tail -n 1)"
  [ -n "$version" ] ||
    die "找不到 mingw-w64 交叉编译器 / the mingw-w64 cross compiler is missing ($TOLVANE_MINGW_GCC_ROOT/*-posix); run scripts/install-deps (package g++-mingw-w64-x86-64-posix)"
  echo "$TOLVANE_MINGW_GCC_ROOT/$version"
}

# mingw_sys_lib: the folder of the cross compiler's Windows import libraries.
mingw_sys_lib() {
  local dir="/usr/$TOLVANE_MINGW_TRIPLE/lib"
  [ -d "$dir" ] ||
    die "找不到 mingw-w64 的系统库 / the mingw-w64 runtime is missing ($dir); run scripts/install-deps (package mingw-w64-x86-64-dev)"
  echo "$dir"
}

# The cross compiler, wine and the tools of the Windows scripts (Debian packages).
TOLVANE_WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev
  wine wine64 xvfb xauth x11-apps netpbm xdotool fonts-wqy-microhei
  dpkg-dev cmake ninja-build perl python3 zip unzip googletest nlohmann-json3-dev
)
install_windows_toolchain() {
  apt_install "${TOLVANE_WINDOWS_PACKAGES[@]}"
}

# start_wine PREFIX: a booted wine prefix with its server kept running until stop_wine, so
# that each program run under wine does not pay for the server's start (seconds each).
start_wine() {
  export WINEPREFIX="$1" WINEDEBUG="${WINEDEBUG:--all,err+all}" WINEARCH=win64
  mkdir -p "$WINEPREFIX"
  # The redirections matter: a server holding the caller's output open hangs pipelines.
  wineserver -p >/dev/null 2>&1 </dev/null || true
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wine wineboot --init >/dev/null 2>&1 </dev/null
  fi
  # The first program under a server starts wine's own services, which inherit its output
  # and live as long as the server: started here, they hold nobody's pipe (otherwise a test
  # whose output is read to the end waits for them until its time-out).
  wine cmd /c exit >/dev/null 2>&1 </dev/null || true
  # That first start may also update the prefix (after an update of wine, or when the
  # prefix's time stamp says so), which ends the desktop process it started; the Qt programs
  # that come first then hang or crash while wine starts another. A second start finds the
  # prefix current and leaves the desktop running.
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  wineserver -p >/dev/null 2>&1 </dev/null || true
  wine cmd /c exit >/dev/null 2>&1 </dev/null || true
}
stop_wine() {
  wineserver -k >/dev/null 2>&1 || true
}

# apt_source_config DIR: writes DIR/sources.list and DIR/sources.list.d/ with the machine's
# own package sources turned into source-package sources, so that a mirror, a proxy or a
# private archive configured on this machine serves the sources too.
apt_source_config() {
  local out="$1" f
  rm -rf "$out/sources.list.d" && mkdir -p "$out/sources.list.d"
  : >"$out/sources.list"
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^[[:space:]]*deb\([[:space:]]\)/deb-src\1/p' /etc/apt/sources.list >"$out/sources.list"
  fi
  for f in /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n 's/^[[:space:]]*deb\([[:space:]]\)/deb-src\1/p' "$f" >"$out/sources.list.d/$(basename "$f")"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed 's/^Types:.*$/Types: deb-src/' "$f" >"$out/sources.list.d/$(basename "$f")"
  done
  grep -rqs -e '^deb-src' -e '^Types: deb-src' "$out" ||
    die "这台机器的 apt 没有配置软件源 / no package source is configured in /etc/apt"
}

# debian_source PACKAGE DEST: unpacks Debian's source package into DEST (once), through a
# private apt state so that the system's own lists stay as they are.
debian_source() {
  local pkg="$1" dest="$2" apt_dir="$TOLVANE_WIN_CACHE/apt"
  [ -d "$dest" ] && [ -n "$(ls -A "$dest" 2>/dev/null)" ] && return 0
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/etc"
  apt_source_config "$apt_dir/etc"
  local opts=(-o "Dir::Etc::sourcelist=$apt_dir/etc/sources.list"
              -o "Dir::Etc::sourceparts=$apt_dir/etc/sources.list.d"
              -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
              -o "Debug::NoLocking=1" -qq)
  if [ "$(id -u)" = 0 ]; then opts+=(-o "APT::Sandbox::User=root"); fi
  apt-get "${opts[@]}" update
  local work="$dest.download"
  rm -rf "$work" && mkdir -p "$work"
  (cd "$work" && apt-get "${opts[@]}" source "$pkg" >/dev/null)
  local tree
  tree="$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)"
  [ -n "$tree" ] || die "no source tree for $pkg"
  rm -rf "$dest" && mv "$tree" "$dest" && rm -rf "$work"
}

# qt_zh_translation: Qt's Chinese texts for the zip (the .qm file is the same on every
# system). Fails with a message when Debian's package is missing.
qt_zh_translation() {
  local file=/usr/share/qt5/translations/qtbase_zh_CN.qm
  [ -f "$file" ] ||
    die "找不到 Qt 的中文翻译 / Qt's Chinese translation is missing ($file); run scripts/install-deps (package qttranslations5-l10n)"
  echo "$file"
}
