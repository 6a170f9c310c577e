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

packages=(build-essential cmake pkg-config googletest libgtest-dev
          libgtk2.0-dev libgtkglext1-dev freeglut3-dev libglu1-mesa-dev libjpeg-dev
          libopenblas-dev libopenblas-serial-dev liblapack-dev xvfb xauth python3 python3-mpmath
          strace clang libclang-rt-14-dev clang-format-14 clang-tidy-14
          libgl1-mesa-dri x11-utils xdotool python3-numpy python3-pil ffmpeg python3-skimage
          python3-rdkit openbabel python3-openbabel locales pvm pvm-dev iputils-ping procps dillo iproute2
          psi4-data)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

build() { # build <dir> <cmake options...>
  local dir=$1; shift
  cmake -S . -B "$dir" "$@"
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
    # The batch-queue tests run on a real Grid Engine, which CTest starts
    # and stops; its packages need answers before they install.
    bash tools/services/gridengine.sh install
    # The two-host test's ssh servers, which the package must not start for
    # the whole machine.
    bash tools/services/twohost.sh install
    # The sources keep the layout of .clang-format (the version is pinned:
    # another one can lay out the same code differently).
    CLANG_FORMAT=clang-format-14 bash tools/format.sh --check
    # Warnings fail the test builds; a user's own build only shows them.
    build build -DCMAKE_BUILD_TYPE=Release -DVEL_WERROR=ON
    # No clang-tidy finding beyond those of tools/checks/tidy_baseline.txt
    # (the profile is .clang-tidy); it reads how the build compiled each file.
    /usr/bin/python3 tools/checks/tidy.py --build build -j "$jobs"
    install_suite
    # a failed check of the installed suite fails the run after the tests
    installed=0
    check_installed || installed=$?
    xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build -j "$jobs" --output-on-failure --timeout 900
    build build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEL_SANITIZE=ON -DVEL_WERROR=ON
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 900
    # velpoint's workers and the child runner under ThreadSanitizer, only the
    # targets their tests need. It does not see inside uninstrumented
    # libraries; the thread-count tests compare the grids byte for byte.
    tsan_targets=(velpoint)
    for t in velpoint/tests/*_test.cpp; do t=${t##*/}; tsan_targets+=("velpoint_${t%_test.cpp}"); done
    cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEL_TSAN=ON -DVEL_WERROR=ON
    if cmake --build build-tsan --target help | grep -q ' glib_child_run_test$'; then tsan_targets+=(glib_child_run_test); fi
    cmake --build build-tsan -j "$jobs" --target "${tsan_targets[@]}"
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --test-dir build-tsan -j "$jobs" \
      --output-on-failure --timeout 900 -R '^(Velpoint|Pot|Boys|Chelpg|ViewerValues|BlockKernel|ChildRun)[A-Za-z]*[.]' \
      -E 'ThreadCountsGiveByteIdenticalFiles'
    bash tools/fuzz.sh 20
    if [ "$installed" -ne 0 ]; then echo "The installed suite failed its check (see above)." >&2; exit 1; fi
    ;;
  *)
    echo "usage: bash tools/setup.sh example|test" >&2; exit 2 ;;
esac
