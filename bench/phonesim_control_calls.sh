#!/usr/bin/env bash
# The simulated phone's memory and threads over many phonesim-ctl calls: a soak scripted
# through the control channel must not grow it. Prints VmSize, VmRSS and Threads of the
# phonesim process before the calls and after each quarter of them.
#
#   bench/phonesim_control_calls.sh [BUILD_DIR] [CALLS]   (defaults: build, 10000)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
calls="${2:-10000}"
phonesim="$build/tools/phonesim/phonesim"
ctl="$build/tools/phonesim/phonesim-ctl"
PHONE_BUILD="$build"
. "$root/scripts/lib/phone.sh"
PHONE_CONTROL_PORT="$(free_port)"
start_phone "$phonesim" --port "$(free_port)" --control-port "$PHONE_CONTROL_PORT" --empty
pid="$PHONE_PID"
trap stop_phone EXIT
show() {
  awk -v n="$1" '/^VmSize|^VmRSS|^Threads/ { printf "%s %s %s  ", $1, $2, $3 } END { print "after " n " calls" }' \
    "/proc/$pid/status"
}
show 0
step=$(( calls / 4 > 0 ? calls / 4 : 1 ))
for i in $(seq 1 "$calls"); do
  "$ctl" --port "$PHONE_CONTROL_PORT" ping >/dev/null
  if [ $(( i % step )) = 0 ]; then show "$i"; fi
done
