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
  dpkg-dev cmake ninja-build perl python3 zip unzip curl googletest nlohmann-json3-dev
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
  # A program that crashes gets wine's debugger, which by default opens a crash dialog and
  # waits for someone to close it: without a desktop that is until the test's time-out,
  # with no word of the crash. Without the dialog the debugger prints the backtrace and
  # ends the program at once.
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
    >/dev/null 2>&1 </dev/null || true
}
stop_wine() {
  wineserver -k >/dev/null 2>&1 || true
}

# ctest_under_wine BUILD NAME: the tests of a cross-build under the running wine server.
# Wine itself now and then fails a program for reasons of its own (seen in many hundred
# runs: a test "failed" in 0.01 s with no output, before its program could run). Failed
# tests get one more run, alone, with a warning; a test that fails again fails the command.
# The output is kept for scripts/test's list of the slowest tests.
ctest_under_wine() {
  local build="$1" name="$2"
  mkdir -p "$build/Testing"
  if ! (cd "$build" && ctest --output-on-failure --timeout 300 -j "$(nproc)") | tee "$build/Testing/tolvane-ctest.log"; then
    echo "$name: running the failed tests again, one at a time" >&2
    (cd "$build" && ctest --rerun-failed --output-on-failure --timeout 300)
    echo "$name: WARNING: the tests above failed under wine once and passed when run again" >&2
  fi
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

# --- third-party sources ---------------------------------------------------------------
# Every library built for Windows names its sources in a fixed order, each one a line:
#   debian PACKAGE                  Debian's source package through the machine's apt (apt
#                                   checks every file against the signed index)
#   npm NAME@VERSION SHA256 FOLDER  a package of the npm registry (through the machine's npm)
#                                   that carries the library's sources in FOLDER; its tarball
#                                   must have this SHA-256
#   dir FOLDER PACKAGE              a folder of sources installed by a Debian package
# The first source whose tree holds the library's files is used; when none does, the script
# stops with the library, each source tried and its answer. Nothing else is fetched.

# Private apt state for source packages (the system's own lists stay as they are); updated
# once per script run.
TOLVANE_APT_SOURCE_READY=""
apt_source_opts() {
  local apt_dir="$TOLVANE_WIN_CACHE/apt"
  TOLVANE_APT_OPTS=(-o "Dir::Etc::sourcelist=$apt_dir/etc/sources.list"
                    -o "Dir::Etc::sourceparts=$apt_dir/etc/sources.list.d"
                    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
                    -o "Debug::NoLocking=1" -qq)
  if [ "$(id -u)" = 0 ]; then TOLVANE_APT_OPTS+=(-o "APT::Sandbox::User=root"); fi
}
apt_source_update() { # sets TOLVANE_SOURCE_ANSWER and returns 1 on failure
  [ -n "$TOLVANE_APT_SOURCE_READY" ] && return 0
  local apt_dir="$TOLVANE_WIN_CACHE/apt"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/etc"
  apt_source_config "$apt_dir/etc"
  apt_source_opts
  if ! apt-get "${TOLVANE_APT_OPTS[@]}" update >"$apt_dir/update.log" 2>&1; then
    TOLVANE_SOURCE_ANSWER="apt-get update failed: $(first_errors "$apt_dir/update.log" '^(E|Err):')"
    return 1
  fi
  TOLVANE_APT_SOURCE_READY=1
}

# first_errors LOG REGEX: the first lines of LOG matching REGEX (else its last lines), on
# one line: a source's answer in the message of a library that could not be had.
first_errors() {
  local lines
  lines="$(grep -E "$2" "$1" 2>/dev/null | head -n 3)"
  [ -n "$lines" ] || lines="$(tail -n 3 "$1" 2>/dev/null)"
  [ -n "$lines" ] || lines="(no output)"
  echo "$lines" | tr '\n' ' ' | sed 's/[[:space:]]*$//'
}

# The fetchers: each puts the library's tree into DEST and sets TOLVANE_SOURCE_USED, or sets
# TOLVANE_SOURCE_ANSWER and returns 1. They run as conditions, so every step is checked here.
fetch_debian() { # DEST CHECK-FILE PACKAGE
  local dest="$1" check="$2" pkg="$3" work="$1.download" tree version
  apt_source_update || return 1
  rm -rf "$work" && mkdir -p "$work"
  if ! (cd "$work" && apt-get "${TOLVANE_APT_OPTS[@]}" source "$pkg") >"$work.log" 2>&1; then
    TOLVANE_SOURCE_ANSWER="$(first_errors "$work.log" '^(E|W|Err):')"
    rm -rf "$work"
    return 1
  fi
  version="$(sed -n 's/^Version: //p' "$work"/*.dsc 2>/dev/null | head -n 1)"
  tree="$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)"
  if [ -z "$tree" ] || [ ! -e "$tree/$check" ]; then
    TOLVANE_SOURCE_ANSWER="version ${version:-?} was fetched, but it has no $check"
    rm -rf "$work"
    return 1
  fi
  rm -rf "$dest" && mv "$tree" "$dest" && rm -rf "$work" "$work.log"
  TOLVANE_SOURCE_USED="Debian's source package $pkg $version"
}
fetch_npm() { # DEST CHECK-FILE NAME@VERSION SHA256 FOLDER
  local dest="$1" check="$2" spec="$3" sum="$4" folder="$5" work="$1.download" tarball got
  if ! command -v npm >/dev/null 2>&1; then
    TOLVANE_SOURCE_ANSWER="npm is not installed (run scripts/install-deps)"
    return 1
  fi
  rm -rf "$work" && mkdir -p "$work"
  # --ignore-scripts: nothing of the package runs here; only its files are used.
  if ! (cd "$work" && npm pack --silent --ignore-scripts "$spec") >"$work.log" 2>&1; then
    TOLVANE_SOURCE_ANSWER="$(first_errors "$work.log" '^npm (ERR!|error) ')"
    rm -rf "$work"
    return 1
  fi
  tarball="$(find "$work" -maxdepth 1 -name '*.tgz' | head -n 1)"
  got="$( [ -n "$tarball" ] && sha256sum "$tarball" | cut -d ' ' -f 1)"
  if [ "$got" != "$sum" ]; then
    TOLVANE_SOURCE_ANSWER="the tarball's SHA-256 is ${got:-(no tarball)}, expected $sum"
    rm -rf "$work"
    return 1
  fi
  if ! tar -xzf "$tarball" -C "$work" 2>"$work.log" || [ ! -e "$work/package/$folder/$check" ]; then
    TOLVANE_SOURCE_ANSWER="the package has no $folder/$check"
    rm -rf "$work"
    return 1
  fi
  rm -rf "$dest" && mv "$work/package/$folder" "$dest" && rm -rf "$work" "$work.log"
  TOLVANE_SOURCE_USED="the npm package $spec ($folder, SHA-256 checked)"
}
fetch_dir() { # DEST CHECK-FILE FOLDER PACKAGE
  local dest="$1" check="$2" dir="$3" pkg="$4" version
  if [ ! -e "$dir/$check" ]; then
    TOLVANE_SOURCE_ANSWER="$dir/$check is missing (Debian package $pkg; run scripts/install-deps)"
    return 1
  fi
  rm -rf "$dest" && mkdir -p "$(dirname "$dest")" && cp -r "$dir" "$dest"
  # shellcheck disable=SC2016  # ${Version} is dpkg-query's own field name
  version="$(dpkg-query -W -f='${Version}' "$pkg" 2>/dev/null || true)"
  TOLVANE_SOURCE_USED="$dir (Debian package $pkg${version:+ $version})"
}

# third_party_source LIBRARY DEST CHECK-FILE SOURCE...: the library's tree in DEST from the
# first SOURCE (lines as above) that serves one holding CHECK-FILE; TOLVANE_SOURCE_USED says
# which. A tree fetched before (DEST/.tolvane-source) is used as it is. Stops the script when
# no source serves the library.
third_party_source() {
  local lib="$1" dest="$2" check="$3" line kind args tried=()
  shift 3
  if [ -f "$dest/.tolvane-source" ] && [ -e "$dest/$check" ]; then
    TOLVANE_SOURCE_USED="$(cat "$dest/.tolvane-source")"
    echo "$TOLVANE_SCRIPT: $lib from $TOLVANE_SOURCE_USED (fetched before)"
    return 0
  fi
  mkdir -p "$(dirname "$dest")"
  for line in "$@"; do
    read -r kind args <<<"$line"
    TOLVANE_SOURCE_ANSWER="" TOLVANE_SOURCE_USED=""
    # shellcheck disable=SC2086  # the source's fields are words
    case "$kind" in
      debian|npm|dir) if "fetch_$kind" "$dest" "$check" $args; then
                        echo "$TOLVANE_SOURCE_USED" >"$dest/.tolvane-source"
                        echo "$TOLVANE_SCRIPT: $lib from $TOLVANE_SOURCE_USED"
                        return 0
                      fi ;;
      *) TOLVANE_SOURCE_ANSWER="unknown kind of source" ;;
    esac
    tried+=("$line: $TOLVANE_SOURCE_ANSWER")
    echo "$TOLVANE_SCRIPT: $lib: $line: $TOLVANE_SOURCE_ANSWER" >&2
  done
  local message
  message="无法获得 $lib 的源码 / no source of $lib could be had; tried in this order:"
  for line in "${tried[@]}"; do message="$message"$'\n'"  $line"; done
  die "$message"
}

