#!/usr/bin/env bash
# The services' lock is one for the machine: two runs with run and state
# directories of their own keep each other out, a run that does not hold it
# gives nothing up and stops nothing, and a lock whose run is gone is free.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
lock=$here/service_lock.sh
tmp=$(mktemp -d /var/tmp/vslockXXXXXX)
service=locktest$$
fails=0
fail() { echo "FAIL: $*" >&2; fails=$((fails + 1)); }
cleanup() {
  for r in a b c; do "$lock" drop "$service" "$tmp/$r" 2>/dev/null; done
  [ -n "${fake:-}" ] && kill "$fake" 2>/dev/null
  [ -n "${watched:-}" ] && kill "$watched" 2>/dev/null
  rm -rf "$tmp" "/var/tmp/vel-services/$service.lock" "/var/tmp/vel-services/$service.owner"
}
trap cleanup EXIT
export VEL_LOCK_WATCH=$$

"$lock" take "$service" "$tmp/a" 1 || fail "the first run did not get a free lock"
"$lock" holds "$service" "$tmp/a" || fail "the first run does not hold the lock it took"
"$lock" take "$service" "$tmp/a" 1 || fail "a second take of the holding run did not go through"
"$lock" holds "$service" "$tmp/b" && fail "a run that took nothing holds the lock"

# a second run, other directories: refused after its wait, saying whose it is
err=$("$lock" take "$service" "$tmp/b" 1 2>&1) && fail "the second run took a held lock"
case "$err" in
  *"in use by another test run ($tmp/a, since"*"after 1 s"*) ;;
  *) fail "the refusal does not say whose the service is: $err" ;;
esac
"$lock" holds "$service" "$tmp/b" && fail "the refused run holds the lock"
# its drop gives the other's lock up no more than its stop would
"$lock" drop "$service" "$tmp/b"
"$lock" holds "$service" "$tmp/a" || fail "the second run's drop ended the first run's lock"

# once the first run has dropped it, the second one waits no more
"$lock" drop "$service" "$tmp/a"
"$lock" holds "$service" "$tmp/a" && fail "the dropped lock is still held"
"$lock" take "$service" "$tmp/b" 1 || fail "the second run did not get the dropped lock"
"$lock" drop "$service" "$tmp/b"

# a lock whose watched process (the run's CTest) is gone is given up by itself
sleep 300 & watched=$!
VEL_LOCK_WATCH=$watched "$lock" take "$service" "$tmp/c" 1 || fail "the watched run did not get the lock"
kill "$watched"; wait "$watched" 2>/dev/null; watched=
freed=0
for _ in $(seq 120); do "$lock" holds "$service" "$tmp/c" || { freed=1; break; }; sleep 0.5; done
[ "$freed" = 1 ] || fail "the lock of a run that is gone is still held"
"$lock" take "$service" "$tmp/a" 60 || fail "the lock of a run that is gone is not free"

# gridengine.sh: a stop of a run that does not hold the machine's Grid Engine
# ends no daemon its state directory names (another run's jobs may use it)
mkdir -p "$tmp/state"
cp /bin/sleep "$tmp/sge_execd"
"$tmp/sge_execd" 300 & fake=$!
for _ in $(seq 100); do [ "$(cat "/proc/$fake/comm" 2>/dev/null)" = sge_execd ] && break; sleep 0.05; done
echo "$fake" >"$tmp/state/sge_execd.pid"
err=$(VEL_SERVICES_STATE=$tmp/state bash "$here/gridengine.sh" stop "$tmp/b" 2>&1) || fail "the stop failed: $err"
case "$err" in *"does not hold this machine's Grid Engine"*) ;; *) fail "the stop does not say why: $err" ;; esac
kill -0 "$fake" 2>/dev/null || fail "a stop of a run without the lock ended a daemon"

[ "$fails" = 0 ] && echo "service lock: all cases hold"
exit $((fails > 0))
