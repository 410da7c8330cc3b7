#!/bin/sh
# Runs a test program as the unprivileged user "nobody". The program is copied to a fresh
# folder first, since the build folder may sit below a home that nobody may not enter.
set -eu
program="$1"; shift
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$program" "$dir/"
chmod 755 "$dir" "$dir/$(basename "$program")"
cd "$dir"
setpriv --reuid=65534 --regid=65534 --clear-groups "$dir/$(basename "$program")" "$@"
