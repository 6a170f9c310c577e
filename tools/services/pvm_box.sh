#!/usr/bin/env bash
# A PVM of a test's own: the test user's daemons and tasks run in a process
# namespace of their own (with a /proc of its own), so that what they count,
# halt and kill is only each other, never a PVM the user runs elsewhere on
# the machine or another test run's. Their files stay apart through PVM_TMP,
# which the test gives a directory of its own.
#   pvm_box.sh start <dir>         the namespace; its pid 1 kept in <dir>/box.pid
#   pvm_box.sh run <dir> <cmd>...  cmd in it (as the caller: runuser for the user)
#   pvm_box.sh stop <dir>          everything in it ends with its pid 1
# The namespace ends by itself after $VEL_PVM_BOX_LIFETIME seconds (default
# 1200), so a test killed before its stop leaves nothing running for long.
set -euo pipefail
# from /: the caller's working directory may be anywhere
cd /
lifetime=${VEL_PVM_BOX_LIFETIME:-1200}
verb=${1:-}
dir=${2:-}
case "$verb" in start|run|stop) ;; *) echo "usage: pvm_box.sh start|run|stop <dir> [<cmd>...]" >&2; exit 2 ;; esac
case "$dir" in /*) ;; *) echo "pvm_box.sh: the directory '$dir' must be absolute" >&2; exit 2 ;; esac

# The namespace's pid 1, only while the pid file names it (a pid file
# outliving its namespace may name another process by now).
pid1() {
  local p
  p=$(cat "$dir/box.pid" 2>/dev/null) || return 0
  case "$p" in ''|*[!0-9]*) return 0 ;; esac
  if grep -Eq '^NSpid:.*[[:space:]]1$' "/proc/$p/status" 2>/dev/null &&
     [ "$(readlink "/proc/$p/ns/pid")" != "$(readlink /proc/self/ns/pid)" ]; then echo "$p"; fi
  return 0
}

case "$verb" in
  start)
    mkdir -p "$dir"
    # pid 1 is a shell that reaps what the daemons leave (a zombie daemon
    # would count as running) and ends after the lifetime
    unshare --pid --fork --mount --mount-proc --propagation private \
      /bin/bash -c 'cd /; for ((i = 0; i < $1; i++)); do sleep 1; done' box "$lifetime" </dev/null >/dev/null 2>&1 &
    outer=$!
    inner=""
    for _ in $(seq 100); do
      inner=$(cat "/proc/$outer/task/$outer/children" 2>/dev/null || true)
      inner=${inner%% *}
      if [ -n "$inner" ] && grep -Eq '^NSpid:.*[[:space:]]1$' "/proc/$inner/status" 2>/dev/null; then break; fi
      inner=""
      sleep 0.1
    done
    if [ -z "$inner" ]; then echo "pvm_box.sh: the namespace did not start" >&2; exit 1; fi
    echo "$inner" >"$dir/box.pid"
    ;;
  run)
    shift 2
    p=$(pid1)
    if [ -z "$p" ]; then echo "pvm_box.sh: no namespace started in $dir" >&2; exit 1; fi
    exec nsenter -t "$p" --pid --mount "$@"
    ;;
  stop)
    p=$(pid1)
    if [ -n "$p" ]; then
      kill -9 "$p"
      for _ in $(seq 100); do [ -e "/proc/$p" ] || break; sleep 0.1; done
    fi
    rm -f "$dir/box.pid"
    ;;
esac
