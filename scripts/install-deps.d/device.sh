#!/usr/bin/env bash
# The Node ADB client @devicefarmer/adbkit, the peer of the device layer's ADB benchmark
# (bench/device_adb_bench). Installed outside the work tree; idempotent.
set -euo pipefail
dir="${TOLVANE_NODE_DIR:-$HOME/.cache/tolvane/node}"
version="4.2.0"
if [ -f "$dir/node_modules/@devicefarmer/adbkit/package.json" ] &&
   grep -q "\"version\": \"$version\"" "$dir/node_modules/@devicefarmer/adbkit/package.json"; then
  exit 0
fi
mkdir -p "$dir"
echo "install-deps: @devicefarmer/adbkit $version into $dir"
npm install --silent --no-audit --no-fund --prefix "$dir" "@devicefarmer/adbkit@$version" >/dev/null
