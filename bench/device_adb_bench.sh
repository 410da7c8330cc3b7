#!/usr/bin/env bash
# Runs device_adb_bench against the simulated phone through a fresh adb server on a free
# port, and ends both afterwards. Needs a build with -DTOLVANE_BENCH=ON and phonesim, and
# the adbkit peer (scripts/install-deps.d/device.sh).
#   bench/device_adb_bench.sh [BUILD_DIR] [ITERATIONS] [SDK]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-bench}"
iterations="${2:-50}"
sdk="${3:-28}"
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
export ANDROID_ADB_SERVER_PORT="$port"
adb start-server >/dev/null 2>&1
"$build/tools/phonesim/phonesim" --sdk "$sdk" >/dev/null
cleanup() {
  pid="$("$build/tools/phonesim/phonesim-ctl" ping 2>/dev/null | grep -o '"pid": *[0-9]*' | grep -o '[0-9]*$' || true)"
  if [ -n "$pid" ]; then kill "$pid" || true; fi
  adb kill-server >/dev/null 2>&1 || true
}
trap cleanup EXIT
adb connect 127.0.0.1:7555 >/dev/null
"$build/bench/device_adb_bench" "$port" 127.0.0.1:7555 "$iterations"
