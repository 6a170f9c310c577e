#!/usr/bin/env bash
# Set-up of the suite on a fresh Debian machine.
#   bash tools/setup.sh example   install, build, open the bundled example job in the viewer
#                                 (without a display: under Xvfb, captured to build/example.jpg)
#   bash tools/setup.sh test      install, build (plain and sanitizer builds), run all tests,
#                                 velpoint's and the child runner's under ThreadSanitizer,
#                                 then run every fuzz harness for 20 s (tools/fuzz.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-test}
jobs=$(nproc)
# The test suites run on half the processors of a machine of more than two:
# their programs wait on children, servers and files as much as they compute,
# so on an 8-processor virtual machine the ASan suite's display-free tests
# took as long at -j4 as at -j8 (115 against 114-121 s) for 60 % of the
# processor time (519 against 847-905 s): eight at once slowed each other.
test_jobs=$((jobs > 2 ? (jobs + 1) / 2 : jobs))

packages=(build-essential cmake ninja-build pkg-config googletest libgtest-dev
          libgtk2.0-dev libgtkglext1-dev freeglut3-dev libglu1-mesa-dev libjpeg-dev
          libopenblas-dev libopenblas-serial-dev liblapack-dev xvfb xauth python3 python3-mpmath
          strace clang libclang-rt-14-dev clang-format-14 clang-tidy-14
          libgl1-mesa-dri x11-utils xdotool python3-numpy python3-pil ffmpeg python3-skimage
          python3-rdkit openbabel python3-openbabel locales pvm pvm-dev iputils-ping procps dillo iproute2
          psi4-data)

