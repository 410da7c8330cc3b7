#!/usr/bin/env bash
# The service cycle on a shop's account (bench/cycle_bench.py says what it measures): the
# simulated phone with --profile real behind the stand-in emulator folder, Debian's adb on a
# private port, tolvane-cli run with all three services on. The phone must listen on
# 127.0.0.1:7555, the emulator's fixed address: where the system allows, the benchmark gets
# a network of its own. Exit status 1 when a target is missed.
#   bench/cycle_bench.sh [BUILD_DIR]   (default build-bench; its files stay in BUILD_DIR/cycle)
# CYCLE_IDLE_SCALE and CYCLE_BUSY_SCALE set the time scales (bench/cycle_bench.py).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build-bench}" && pwd)"

if [ -z "${CYCLE_OWN_NETWORK:-}" ] && unshare -rn true 2>/dev/null; then
  # shellcheck disable=SC2016 # expanded by the inner shell
  exec unshare -rn env CYCLE_OWN_NETWORK=1 bash -c 'ip link set lo up && exec "$0" "$@"' "$0" "$build"
fi

PHONE_BUILD="$build"
. "$root/scripts/lib/phone.sh"
need_programs tools/cli/tolvane-cli tools/phonesim/phonesim tools/phonesim/phonesim-ctl
if phone_ctl ping >/dev/null 2>&1; then
  phone_fail "another simulated phone already answers on port 7556; stop it first"
fi
use_private_adb_server

work="$build/cycle"
rm -rf "$work"
stand_in_emulator "$work"
cp "$root/assets/config/自动回复配置.xlsx" "$work/config/"
cp -r "$root/assets/img" "$work/img"

# shellcheck disable=SC2317  # called by the EXIT trap
cleanup() {
  # A phone that the driver could not end (it detaches from it).
  PHONE_PID="$(phone_ctl ping 2>/dev/null | /usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin)["pid"])' \
    2>/dev/null || true)"
  stop_phone
  adb kill-server >/dev/null 2>&1 || true
}
trap cleanup EXIT
adb start-server >/dev/null 2>&1

CYCLE_BUILD="$build" CYCLE_WORK="$work" CYCLE_EMULATOR="$EMULATOR" /usr/bin/python3 "$root/bench/cycle_bench.py"
