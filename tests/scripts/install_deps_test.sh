#!/usr/bin/env bash
# The set-up scripts on a machine that has never had the cross compiler or wine: the
# package manager and npm are recording stand-ins, and, where this runs as root, the
# mingw folders are hidden under empty ones in a private mount namespace.
#   tests/scripts/install_deps_test.sh [ROOT]
set -uo pipefail
root="$(cd "${1:-$(dirname "$0")/../..}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

mkdir -p "$work/bin" "$work/empty"
# apt-get: records every call, installs nothing.
cat >"$work/bin/apt-get" <<'SH'
#!/bin/sh
echo "apt-get $*" >>"$STANDIN_LOG"
SH
# dpkg-query -W -f=... PKG...: the packages matching STANDIN_MISSING are not installed, the
# rest are.
cat >"$work/bin/dpkg-query" <<'SH'
#!/bin/sh
shift 2
status=0
for pkg; do
  if echo "$pkg" | grep -Eq "$STANDIN_MISSING"; then
    echo "dpkg-query: no packages found matching $pkg" >&2
    status=1
  else
    echo "$pkg install ok installed"
  fi
done
exit $status
SH
# npm: records and fails, as on a machine without access to the registry.
cat >"$work/bin/npm" <<'SH'
#!/bin/sh
echo "npm $*" >>"$STANDIN_LOG"
echo "npm: no registry here" >&2
exit 1
SH
chmod +x "$work/bin/"*

# run_install_deps MISSING_REGEX: runs install-deps with the stand-ins; its output in
# $work/out, the recorded calls in $work/log, its exit status as the function's.
run_install_deps() {
  : >"$work/log"
  local hide=""
  if [ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null; then
    for dir in /usr/lib/gcc/x86_64-w64-mingw32 /usr/x86_64-w64-mingw32 /usr/lib/wine; do
      [ -d "$dir" ] && hide="$hide mount --bind '$work/empty' '$dir' &&"
    done
  fi
  STANDIN_LOG="$work/log" STANDIN_MISSING="$1" PATH="$work/bin:$PATH" \
    TOLVANE_APK_DIR="$work/apks" TOLVANE_NODE_DIR="$work/node" TOLVANE_WIN_CACHE="$work/win" \
    unshare_or_not bash -c "$hide \"\$0\"" "$root/scripts/install-deps" >"$work/out" 2>&1
}
unshare_or_not() {
  if [ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null; then unshare -m "$@"; else "$@"; fi
}

# 1. A machine without the cross compiler and wine: install-deps gets to its install step
#    and asks apt for them, then says which later step failed and why.
run_install_deps 'mingw|wine'
status=$?
[ "$status" -ne 0 ] || fail "install-deps succeeded although npm failed"
grep -q '^apt-get update' "$work/log" || fail "apt-get update was not run"
install_line="$(grep '^apt-get install' "$work/log" || true)"
for pkg in g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine wine64; do
  echo "$install_line" | grep -qw -- "$pkg" || fail "the install step does not name $pkg: $install_line"
done
echo "$install_line" | grep -qw -- qtbase5-dev && fail "an installed package was installed again"
grep -q 'install-deps: installing .*g++-mingw-w64-x86-64-posix' "$work/out" ||
  fail "install-deps does not say what it installs"
grep -q 'step failed: running install-deps.d/' "$work/out" || fail "the failed step is not named"
grep -q 'command (line [0-9]*, exit status [1-9]' "$work/out" || fail "the failed command is not named"

# 2. Everything installed: apt-get is not called at all.
run_install_deps '^$'
grep -q '^apt-get' "$work/log" && fail "apt-get ran although nothing was missing"

# 3. Asking for the cross compiler's folder before it is installed says what is missing.
out="$(TOLVANE_MINGW_GCC_ROOT="$work/empty" bash -c '
  set -euo pipefail
  . "$1/scripts/lib/common.sh"
  . "$1/scripts/lib/windows-env.sh"
  mingw_gcc_lib' probe "$root" 2>&1)" && fail "mingw_gcc_lib succeeded without a cross compiler"
echo "$out" | grep -q 'g++-mingw-w64-x86-64-posix' || fail "mingw_gcc_lib does not name the package: $out"

if [ "$failures" -ne 0 ]; then
  echo "--- install-deps output of the last run:" >&2
  cat "$work/out" >&2
  exit 1
fi
echo "install-deps checks passed"
