# Sourced by the stand-ins: one log line per call, the program's name, its
# working directory and every argument between < and >.
log_call() {
  local name=$1; shift
  local line="$name cwd=<$PWD>"
  local a
  for a in "$@"; do line="$line <$a>"; done
  printf '%s\n' "$line" >> "${VS_LOG:?}"
}
