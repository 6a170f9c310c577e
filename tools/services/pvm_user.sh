#!/usr/bin/env bash
# The unprivileged user the real-PVM tests run as.
#   pvm_user.sh ensure   create the user when missing (needs root); prints its name
#   pvm_user.sh stop     end that user's PVM daemons and remove their files
# Only this user's own processes and files are touched.
set -euo pipefail
user=${VEL_PVM_USER:-velpvm}
case "${1:-}" in
  ensure)
    if ! id "$user" >/dev/null 2>&1; then
      if [ "$(id -u)" -ne 0 ]; then echo "pvm_user.sh: user $user missing and not root" >&2; exit 1; fi
      useradd -m -s /bin/bash "$user"
    fi
    echo "$user" ;;
  stop)
    uid=$(id -u "$user")
    pkill -9 -u "$uid" -x 'pvmd3?' 2>/dev/null || true
    rm -f "/tmp/pvmd.$uid" "/tmp/pvml.$uid"
    # an ended daemon is listed until it is reaped: wait for that (bounded)
    for _ in $(seq 100); do
      ps -u "$uid" -o comm= | grep -q pvmd || break
      sleep 0.1
    done
    ;;
  *) echo "usage: pvm_user.sh ensure|stop" >&2; exit 2 ;;
esac