# debian_source_served PACKAGE: says whether every file of Debian's source package is still
# served, by the URIs apt gives and a one-byte range request for each; stops at the first
# file that is not, naming it.
debian_source_served() {
  local pkg="$1" uri file count=0 code proxy=""
  apt_source_update || die "$pkg: $TOLVANE_SOURCE_ANSWER"
  local uris="$TOLVANE_WIN_CACHE/apt/$pkg.uris"
  apt-get "${TOLVANE_APT_OPTS[@]}" source --print-uris "$pkg" >"$uris" 2>&1 ||
    die "apt 找不到源码包 $pkg / apt knows no source package $pkg: $(first_errors "$uris" '^(E|W):')"
  # The proxy of the machine's apt, if it names one, serves these requests too.
  eval "$(apt-config shell proxy Acquire::http::Proxy)"
  while read -r uri file _; do
    uri="${uri//\'/}"
    code="$(curl -s -o /dev/null -r 0-0 --max-time 60 ${proxy:+--proxy "$proxy"} -w '%{http_code}' "$uri" || true)"
    case "$code" in
      200|206) count=$((count + 1)) ;;
      *) die "$pkg 的源码文件已无法下载 / a file of the source package $pkg is not served: $file ($uri answers ${code:-nothing})" ;;
    esac
  done < <(grep "^'" "$uris")
  [ "$count" -gt 0 ] || die "apt lists no files for the source package $pkg"
  echo "$TOLVANE_SCRIPT: all $count files of the source package $pkg are served"
}

# qt_zh_translation: Qt's Chinese texts for the zip (the .qm file is the same on every
# system). Fails with a message when Debian's package is missing.
qt_zh_translation() {
  local file=/usr/share/qt5/translations/qtbase_zh_CN.qm
  [ -f "$file" ] ||
    die "找不到 Qt 的中文翻译 / Qt's Chinese translation is missing ($file); run scripts/install-deps (package qttranslations5-l10n)"
  echo "$file"
}
