#!/usr/bin/env bash
# Builds the fuzz harnesses (build-fuzz/, clang) and runs every one for the
# given number of seconds (default 20) on a copy of its seed corpus from
# testdata/fuzz/<harness>/, several side by side (FUZZ_JOBS, default nproc).
# Fails when any harness finds a crash, a leak or a timeout; the input that
# did it is kept in build-fuzz/fuzz-runs/<harness>/ (FUZZ_BUILD: another build
# directory).
#   tools/fuzz.sh [seconds] [harness...]
set -uo pipefail
cd "$(dirname "$0")/.."
secs=${1:-20}
shift $(( $# > 0 ? 1 : 0 ))
jobs=${FUZZ_JOBS:-$(nproc)}
root=$PWD
build=${FUZZ_BUILD:-$root/build-fuzz}

# -O1 with line tables only, as fuzzing builds are usually made: quick to
# build, and every frame of a report still has its file and line.
# a new tree with Ninja, as tools/setup.sh makes its trees; one made before
# keeps its generator
gen=()
[ -f "$build/CMakeCache.txt" ] || gen=(-G Ninja)
CC=clang CXX=clang++ cmake -S . -B "$build" "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEL_FUZZ=ON \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" -DVEL_GUI=OFF >/dev/null || exit 1
cmake --build "$build" --target fuzzers -j "$jobs" >/dev/null || {
  cmake --build "$build" --target fuzzers -j 1; exit 1; }

if [ $# -gt 0 ]; then
  names=("$@")
else
  names=()
  for b in "$build"/fuzz/*_fuzz; do n=$(basename "$b"); names+=("${n%_fuzz}"); done
fi

runs=$build/fuzz-runs
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# One harness: a fresh copy of the corpus (testdata stays as it is), its own
# temporary directory, and its result in <dir>/result.
run_one() {
  local n=$1 dir=$runs/$1
  rm -rf "$dir"
  mkdir -p "$dir/corpus"
  # Scratch files in memory where there is room: some readers sync what they write.
  local tmp
  tmp=$(mktemp -d /dev/shm/velfuzz-run.XXXXXX 2>/dev/null) || tmp=$(mktemp -d "$dir/tmp.XXXXXX")
  if [ -d "$root/testdata/fuzz/$n" ]; then cp "$root/testdata/fuzz/$n"/* "$dir/corpus/"; fi
  (cd "$tmp" && TMPDIR=$tmp nice "$build/fuzz/${n}_fuzz" -max_total_time="$secs" \
     -timeout=10 -rss_limit_mb=2048 -close_fd_mask=3 -print_final_stats=1 \
     -artifact_prefix="$dir/" "$dir/corpus" >"$dir/log" 2>&1)
  local rc=$? execs
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -n 1)
  local what=ok
  if [ $rc -ne 0 ]; then
    what="FAILED (exit $rc)"
    grep -q 'ERROR: LeakSanitizer' "$dir/log" && what="LEAK"
    grep -q 'ERROR: libFuzzer: timeout' "$dir/log" && what="TIMEOUT"
    grep -q 'ERROR: libFuzzer: out-of-memory' "$dir/log" && what="OUT OF MEMORY"
    grep -q 'ERROR: \(AddressSanitizer\|UndefinedBehaviorSanitizer\)\|runtime error:\|deadly signal' \
      "$dir/log" && what="CRASH"
    local art
    art=$(ls "$dir" | grep -E '^(crash|leak|timeout|oom)-' | head -n 1)
    [ -n "$art" ] && what="$what: $dir/$art"
  fi
  rm -rf "$tmp"
  printf '%s %s %s\n' "${execs:-0}" "$rc" "$what" >"$dir/result"
  printf 'fuzz %-20s %10s execs  %s\n' "$n" "${execs:-0}" "$what"
}
export -f run_one
export secs build runs root

start=$(date +%s)
printf '%s\n' "${names[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}'

echo "---- fuzz summary (${secs} s each, $(( $(date +%s) - start )) s in all)"
fail=0
for n in "${names[@]}"; do
  read -r execs rc what <"$runs/$n/result" || { execs=0; rc=1; what="NO RESULT"; }
  [ "$rc" = 0 ] || fail=1
  if [ "$rc" != 0 ]; then
    echo "---- $n log (tail)"
    tail -n 40 "$runs/$n/log"
  fi
done
passed=0 failed=0
for n in "${names[@]}"; do
  read -r execs rc what <"$runs/$n/result" || { execs=0; rc=1; what="NO RESULT"; }
  printf 'fuzz %-22s %10s execs  %s\n' "$n:" "$execs" "$what"
  if [ "$rc" = 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done
echo "fuzz: $passed passed, $failed failed"
exit $fail