# Each phase's wall and processor time (its own and its children's, user +
# system), printed as a table when the run ends, however it ends; with
# VEL_CI_TIMES=<file> the rows are also written there (tab-separated).
phase_rows=()
phase() { # phase <name> <command...>
  local name=$1 t0=$SECONDS c0 c1 rc=0
  shift
  cpu_seconds_into c0
  # a subshell, so that errexit holds inside the phase's functions too
  set +e
  (set -e; "$@")
  rc=$?
  set -e
  cpu_seconds_into c1
  phase_rows+=("$(awk -v n="$name" -v w=$((SECONDS - t0)) -v a="$c0" -v b="$c1" 'BEGIN { printf "%s\t%d\t%.0f", n, w, b - a }')")
  return "$rc"
}
# user + system seconds of this shell and the children it has waited for;
# `times` runs in this shell (in a command substitution it would tell the
# subshell's own, nothing)
times_file=$(mktemp)
cpu_seconds_into() { # cpu_seconds_into <variable>
  times >"$times_file"
  printf -v "$1" '%s' "$(awk '{ for (i = 1; i <= NF; i++) { t = $i; sub(/s$/, "", t); split(t, a, "m")
                                   s += a[1] * 60 + a[2] } } END { printf "%.2f", s }' "$times_file")"
}
print_phases() {
  [ "$mode" = test ] && [ ${#phase_rows[@]} -gt 0 ] || return 0
  local row name wall cpu sum_w=0 sum_c=0
  {
    printf '\n%-34s %8s %12s\n' "phase" "wall s" "processor s"
    for row in "${phase_rows[@]}"; do
      IFS=$'\t' read -r name wall cpu <<<"$row"
      printf '%-34s %8d %12d\n' "$name" "$wall" "$cpu"
      sum_w=$((sum_w + wall)) sum_c=$((sum_c + cpu))
    done
    printf '%-34s %8d %12d\n' "all phases" "$sum_w" "$sum_c"
  } >&2
  if [ -n "${VEL_CI_TIMES:-}" ]; then printf '%s\n' "${phase_rows[@]}" >"$VEL_CI_TIMES"; fi
}
# the table, and the times' scratch file gone
on_exit() {
  local rc=$?
  print_phases
  rm -f "$times_file"
  return "$rc"
}
trap on_exit EXIT

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
install_packages() {
  local missing=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    "${sudo_cmd[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}
phase "packages" install_packages

# A new tree is made with Ninja, whose own work between compilations costs
# less than make's; a tree made before keeps the generator it has (CMake
# refuses to change it).
generator_for() { # generator_for <dir>: the -G words for cmake's configure
  [ -f "$1/CMakeCache.txt" ] || echo "-G Ninja"
}
build() { # build <dir> <cmake options...>
  local dir=$1; shift
  # shellcheck disable=SC2046 # zero or two words
  cmake -S . -B "$dir" $(generator_for "$dir") "$@"
  cmake --build "$dir" -j "$jobs"
}

# The suite into its installation tree (/usr/local/share/VEL with the basis
# sets and the example, the programs also in /usr/local/bin, VEL_ROOT and the
# paths of its tree for login shells in /etc/profile.d), then checked from a
# login shell with an empty environment.
install_suite() {
  "${sudo_cmd[@]}" cmake --install build
}
check_installed() {
  LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1280x1024x24" \
    /usr/bin/python3 tools/install/tests/installed_suite.py --system build
}
# The installed example in the viewer, started as a new login shell has it
# (VEL_ROOT and the programs on PATH from the system's profile). Arguments:
# further VAR=value words for the environment.
open_example() {
  env -i HOME="$HOME" DISPLAY="$DISPLAY" XAUTHORITY="${XAUTHORITY:-}" "$@" \
    bash -lc 'velmol --view "$VEL_ROOT/examples/example.out"'
}

# The sanitizer trees at -O1 with line tables only: what their reports need
# (file and line of every frame), at about half the compile and link time
# of -O2 with full debugging information.
sanitizer_flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
                 "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")

# CTest starts the tests that took longest in earlier runs first; a fresh
# tree has no record of its own, so it starts from a recorded run's
# (tools/test_costs.txt), and no long test is left to run alone at the end.
seed_test_costs() { # seed_test_costs <build dir>
  local f=$1/Testing/Temporary/CTestCostData.txt
  [ -s "$f" ] && return 0
  mkdir -p "$(dirname "$f")"
  awk '!/^#/ && NF == 2 { print $1, 1, $2 }' tools/test_costs.txt >"$f"
}

# run_ctest <build dir> <command...>: the window tests' cases take turns on
# a pool of X servers of the tree's own (tools/gui-run), ended afterwards.
run_ctest() {
  local dir=$1 rc=0
  shift
  # window cases on a pool of servers, and a program's cases in one process
  VEL_GUI_POOL=$PWD/$dir/gui-pool VEL_GUI_SHARED=1 "$@" || rc=$?
  tools/gui-run --stop-pool "$PWD/$dir/gui-pool"
  return "$rc"
}

build_tsan() {
  local targets=(velpoint) t
  for t in velpoint/tests/*_test.cpp; do t=${t##*/}; targets+=("velpoint_${t%_test.cpp}"); done
  # shellcheck disable=SC2046 # zero or two words
  cmake -S . -B build-tsan $(generator_for build-tsan) "${sanitizer_flags[@]}" -DVEL_TSAN=ON -DVEL_WERROR=ON
  # the list whole before it is searched: grep -q leaving early would end
  # the build tool with a broken pipe, and pipefail would drop the target
  # unseen; make lists "... <target>", Ninja "<target>: phony"
  local help
  help=$(cmake --build build-tsan --target help)
  if grep -Eq '(^| )glib_child_run_test(: phony)?$' <<<"$help"; then targets+=(glib_child_run_test); fi
  cmake --build build-tsan -j "$jobs" --target "${targets[@]}"
}

case "$mode" in
  example)
    build build -DCMAKE_BUILD_TYPE=Release
    install_suite
    check_installed
    if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
      open_example
    else
      # No screen: the viewer draws on Xvfb and its Capture writes the view.
      xvfb-run -a -s "-screen 0 1280x1024x24" bash -c "$(declare -f open_example); open_example \
        VELMOL_CAPTURE='$PWD/build/example.jpg' LIBGL_ALWAYS_SOFTWARE=1"
    fi
    ;;
  test)
    # The test run's builds on half the processors as well: on a machine of
    # more than two, eight compilers at once took a fifth more processor
    # time than four for the same build (the wall time is a user's concern
    # in the example, where every processor builds).
    jobs=$test_jobs
    export FUZZ_JOBS=${FUZZ_JOBS:-$test_jobs}
    # The batch-queue tests run on a real Grid Engine, which CTest starts
    # and stops; its packages need answers before they install.
    phase "Grid Engine install" bash tools/services/gridengine.sh install
    # The two-host test's ssh servers, which the package must not start for
    # the whole machine.
    phase "ssh server install" bash tools/services/twohost.sh install
    # The sources keep the layout of .clang-format (the version is pinned:
    # another one can lay out the same code differently).
    phase "format check" env CLANG_FORMAT=clang-format-14 bash tools/format.sh --check
    # Warnings fail the test builds; a user's own build only shows them.
    phase "build (Release)" build build -DCMAKE_BUILD_TYPE=Release -DVEL_WERROR=ON
    # No clang-tidy finding beyond those of tools/checks/tidy_baseline.txt
    # (the profile is .clang-tidy); it reads how the build compiled each file.
    # Only the files that differ from the commit the baseline was written at
    # (and what includes them) can have new findings; every file is checked
    # when the baseline or the profile changed.
    phase "clang-tidy" /usr/bin/python3 tools/checks/tidy.py --build build -j "$jobs" --changed
    phase "install" install_suite
    # a failed check of the installed suite fails the run after the tests
    installed=0
    phase "installed suite check" check_installed || installed=$?
    seed_test_costs build
    phase "tests (Release)" run_ctest build xvfb-run -a -s "-screen 0 1280x1024x24" \
      ctest --test-dir build -j "$test_jobs" --output-on-failure --timeout 900
    phase "build (ASan + UBSan)" build build-asan "${sanitizer_flags[@]}" -DVEL_SANITIZE=ON -DVEL_WERROR=ON
    seed_test_costs build-asan
    phase "tests (ASan + UBSan)" run_ctest build-asan env ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
      UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 xvfb-run -a -s "-screen 0 1280x1024x24" \
      ctest --test-dir build-asan -j "$test_jobs" --output-on-failure --timeout 900
    # velpoint's workers and the child runner under ThreadSanitizer, only the
    # targets their tests need. It does not see inside uninstrumented
    # libraries; the thread-count tests compare the grids byte for byte.
    phase "build (TSan)" build_tsan
    seed_test_costs build-tsan
    phase "tests (TSan)" env TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --test-dir build-tsan \
      -j "$test_jobs" --output-on-failure --timeout 900 \
      -R '^(Velpoint|Pot|Boys|Chelpg|ViewerValues|BlockKernel|KernelSelect|ChildRun)[A-Za-z]*[.]' \
      -E 'ThreadCountsGiveByteIdenticalFiles'
    phase "fuzz (build, 20 s a harness)" bash tools/fuzz.sh 20
    if [ "$installed" -ne 0 ]; then echo "The installed suite failed its check (see above)." >&2; exit 1; fi
    ;;
  *)
    echo "usage: bash tools/setup.sh example|test" >&2; exit 2 ;;
esac
