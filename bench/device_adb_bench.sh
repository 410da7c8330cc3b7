#!/usr/bin/env bash
# Runs device_adb_bench against the simulated phone through a fresh adb server on a free
# port, once per Android version (by default 23, the emulator's Android 6.0.1, and 28), and
# ends both afterwards. Needs a build with -DTOLVANE_BENCH=ON and phonesim, and the adbkit
# peer (scripts/install-deps.d/device.sh). Exit status 1 when a target is missed.
#   bench/device_adb_bench.sh [BUILD_DIR] [ITERATIONS] [SDK...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-bench}"
iterations="${2:-50}"
shift 2 2>/dev/null || shift $#
sdks=("$@")
[ ${#sdks[@]} -gt 0 ] || sdks=(23 28)
PHONE_BUILD="$build"
. "$root/scripts/lib/phone.sh"
port="$(free_port)"
export ANDROID_ADB_SERVER_PORT="$port"
# shellcheck disable=SC2317  # called by the EXIT trap
cleanup() {
  stop_phone
  adb kill-server >/dev/null 2>&1 || true
}
trap cleanup EXIT
adb start-server >/dev/null 2>&1
status=0
for sdk in "${sdks[@]}"; do
  echo "== SDK $sdk"
  start_phone "$build/tools/phonesim/phonesim" --profile fast --sdk "$sdk"
  adb connect 127.0.0.1:7555 >/dev/null
  "$build/bench/device_adb_bench" "$port" 127.0.0.1:7555 "$iterations" "SDK $sdk" || status=1
  adb disconnect 127.0.0.1:7555 >/dev/null 2>&1 || true
  stop_phone
  sleep 0.5
done
exit "$status"
