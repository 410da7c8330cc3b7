#!/usr/bin/env bash
# Where the Windows build's third-party sources come from: each library's sources are tried
# in order, what a source serves is checked, and a library that no source serves stops the
# script with every answer. apt-get and npm are recording stand-ins serving the fixtures
# made here; Qt's check of its source package asks a loopback HTTP server.
#   tests/scripts/third_party_sources_test.sh [ROOT]
set -uo pipefail
root="$(cd "${1:-$(dirname "$0")/../..}" && pwd)"
work="$(mktemp -d)"
server=""
trap '[ -z "$server" ] || kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

mkdir -p "$work/bin" "$work/apt" "$work/npm"
# apt-get: "source PKG" unpacks the fixture $STANDIN_APT/PKG (a tree and its .dsc), or
# answers as Debian's archive does for files it no longer serves; "source --print-uris"
# prints $STANDIN_APT/PKG.uris.
cat >"$work/bin/apt-get" <<'SH'
#!/bin/sh
echo "apt-get $*" >>"$STANDIN_LOG"
for pkg; do :; done
case " $* " in
  *" source --print-uris "*) cat "$STANDIN_APT/$pkg.uris" ;;
  *" source "*)
    if [ -d "$STANDIN_APT/$pkg" ]; then cp -r "$STANDIN_APT/$pkg/." .; exit 0; fi
    echo "E: Failed to fetch ${pkg}_1.0.orig.tar.gz  404  Not Found" >&2
    echo "E: Failed to fetch some archives." >&2
    exit 100 ;;
esac
SH
# npm: "pack ... NAME@VERSION" copies the fixture $STANDIN_NPM/NAME@VERSION.tgz here, or
# answers as the registry does for a version it does not have.
cat >"$work/bin/npm" <<'SH'
#!/bin/sh
echo "npm $*" >>"$STANDIN_LOG"
for spec; do :; done
if [ -f "$STANDIN_NPM/$spec.tgz" ]; then
  cp "$STANDIN_NPM/$spec.tgz" "./$(echo "$spec" | tr '@' '-').tgz" && exit 0
fi
echo "npm error code ETARGET" >&2
echo "npm error notarget No matching version found for $spec." >&2
exit 1
SH
chmod +x "$work/bin/"*

# debian_fixture PACKAGE VERSION FILE...: a source package whose tree holds the FILEs.
debian_fixture() {
  local pkg="$1" ver="$2" f
  shift 2
  mkdir -p "$work/apt/$pkg/$pkg-$ver"
  printf 'Format: 3.0 (quilt)\nSource: %s\nVersion: %s\n' "$pkg" "$ver" >"$work/apt/$pkg/${pkg}_$ver.dsc"
  for f in "$@"; do mkdir -p "$(dirname "$work/apt/$pkg/$pkg-$ver/$f")" && echo "/* $f */" >"$work/apt/$pkg/$pkg-$ver/$f"; done
}
# npm_fixture NAME@VERSION FOLDER FILE...: a package tarball with the FILEs in FOLDER;
# prints the tarball's SHA-256.
npm_fixture() {
  local spec="$1" folder="$2" f tree="$work/npm-tree"
  shift 2
  rm -rf "$tree" && mkdir -p "$tree/package/$folder"
  for f in "$@"; do mkdir -p "$(dirname "$tree/package/$folder/$f")" && echo "/* $f */" >"$tree/package/$folder/$f"; done
  tar -czf "$work/npm/$spec.tgz" -C "$tree" package
  sha256sum "$work/npm/$spec.tgz" | cut -d ' ' -f 1
}

debian_fixture goodlib 1.2-3 src/lib.c
debian_fixture hollowlib 1.0-1 README
good_sum="$(npm_fixture lib-in-npm@2.0.0 deps/lib src/lib.c)"
wrong_sum="$(echo "$good_sum" | tr '0-9a-f' '1-9a-f0')"
mkdir -p "$work/usr-src/lib/src" && echo '/* lib */' >"$work/usr-src/lib/src/lib.c"

