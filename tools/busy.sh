#!/usr/bin/env bash
# busy.sh [-n N] <command...>: runs the command while every core (or N of
# them) is already busy.
# One plain busy loop per processor competes with the command at normal
# priority (a niced loop would step aside and prove nothing), so tests that
# lean on the clock or on an idle machine show themselves. The loops are
# stopped however the command ends (Ctrl-C reaches the command and this
# script together), and the command's status is the script's. A loop also
# ends by itself once this script is gone, so not even a kill -9 of the
# script leaves busy processes behind.
set -u
n=$(nproc)
if [ "${1:-}" = -n ]; then
  case "${2:-}" in ''|*[!0-9]*) echo "usage: tools/busy.sh [-n N] <command...>" >&2; exit 2 ;; esac
  n=$2
  shift 2
fi
if [ $# -eq 0 ]; then
  echo "usage: tools/busy.sh [-n N] <command...>" >&2
  exit 2
fi
loops=()
stop_loops() {
  local pid
  for pid in "${loops[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${loops[@]}"; do wait "$pid" 2>/dev/null; done
  loops=()
}
trap stop_loops EXIT
trap 'stop_loops; trap - INT; kill -INT $$' INT
trap 'stop_loops; trap - TERM; kill -TERM $$' TERM
trap 'stop_loops; trap - HUP; kill -HUP $$' HUP
for _ in $(seq "$n"); do
  # A shell of its own, so a kill of its pid ends the loop itself; it looks
  # for its parent between rounds of pure work.
  bash -c 'while kill -0 "$1" 2>/dev/null; do for ((i = 0; i < 200000; i++)); do :; done; done' busy-loop "$$" &
  loops+=("$!")
done
echo "busy.sh: $n busy loops running" >&2
"$@"
rc=$?
stop_loops
exit "$rc"
