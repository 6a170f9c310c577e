#!/usr/bin/env bash
# A one-host Grid Engine for the batch-queue tests: qmaster and execd on this
# host, the queue all.q with 8 slots and the parallel environment vel.
#   gridengine.sh install   install Debian's Grid Engine (root), services not started
#   gridengine.sh start [<run dir>]  configure and start qmaster and execd unless they run
#   gridengine.sh stop [<run dir>]   end the daemons this script started (pid files)
# The state directory keeps the pids of what start started; stop ends only those.
# The Grid Engine is one for the whole machine: a test run (named by its run
# directory, the build tree) has it to itself from its start to its stop,
# whatever state directory it uses (service_lock.sh: a lock under /var/tmp/vel-services).
# Another run's start waits for that with a message saying whose it is, and
# refuses after $VEL_GRIDENGINE_WAIT seconds; a stop of a run that does not
# hold the lock ends nothing. The lock ends by itself when the process that
# called start (CTest) is gone.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export SGE_ROOT=/var/lib/gridengine SGE_CELL=default
bin=/usr/lib/gridengine
state=${VEL_SERVICES_STATE:-/var/tmp/vel-services}
host=$(hostname)
wait_limit=${VEL_GRIDENGINE_WAIT:-3000}   # seconds another run's lock is waited for
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

installed() { [ -x /usr/sbin/sge_qmaster ] && [ -x /usr/sbin/sge_execd ] && [ -x "$bin/qsub" ]; }

do_install() {
  installed && return 0
  printf '%s\n' "gridengine-master shared/gridenginemaster string $host" \
    "gridengine-common shared/gridenginecell string default" \
    "gridengine-common shared/gridengineconfig boolean true" | "${sudo_cmd[@]}" debconf-set-selections
  # The packages would start their daemons at install; we start them ourselves.
  local made_policy=0
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee /usr/sbin/policy-rc.d >/dev/null
    "${sudo_cmd[@]}" chmod +x /usr/sbin/policy-rc.d
    made_policy=1
  fi
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends \
    gridengine-master gridengine-exec gridengine-client >/dev/null
  if [ "$made_policy" = 1 ]; then "${sudo_cmd[@]}" rm -f /usr/sbin/policy-rc.d; fi
}

# A daemon that has ended but is not yet reaped does not count.
running() { ps -C "$1" -o stat= 2>/dev/null | grep -qv '^Z'; }
newest() { ps -C "$1" -o pid=,stat= --sort=-start_time 2>/dev/null | awk '$2 !~ /^Z/ {print $1; exit}'; }

editor() { # editor <file> <sed expressions...>: an EDITOR for qconf -m...
  local f=$1; shift
  { printf '#!/bin/sh\nsed -i'; printf " -e '%s'" "$@"; printf ' "$1"\n'; } > "$f"
  chmod +x "$f"
}

lock() { "$here/service_lock.sh" "$1" gridengine "$run" "${@:2}"; }

do_start() {
  installed || { echo "gridengine.sh: Grid Engine is not installed (gridengine.sh install)" >&2; exit 1; }
  mkdir -p "$state"
  lock take "$wait_limit"
  echo "$host localhost" > "$SGE_ROOT/default/common/host_aliases"
  if ! running sge_qmaster; then
    /usr/sbin/sge_qmaster
    for _ in $(seq 100); do "$bin/qconf" -sh >/dev/null 2>&1 && break; sleep 0.1; done
    newest sge_qmaster > "$state/sge_qmaster.pid"
  fi
  local tmp; tmp=$(mktemp -d)
  editor "$tmp/conf" 's/^min_uid .*/min_uid 0/' 's/^min_gid .*/min_gid 0/'
  EDITOR="$tmp/conf" "$bin/qconf" -mconf >/dev/null 2>&1 || true
  editor "$tmp/sched" 's/^schedule_interval .*/schedule_interval 0:0:1/'
  EDITOR="$tmp/sched" "$bin/qconf" -msconf >/dev/null 2>&1 || true
  "$bin/qconf" -sh 2>/dev/null | grep -qx "$host" || "$bin/qconf" -ah "$host" >/dev/null 2>&1 || true
  "$bin/qconf" -ss 2>/dev/null | grep -qx "$host" || "$bin/qconf" -as "$host" >/dev/null
  if ! "$bin/qconf" -sel 2>/dev/null | grep -qx "$host"; then
    printf '%s\n' "hostname $host" "load_scaling NONE" "complex_values NONE" "user_lists NONE" \
      "xuser_lists NONE" "projects NONE" "xprojects NONE" "usage_scaling NONE" "report_variables NONE" \
      > "$tmp/exec"
    "$bin/qconf" -Ae "$tmp/exec" >/dev/null
  fi
  if ! "$bin/qconf" -spl 2>/dev/null | grep -qx vel; then
    printf '%s\n' "pe_name vel" "slots 8" "user_lists NONE" "xuser_lists NONE" "start_proc_args NONE" \
      "stop_proc_args NONE" 'allocation_rule $fill_up' "control_slaves FALSE" "job_is_first_task TRUE" \
      "urgency_slots min" "accounting_summary FALSE" "qsort_args NONE" > "$tmp/pe"
    "$bin/qconf" -Ap "$tmp/pe" >/dev/null
  fi
  if ! "$bin/qconf" -sql 2>/dev/null | grep -qx all.q; then
    "$bin/qconf" -sq > "$tmp/q"
    sed -i -e "s/^qname .*/qname all.q/" -e "s/^hostlist .*/hostlist $host/" -e "s/^slots .*/slots 8/" \
      -e "s/^load_thresholds .*/load_thresholds NONE/" -e "s/^pe_list .*/pe_list vel/" "$tmp/q"
    "$bin/qconf" -Aq "$tmp/q" >/dev/null
  fi
  rm -rf "$tmp"
  if ! running sge_execd; then
    /usr/sbin/sge_execd
    for _ in $(seq 100); do running sge_execd && break; sleep 0.1; done
    newest sge_execd > "$state/sge_execd.pid"
  fi
  # Up once the queue reports its host's load.
  for _ in $(seq 200); do
    "$bin/qstat" -f 2>/dev/null | grep -q "all.q@$host .*lx-amd64" && \
      ! "$bin/qstat" -f 2>/dev/null | grep "all.q@$host" | grep -q -- '-NA-' && break
    sleep 0.1
  done
  echo "gridengine: up on $host"
}

do_stop() {
  local d pid
  # Daemons this run did not start, or started before another run took the
  # Grid Engine over, may run that run's jobs now: they are left running.
  if ! lock holds; then
    echo "gridengine.sh: $run does not hold this machine's Grid Engine; its daemons are left running" >&2
    return 0
  fi
  for d in sge_execd sge_qmaster; do
    [ -f "$state/$d.pid" ] || continue
    for pid in $(cat "$state/$d.pid"); do
      if [ "$(cat /proc/"$pid"/comm 2>/dev/null)" = "$d" ]; then
        kill "$pid"
        for _ in $(seq 100); do
          [ -d /proc/"$pid" ] && ! grep -q '^State:.Z' /proc/"$pid"/status 2>/dev/null || break
          sleep 0.1
        done
      fi
    done
    rm -f "$state/$d.pid"
  done
  lock drop
}

run=${2:-$state}
case "$run" in /*) ;; *) echo "gridengine.sh: the run directory $run must be absolute" >&2; exit 2 ;; esac
case "${1:-}" in
  install) do_install ;;
  start) do_start ;;
  stop) do_stop ;;
  *) echo "usage: gridengine.sh install|start [<run dir>]|stop [<run dir>]" >&2; exit 2 ;;
esac
