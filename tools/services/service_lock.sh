#!/usr/bin/env bash
# The machine-wide lock of a shared test service (the Grid Engine, the two
# test hosts and their user): one test run at a time has the service from
# its start to its stop, whatever state or run directory each run uses.
#   service_lock.sh take <service> <run dir> [<wait s>]
#       take the lock for the run; when another run holds it, say whose and
#       wait for it at most <wait s> seconds (default 600), then refuse
#   service_lock.sh holds <service> <run dir>
#       exit 0 when the run holds the lock, 1 when it does not
#   service_lock.sh drop <service> <run dir>
#       give the run's lock up; a run that does not hold it changes nothing
# The lock is a file under $lock_dir held with flock by a small process of
# the run's own (its pid in <run dir>/<service>.holder), which drop ends and
# which ends by itself when the watched process is gone: $VEL_LOCK_WATCH, or
# the caller's caller (CTest, when a CTest fixture calls the service script),
# and at the latest after $VEL_LOCK_LIFETIME seconds (default 7200).
set -euo pipefail
# The files test runs of earlier trees lock as well (the Grid Engine's as
# the lock of the default state directory), so that they and these keep
# each other out too.
lock_dir=/var/tmp/vel-services
verb=${1:-}
service=${2:-}
run=${3:-}
usage() { echo "usage: service_lock.sh take|holds|drop <service> <run dir> [<wait s>]" >&2; exit 2; }
case "$verb" in take|holds|drop) ;; *) usage ;; esac
case "$service" in ''|*[!A-Za-z0-9_-]*) usage ;; esac
case "$run" in /*) ;; *) echo "service_lock.sh: the run directory '$run' must be absolute" >&2; exit 2 ;; esac
case "$service" in
  gridengine) lock=$lock_dir/lock owner=$lock_dir/owner ;;
  *) lock=$lock_dir/$service.lock owner=$lock_dir/$service.owner ;;
esac
holder_file=$run/$service.holder

# The live holder's pid, or nothing: accepted only while that process keeps
# the lock file open (a pid outliving its process may name another by now).
holder_of_run() {
  local p
  p=$(cat "$holder_file" 2>/dev/null) || return 0
  case "$p" in ''|*[!0-9]*) return 0 ;; esac
  [ "$(readlink "/proc/$p/fd/9" 2>/dev/null)" = "$lock" ] && echo "$p"
  return 0
}

case "$verb" in
  holds)
    [ -n "$(holder_of_run)" ]
    ;;
  drop)
    p=$(holder_of_run)
    if [ -n "$p" ]; then
      kill "$p" 2>/dev/null || true
      # given up once the holder is gone, so that a start right after finds it free
      for _ in $(seq 100); do [ -e "/proc/$p" ] && ! grep -q '^State:.Z' "/proc/$p/status" 2>/dev/null || break; sleep 0.05; done
    fi
    rm -f "$holder_file"
    ;;
  take)
    wait_limit=${4:-600}
    case "$wait_limit" in ''|*[!0-9]*) usage ;; esac
    watch=${VEL_LOCK_WATCH:-$(ps -o ppid= -p "$PPID" | tr -d ' ')}
    lifetime=${VEL_LOCK_LIFETIME:-7200}
    mkdir -p "$run"
    [ -n "$(holder_of_run)" ] && exit 0
    mkdir -p "$lock_dir"
    exec 9>>"$lock"
    if ! flock -n 9; then
      echo "service_lock.sh: the $service service of this machine is in use by another test run" \
        "($(cat "$owner" 2>/dev/null || echo unknown)); waiting for it to end (at most $wait_limit s)" >&2
      if ! flock -w "$wait_limit" 9; then
        echo "service_lock.sh: the other test run still uses the $service service after $wait_limit s;" \
          "this run does not start it" >&2
        exit 1
      fi
      echo "service_lock.sh: the $service service is free now" >&2
    fi
    echo "$run, since $(date -u '+%H:%M:%S UTC')" >"$owner"
    # the holder keeps descriptor 9, so the lock, open; its sleeps do not
    ( end=$((SECONDS + lifetime))
      while kill -0 "$watch" 2>/dev/null && [ "$SECONDS" -lt "$end" ]; do sleep 1 9>&-; done ) \
      </dev/null >/dev/null 2>&1 &
    echo $! >"$holder_file"
    ;;
esac