# fetch LIBRARY SOURCE...: third_party_source into $work/cache/src/lib; output in
# $work/out, recorded calls in $work/log, exit status as the function's.
fetch() {
  : >"$work/log"
  STANDIN_LOG="$work/log" STANDIN_APT="$work/apt" STANDIN_NPM="$work/npm" PATH="$work/bin:$PATH" \
    TOLVANE_WIN_CACHE="$work/cache" bash -c '
      set -euo pipefail
      . "$1/scripts/lib/common.sh"
      . "$1/scripts/lib/windows-env.sh"
      lib="$2"; shift 2
      third_party_source "$lib" "$TOLVANE_WIN_CACHE/src/lib" src/lib.c "$@"
      echo "USED: $TOLVANE_SOURCE_USED"' fetch "$root" "$@" >"$work/out" 2>&1
}

# 1. The first source that serves the library's files is used, whatever failed before it.
#    name | sources (;-separated) | the source used
while IFS='|' read -r name sources used; do
  IFS=';' read -r -a list <<<"$sources"
  rm -rf "$work/cache"
  if ! fetch mylib "${list[@]}"; then
    fail "$name: no source was used"; cat "$work/out" >&2; continue
  fi
  grep -qF "USED: $used" "$work/out" || fail "$name: expected \"$used\": $(cat "$work/out")"
  [ -f "$work/cache/src/lib/src/lib.c" ] || fail "$name: the library's tree is not in place"
  [ ! -e "$work/cache/src/lib.download" ] || fail "$name: the download folder was left behind"
