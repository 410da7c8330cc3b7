# shellcheck shell=bash
# Shared by every set-up script (sourced, not run): the step being worked on, a clear line
# when a step fails, and installing Debian packages through the machine's own apt.

# TOLVANE_SCRIPT names the script in its lines; the sourcing script may set it first.
TOLVANE_SCRIPT="${TOLVANE_SCRIPT:-$(basename "$0")}"
TOLVANE_STEP="starting"

# step TEXT: says which step the script is on; a failure names the last step begun.
step() {
  TOLVANE_STEP="$*"
  echo "$TOLVANE_SCRIPT: $*"
}

# die TEXT: ends the script with a message that says what is wrong.
die() {
  echo "$TOLVANE_SCRIPT: 错误 / error: $*" >&2
  exit 1
}

# A command that fails under `set -e` ends the script; this says where and why instead of
# leaving the caller with a bare exit status.
tolvane_on_error() {
  local status=$? line="${BASH_LINENO[0]}" cmd="$BASH_COMMAND"
  echo "$TOLVANE_SCRIPT: 步骤失败 / step failed: $TOLVANE_STEP" >&2
  echo "$TOLVANE_SCRIPT:   command (line $line, exit status $status): $cmd" >&2
}
set -o errtrace
trap tolvane_on_error ERR

# Root runs apt-get itself; anybody else through sudo.
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

# missing_packages PKG...: prints, one per line, the packages that are not installed (one
# query for all of them: a query per package costs seconds on a loaded machine).
missing_packages() {
  local installed p
  # shellcheck disable=SC2016  # ${Package} and ${Status} are dpkg-query's own field names
  installed="$(dpkg-query -W -f='${Package} ${Status}\n' "$@" 2>/dev/null |
    sed -n 's/^\([^ ]*\) install ok installed$/\1/p' || true)"
  for p in "$@"; do
    grep -qxF -- "$p" <<<"$installed" || echo "$p"
  done
}

# apt_install PKG...: installs the packages that are missing (and nothing when none is).
apt_install() {
  local missing
  mapfile -t missing < <(missing_packages "$@")
  [ ${#missing[@]} -eq 0 ] && return 0
  step "installing ${missing[*]}"
  if [ -n "$SUDO" ] && ! command -v sudo >/dev/null 2>&1; then
    die "installing Debian packages needs root or sudo: ${missing[*]}"
  fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# isolated COMMAND...: runs the command in network and process namespaces of its own where
# this may (as root), so that the fixed ports of the end-to-end tests (the emulator's 7555,
# adb's 5037) are free and their process-list checks ("is the emulator running?") see only
# this run's programs, even while another clone's tests run on this machine.
isolated() {
  if [ "$(id -u)" = 0 ] && command -v ip >/dev/null 2>&1 && unshare -n -m -p -f --mount-proc true 2>/dev/null; then
    unshare -n -m -p -f --mount-proc sh -c 'ip link set lo up && exec "$@"' isolated "$@"
  elif [ "$(id -u)" = 0 ] && command -v ip >/dev/null 2>&1 && unshare -n true 2>/dev/null; then
    unshare -n sh -c 'ip link set lo up && exec "$@"' isolated "$@"
  else
    "$@"
  fi
}

# slowest_tests LOG N: the N slowest tests of a ctest run whose output is in LOG, one a line
# as "SECONDS NAME" (slowest first).
slowest_tests() {
  [ -f "$1" ] || return 0
  sed -nE 's/^.*Test +#[0-9]+: ([^ ]+) .* ([0-9]+\.[0-9]+) sec$/\2 \1/p' "$1" | sort -rn | head -n "$2"
}
