#!/usr/bin/env bash
# Two workstations on this machine for the tests of a virtual machine that
# spans hosts: velhosta (10.231.0.1) and velhostb (10.231.0.2), each in
# network, host-name, mount and process namespaces of its own, each joined
# by a veth pair to a bridge in a network namespace of their own (the LAN,
# which reaches nothing else), so that a host that dies takes only its own
# link along. Each host has its own /etc/hosts
# (both names, never 127.0.0.1: PVM refuses a loopback master), its own
# /tmp and an ssh server on its address only, with key login for the test
# user alone. Everything outside /tmp (/var/tmp, /home) is shared, as a
# site's common file system would be.
#   twohost.sh install        the ssh server's package (needs root)
#   twohost.sh start <dir>    both hosts; <dir> (absolute, not under /tmp)
#                             receives the keys and the hosts' pids
#   twohost.sh run <a|b> <dir> <cmd>...  cmd as the test user on that host
#   twohost.sh kill <a|b> <dir>          the host dies: every process in it
#                             is killed and its address goes with it
#   twohost.sh stop <dir>     both hosts gone, the user's ssh files removed
# The test user is $VEL_TWOHOST_USER (default veltwohost), made by
# pvm_user.sh. Only the processes of the hosts started here are ended; the
# hosts end by themselves after $VEL_TWOHOST_LIFETIME seconds (default 1200).
# The user, its home and its keys are one for the machine: start takes the
# machine-wide lock (service_lock.sh), held until stop or until the process
# $VEL_LOCK_WATCH (default: start's caller's caller) is gone; another run's
# start waits for it at most $VEL_TWOHOST_WAIT seconds (default 600), then
# refuses. A stop of a run that does not hold it ends only its own hosts,
# never the user's keys or daemons.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# Everything here runs from /: the caller's working directory may lie under
# /tmp, which each host hides behind a /tmp of its own, and programs started
# there (an interpreter's version-manager shim, a daemon) refuse a working
# directory they cannot reach. The interpreters are the system's own, by
# their full path, whatever PATH puts first.
case "${1:-}" in start|stop) d=${2:-} ;; run|kill) d=${3:-} ;; *) d= ;; esac
case "$d" in ''|/*) ;; *) echo "twohost.sh: $d must be absolute" >&2; exit 2 ;; esac
cd /
user=${VEL_TWOHOST_USER:-veltwohost}
net=10.231.0
lifetime=${VEL_TWOHOST_LIFETIME:-1200}   # seconds

pid_of() { cat "$dir/$1.pid"; }

start_host() { # start_host <a|b> <address>
  local h=$1 addr=$2
  # pid 1 of the host reaps what the daemons leave (a zombie daemon would
  # count as running) and dies with a SIGKILL, taking the host along; it
  # ends by itself after the lifetime, so a test killed before its stop
  # leaves nothing running for long.
  unshare --net --uts --mount --pid --fork --mount-proc --propagation private \
    bash -c 'cd /; hostname "$1"; mount --bind "$2/hosts" /etc/hosts;
      mount -t tmpfs -o mode=1777 tmpfs /tmp; ip link set lo up;
      exec /usr/bin/python3 -c "
import os, signal, sys, time
signal.signal(signal.SIGALRM, lambda *a: os._exit(0))
signal.alarm(int(sys.argv[1]))
while True:
    try:
        os.wait()
    except ChildProcessError:
        time.sleep(0.5)" "$3"' host "velhost$h" "$dir" "$lifetime" </dev/null >/dev/null 2>&1 &
  local outer=$!
  local inner=""
  for _ in $(seq 100); do
    inner=$(cat "/proc/$outer/task/$outer/children" 2>/dev/null || true)
    inner=${inner%% *}
    # the host is ready once its pid 1 is the reaper
    if [ -n "$inner" ] && grep -q python3 "/proc/$inner/comm" 2>/dev/null; then break; fi
    sleep 0.1
  done
  if [ -z "$inner" ]; then echo "twohost.sh: host $h did not start" >&2; exit 1; fi
  echo "$inner" >"$dir/$h.pid"
  nsenter -t "$(cat "$dir/lan.pid")" --net sh -c \
    "ip link add lan$h type veth peer name vel2h$h netns $inner && ip link set lan$h master lan && ip link set lan$h up"
  nsenter -t "$inner" --net sh -c "ip addr add $addr/24 dev vel2h$h && ip link set vel2h$h up"
  # ping as the user (velsubmit's reachability test) in this namespace
  nsenter -t "$inner" --net sysctl -q -w net.ipv4.ping_group_range="0 2147483647" || true
  sed "s|@ADDR@|$addr|" "$dir/sshd_config.in" >"$dir/sshd_$h.conf"
  nsenter -t "$inner" --uts --mount --net --pid /usr/sbin/sshd -f "$dir/sshd_$h.conf" -E "$dir/sshd_$h.log"
}

case "${1:-}" in
  install)
    if [ -x /usr/sbin/sshd ]; then exit 0; fi
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
    # The package would start a server for the whole machine at install.
    made_policy=0
    if [ ! -e /usr/sbin/policy-rc.d ]; then
      printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee /usr/sbin/policy-rc.d >/dev/null
      "${sudo_cmd[@]}" chmod +x /usr/sbin/policy-rc.d
      made_policy=1
    fi
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends openssh-server >/dev/null
    if [ "$made_policy" = 1 ]; then "${sudo_cmd[@]}" rm -f /usr/sbin/policy-rc.d; fi
    ;;
  start)
    dir=${2:?usage: twohost.sh start <dir>}
    case "$dir" in /tmp/*|/tmp) echo "twohost.sh: $dir is hidden by the hosts' own /tmp" >&2; exit 2 ;; /*) ;;
      *) echo "twohost.sh: $dir must be absolute" >&2; exit 2 ;; esac
    if [ ! -x /usr/sbin/sshd ]; then echo "twohost.sh: no ssh server: run twohost.sh install" >&2; exit 1; fi
    mkdir -p "$dir"
    "$here/service_lock.sh" take twohost "$dir" "${VEL_TWOHOST_WAIT:-600}"
    VEL_PVM_USER=$user "$here/pvm_user.sh" ensure >/dev/null
    # a locked password (useradd's "!") would refuse even a key login
    usermod -p '*' "$user"
    home=$(getent passwd "$user" | cut -d: -f6)
    printf '127.0.0.1 localhost\n%s.1 velhosta\n%s.2 velhostb\n' "$net" "$net" >"$dir/hosts"
    rm -f "$dir/host_key" "$dir/host_key.pub"
    ssh-keygen -q -t ed25519 -N '' -f "$dir/host_key"
    install -d -m 700 -o "$user" -g "$user" "$home/.ssh"
    rm -f "$home/.ssh/id_ed25519" "$home/.ssh/id_ed25519.pub"
    runuser -u "$user" -- ssh-keygen -q -t ed25519 -N '' -f "$home/.ssh/id_ed25519"
    install -m 644 "$home/.ssh/id_ed25519.pub" "$dir/authorized_keys"
    # the servers' key is known: no host is trusted on first sight
    key=$(cut -d' ' -f1,2 "$dir/host_key.pub")
    printf 'velhosta,%s.1 %s\nvelhostb,%s.2 %s\n' "$net" "$key" "$net" "$key" >"$dir/known_hosts"
    chmod 644 "$dir/known_hosts"
    printf 'Host velhosta velhostb\n  BatchMode yes\n  IdentityFile ~/.ssh/id_ed25519\n  UserKnownHostsFile %s\n  StrictHostKeyChecking yes\n  ConnectTimeout 10\n  LogLevel ERROR\n' \
      "$dir/known_hosts" >"$home/.ssh/config"
    chown "$user:" "$home/.ssh/config"
    chmod 600 "$home/.ssh/config"
    cat >"$dir/sshd_config.in" <<EOF
ListenAddress @ADDR@
HostKey $dir/host_key
PidFile none
AuthorizedKeysFile $dir/authorized_keys
AllowUsers $user
PermitRootLogin no
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
X11Forwarding no
PrintMotd no
EOF
    mkdir -p /run/sshd
    unshare --net sleep "$lifetime" </dev/null >/dev/null 2>&1 &
    echo $! >"$dir/lan.pid"
    # entered only once it runs sleep: before, it is still in this namespace
    for _ in $(seq 100); do grep -qx sleep "/proc/$!/comm" 2>/dev/null && break; sleep 0.1; done
    if ! grep -qx sleep "/proc/$!/comm" 2>/dev/null; then echo "twohost.sh: the LAN did not start" >&2; exit 1; fi
    nsenter -t "$(cat "$dir/lan.pid")" --net sh -c 'ip link add lan type bridge && ip link set lan up'
    start_host a "$net.1"
    start_host b "$net.2"
    # ready when both servers answer the user
    for h in a b; do
      ok=0
      for _ in $(seq 150); do
        if nsenter -t "$(pid_of a)" --uts --mount --net --pid runuser -u "$user" -- \
             ssh "velhost$h" true </dev/null 2>/dev/null; then ok=1; break; fi
        sleep 0.2
      done
      if [ "$ok" = 0 ]; then echo "twohost.sh: no ssh login to velhost$h" >&2; exit 1; fi
    done
    ;;
  run)
    h=${2:?}; dir=${3:?}; shift 3
    exec nsenter -t "$(pid_of "$h")" --uts --mount --net --pid runuser -u "$user" -- "$@"
    ;;
  kill)
    h=${2:?}; dir=${3:?}
    if [ -f "$dir/$h.pid" ]; then
      p=$(pid_of "$h")
      # only the host's own pid 1 (a pid file outliving its host may name
      # another process by now): the reaper, pid 1 of a namespace of its own
      if grep -qx python3 "/proc/$p/comm" 2>/dev/null &&
         grep -Eq '^NSpid:.*[[:space:]]1$' "/proc/$p/status" 2>/dev/null; then kill -9 "$p"; fi
      for _ in $(seq 100); do [ -e "/proc/$p" ] || break; sleep 0.1; done
      # the kernel takes a dead host's network down in its own time, and
      # until then the host still answers a ping: its cable goes now
      l=$(cat "$dir/lan.pid" 2>/dev/null || true)
      if [ -n "$l" ] && grep -qx sleep "/proc/$l/comm" 2>/dev/null &&
         [ "$(readlink "/proc/$l/ns/net")" != "$(readlink /proc/self/ns/net)" ]; then
        nsenter -t "$l" --net ip link del "lan$h" 2>/dev/null || true
      fi
      rm -f "$dir/$h.pid"
    fi
    ;;
  stop)
    dir=${2:?usage: twohost.sh stop <dir>}
    for h in a b; do "$here/${0##*/}" kill "$h" "$dir"; done
    if [ -f "$dir/lan.pid" ]; then
      p=$(cat "$dir/lan.pid")
      if grep -qx sleep "/proc/$p/comm" 2>/dev/null &&
         [ "$(readlink "/proc/$p/ns/net")" != "$(readlink /proc/self/ns/net)" ]; then kill -9 "$p"; fi
      rm -f "$dir/lan.pid"
    fi
    if ! "$here/service_lock.sh" holds twohost "$dir"; then
      echo "twohost.sh: $dir does not hold this machine's two hosts; their user's keys and daemons are left" >&2
      exit 0
    fi
    home=$(getent passwd "$user" | cut -d: -f6 || true)
    if [ -n "$home" ]; then rm -rf "$home/.ssh"; fi
    VEL_PVM_USER=$user "$here/pvm_user.sh" stop 2>/dev/null || true
    "$here/service_lock.sh" drop twohost "$dir"
    ;;
  *) echo "usage: twohost.sh install|start <dir>|run <a|b> <dir> <cmd>...|kill <a|b> <dir>|stop <dir>" >&2; exit 2 ;;
esac