done <<EOF
Debian's package|debian goodlib;npm lib-in-npm@2.0.0 $good_sum deps/lib|Debian's source package goodlib 1.2-3
Debian's files gone, npm next|debian gumbo-parser;npm lib-in-npm@2.0.0 $good_sum deps/lib|the npm package lib-in-npm@2.0.0 (deps/lib, SHA-256 checked)
Debian's tree without the files|debian hollowlib;npm lib-in-npm@2.0.0 $good_sum deps/lib|the npm package lib-in-npm@2.0.0
a folder a package installed|dir $work/none lib;dir $work/usr-src/lib googletest|$work/usr-src/lib (Debian package googletest
EOF

# 2. Nothing serves the library: the script stops, naming the library, each source in
#    order and its answer (a wrong checksum, a version the registry does not have).
rm -rf "$work/cache"
fetch gumbo "debian gumbo-parser" "npm lib-in-npm@2.0.0 $wrong_sum deps/lib" \
  "npm lib-in-npm@9.9.9 $good_sum deps/lib" "dir $work/none googletest"
status=$?
[ "$status" -ne 0 ] || fail "the fetch succeeded although no source served the library"
grep -q "no source of gumbo could be had; tried in this order:" "$work/out" || fail "the library is not named"
for answer in \
  "  debian gumbo-parser: E: Failed to fetch gumbo-parser_1.0.orig.tar.gz  404  Not Found" \
  "  npm lib-in-npm@2.0.0 $wrong_sum deps/lib: the tarball's SHA-256 is $good_sum, expected $wrong_sum" \
  "  npm lib-in-npm@9.9.9 $good_sum deps/lib: npm error code ETARGET npm error notarget No matching version found for lib-in-npm@9.9.9." \
  "  dir $work/none googletest: $work/none/src/lib.c is missing (Debian package googletest"; do
  grep -qF -- "$answer" "$work/out" || fail "the answer is missing: $answer"
done
[ ! -e "$work/cache/src/lib" ] || fail "a rejected source left a tree behind"

# 3. A tree fetched and checked before is used again without asking anybody.
rm -rf "$work/cache"
fetch mylib "debian goodlib" >/dev/null
fetch mylib "debian goodlib" || fail "the fetched tree was not used again"
[ ! -s "$work/log" ] || fail "apt or npm was asked again: $(cat "$work/log")"

# 4. build-mingw-deps with a version pinned that the registry does not have, while Debian
#    lost gumbo's files: it stops at gumbo and names both answers. With the pins as they
#    are, a tarball that is not the one pinned is refused.
mkdir -p "$work/tree" && cp -r "$root/scripts" "$work/tree/"
debian_fixture pugixml 1.13-0.2 src/pugixml.cpp
debian_fixture libzip 1.7.3-1 lib/zip.h
sed -i 's/"npm gumbo-parser@[^ ]*/"npm gumbo-parser@0.0.1/' "$work/tree/scripts/build-mingw-deps"
run_deps() {
  : >"$work/log"
  STANDIN_LOG="$work/log" STANDIN_APT="$work/apt" STANDIN_NPM="$work/npm" PATH="$work/bin:$PATH" \
    TOLVANE_WIN_CACHE="$work/deps-cache" "$1/scripts/build-mingw-deps" --sources-only >"$work/out" 2>&1
}
rm -rf "$work/deps-cache"
run_deps "$work/tree" && fail "build-mingw-deps succeeded with gumbo's version wrong"
grep -q "no source of gumbo could be had" "$work/out" || fail "gumbo is not named: $(cat "$work/out")"
grep -qF "debian gumbo-parser: E: Failed to fetch gumbo-parser_1.0.orig.tar.gz  404  Not Found" "$work/out" ||
  fail "Debian's answer for gumbo is missing"
grep -qF "No matching version found for gumbo-parser@0.0.1" "$work/out" || fail "npm's answer for gumbo is missing"
pinned="$(sed -n 's/^ *"npm \(gumbo-parser@[^ ]*\) .*/\1/p' "$root/scripts/build-mingw-deps")"
npm_fixture "$pinned" deps/gumbo-parser src/parser.c >/dev/null
rm -rf "$work/deps-cache"
run_deps "$root" && fail "build-mingw-deps took a gumbo tarball other than the one pinned"
grep -q "npm $pinned [0-9a-f]* deps/gumbo-parser: the tarball's SHA-256 is [0-9a-f]*, expected" "$work/out" ||
  fail "the wrong tarball is not named: $(cat "$work/out")"

# 5. Qt's source package: every file apt lists must still be served, else the check names
#    the first that is not.
mkdir -p "$work/site"
echo dsc >"$work/site/qt_1.dsc" && echo tar >"$work/site/qt_1.orig.tar.xz"
python3 -c '
import functools, http.server, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
handler.log_message = lambda *args: None
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
print(server.server_address[1], flush=True)
server.serve_forever()' "$work/site" >"$work/port" 2>/dev/null &
server=$!
for _ in $(seq 1 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port="$(cat "$work/port")"
check_source() {
  STANDIN_LOG="$work/log" STANDIN_APT="$work/apt" PATH="$work/bin:$PATH" no_proxy=127.0.0.1 \
    TOLVANE_WIN_CACHE="$work/qt-cache" bash -c '
      set -euo pipefail
      . "$1/scripts/lib/common.sh"
      . "$1/scripts/lib/windows-env.sh"
      debian_source_served qt' check "$root" >"$work/out" 2>&1
}
for f in qt_1.dsc qt_1.orig.tar.xz; do
  echo "'http://127.0.0.1:$port/$f' $f 4 SHA256:00"
done >"$work/apt/qt.uris"
check_source || fail "the source check failed although every file is served: $(cat "$work/out")"
grep -q "all 2 files of the source package qt are served" "$work/out" || fail "the check does not say what it found"
echo "'http://127.0.0.1:$port/qt_1.debian.tar.xz' qt_1.debian.tar.xz 4 SHA256:00" >>"$work/apt/qt.uris"
check_source && fail "the source check passed although a file is not served"
grep -q "not served: qt_1.debian.tar.xz .*answers 404" "$work/out" || fail "the missing file is not named: $(cat "$work/out")"

if [ "$failures" -ne 0 ]; then
  echo "--- output of the last run:" >&2
  cat "$work/out" >&2
  exit 1
fi
echo "third-party source checks passed"
