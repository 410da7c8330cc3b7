# shellcheck shell=bash
# Shared by the scripts that run the simulated phone (sourced, not run): the demo, the
# soak and the benchmarks. Set PHONE_BUILD (the build folder) before using it.
#
#   free_port                 a free loopback port below the system's ephemeral range
#   use_private_adb_server    ANDROID_ADB_SERVER_PORT on a free port, unless already set
#   need_programs PROGRAM...  stops the script when the build lacks one of them
#   stand_in_emulator WORK    WORK/emulator as the emulator's folder and WORK/config/config.ini
#                             pointing at it, all three services on; sets EMULATOR
#   start_phone PROGRAM ARG...  starts the phone, waits for its control channel, sets PHONE_PID
#   stop_phone                ends the phone that start_phone started
#   phone_ctl ARG...          phonesim-ctl on PHONE_CONTROL_PORT (default 7556)

PHONE_SCRIPT="${PHONE_SCRIPT:-$(basename "$0")}"
PHONE_PID=""

phone_fail() {
  echo "$PHONE_SCRIPT: $*" >&2
  exit 1
}

# Below the ephemeral range (Linux's starts at 32768 by default): a port the system hands
# out for "any port" may become the local end of another program's outgoing connection
# before the program it was meant for binds it; one from here cannot.
free_port() {
  local low _ port first
  read -r low _ </proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || low=32768
  first=$((low > 21000 ? 20000 : 1024))
  for _ in $(seq 1 200); do
    port=$((first + RANDOM % (low - first)))
    if /usr/bin/python3 -c 'import socket, sys; socket.socket().bind(("127.0.0.1", int(sys.argv[1])))' \
      "$port" 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  phone_fail "no free port between $first and $low"
}

use_private_adb_server() {
  if [ -z "${ANDROID_ADB_SERVER_PORT:-}" ]; then ANDROID_ADB_SERVER_PORT="$(free_port)"; fi
  export ANDROID_ADB_SERVER_PORT
}

need_programs() {
  local program
  for program in "$@"; do
    [ -x "$PHONE_BUILD/$program" ] || phone_fail "$PHONE_BUILD/$program is missing; run scripts/build first"
  done
}

stand_in_emulator() {
  local work="$1" root
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
  mkdir -p "$work/config"
  EMULATOR="$("$root/scripts/emulator-folder" "$work/emulator" "$PHONE_BUILD")"
  printf '[General]\r\nsimulate_path = %s\r\nadd_friend = True\r\nauto_reply = True\r\nsend_heart = True\r\n\r\n' \
    "$EMULATOR" >"$work/config/config.ini"
}

phone_ctl() {
  "$PHONE_BUILD/tools/phonesim/phonesim-ctl" --port "${PHONE_CONTROL_PORT:-7556}" "$@"
}

# The phone detaches once it listens; its pid comes from its control channel.
start_phone() {
  if phone_ctl ping >/dev/null 2>&1; then
    phone_fail "another simulated phone already answers on port ${PHONE_CONTROL_PORT:-7556}; stop it first"
  fi
  "$@" || phone_fail "the simulated phone did not start: $*"
  local _
  for _ in $(seq 1 50); do
    PHONE_PID="$(phone_ctl ping 2>/dev/null | /usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin)["pid"])' \
      2>/dev/null || true)"
    [ -n "$PHONE_PID" ] && return 0
    sleep 0.1
  done
  phone_fail "the simulated phone does not answer on port ${PHONE_CONTROL_PORT:-7556}"
}

# Waits a moment for it to end, so that the next one can take its ports.
stop_phone() {
  local _
  if [ -n "$PHONE_PID" ] && kill "$PHONE_PID" 2>/dev/null; then
    for _ in $(seq 1 100); do
      kill -0 "$PHONE_PID" 2>/dev/null || break
      sleep 0.05
    done
  fi
  PHONE_PID=""
}
