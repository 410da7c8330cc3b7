# Shared settings of the Windows cross-build scripts (sourced, not run).
# The cache lives outside the work tree and is reused by every clone on this machine.
TOLVANE_WIN_CACHE="${TOLVANE_WIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tolvane/mingw}"
TOLVANE_QT_PREFIX="$TOLVANE_WIN_CACHE/qt5"
TOLVANE_DEPS_PREFIX="$TOLVANE_WIN_CACHE/deps"
TOLVANE_MINGW_TRIPLE=x86_64-w64-mingw32
TOLVANE_MINGW_GCC_LIB="/usr/lib/gcc/$TOLVANE_MINGW_TRIPLE/$(ls /usr/lib/gcc/$TOLVANE_MINGW_TRIPLE 2>/dev/null | grep -- -posix | sort -V | tail -1)"
TOLVANE_MINGW_SYS_LIB="/usr/$TOLVANE_MINGW_TRIPLE/lib"

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

# apt_install PKG...: installs the packages that are missing.
apt_install() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The cross compiler, wine and the tools of the Windows scripts (Debian packages).
TOLVANE_WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev
  wine wine64 xvfb xauth x11-apps netpbm fonts-wqy-microhei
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

# debian_source PACKAGE DEST: unpacks Debian's source package into DEST (once), through a
# private apt configuration so that the system's sources stay as they are.
debian_source() {
  local pkg="$1" dest="$2" apt_dir="$TOLVANE_WIN_CACHE/apt"
  [ -d "$dest" ] && [ -n "$(ls -A "$dest" 2>/dev/null)" ] && return 0
  local codename
  codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/etc"
  cat >"$apt_dir/etc/sources.list" <<SRC
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $codename main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $codename-updates main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security $codename-security main
SRC
  local opts=(-o "Dir::Etc::sourcelist=$apt_dir/etc/sources.list" -o "Dir::Etc::sourceparts=-"
              -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
              -o "Debug::NoLocking=1" -qq)
  if [ "$(id -u)" = 0 ]; then opts+=(-o "APT::Sandbox::User=root"); fi
  apt-get "${opts[@]}" update
  local work="$dest.download"
  rm -rf "$work" && mkdir -p "$work"
  (cd "$work" && apt-get "${opts[@]}" source "$pkg" >/dev/null)
  local tree
  tree="$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -1)"
  [ -n "$tree" ] || { echo "no source tree for $pkg" >&2; return 1; }
  rm -rf "$dest" && mv "$tree" "$dest" && rm -rf "$work"
}
