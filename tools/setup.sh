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
          strace clang libclang-rt-14-dev
          libgl1-mesa-dri x11-utils xdotool python3-numpy python3-pil ffmpeg python3-skimage
          python3-rdkit openbabel python3-openbabel locales pvm pvm-dev iputils-ping procps)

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

# The default viewer configuration, at the fixed path velmol looks at last,
# the window icon beside it, and the builder's building blocks and fragment
# library where the configuration's basic_blocks, custom_blocks and
# fragment_lib keys point. Each tree is copied beside its place and then
# swapped in, so an interrupted install leaves the old one.
install_data() {
  local root=/usr/local/share/VEL/VELMOL
  "${sudo_cmd[@]}" install -D -m 0644 velmol/data/velmol.conf "$root/data/velmol.conf"
  "${sudo_cmd[@]}" install -D -m 0644 velmol/data/vel.ico "$root/data/vel.ico"
  "${sudo_cmd[@]}" install -D -m 0644 velmol/data/velsubmit.conf "$root/data/velsubmit.conf"
  "${sudo_cmd[@]}" install -D -m 0644 velmol/data/SGE.job "$root/data/SGE.job"
  local tree
  for tree in blocks fragments; do
    "${sudo_cmd[@]}" rm -rf "$root/$tree.new" "$root/$tree.old"
    "${sudo_cmd[@]}" mkdir -p "$root"
    "${sudo_cmd[@]}" cp -R "velmol/data/$tree" "$root/$tree.new"
    "${sudo_cmd[@]}" chmod -R a+rX,go-w "$root/$tree.new"
    if [ -e "$root/$tree" ]; then "${sudo_cmd[@]}" mv "$root/$tree" "$root/$tree.old"; fi
    "${sudo_cmd[@]}" mv "$root/$tree.new" "$root/$tree"
    "${sudo_cmd[@]}" rm -rf "$root/$tree.old"
  done
}

case "$mode" in
  example)
    build build -DCMAKE_BUILD_TYPE=Release
    install_data
    # The configuration finds its programs under $VEL_ROOT/VELMOL/bin: the
    # converter of .out files is logsift.
    mkdir -p build/VEL/VELMOL/bin
    for p in logsift velpoint GEOMRELAX velmol; do ln -sf "$PWD/build/bin/$p" build/VEL/VELMOL/bin/$p; done
    # Stand-ins of the outside optimizers this machine does not have.
    mkdir -p build/VEL/bin
    ln -sf "$PWD/tools/standins/sybyl52opt" build/VEL/VELMOL/bin/sybyl52opt
    ln -sf "$PWD/tools/standins/velserial" build/VEL/bin/velserial
    # The builder's Calculation menu starts quickdeck and velsubmit; the
    # converters of other molecule formats (Open Babel) and of decks.
    for p in quickdeck velsubmit; do ln -sf "$PWD/build/bin/$p" build/VEL/VELMOL/bin/$p; done
    for p in babel_converter deck_converter; do ln -sf "$PWD/tools/standins/$p" build/VEL/VELMOL/bin/$p; done
    for p in symmetrizer superimposer; do ln -sf "$PWD/tools/standins/$p" build/VEL/VELMOL/bin/$p; done
    export VEL_ROOT="$PWD/build/VEL"
    if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
      build/bin/velmol --view testdata/jobs/example/example.out
    else
      # No screen: the viewer draws on Xvfb and its Capture writes the view.
      VELMOL_CAPTURE="$PWD/build/example.jpg" LIBGL_ALWAYS_SOFTWARE=1 \
        xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/velmol --view testdata/jobs/example/example.out
    fi
    ;;
  test)
    # The batch-queue tests run on a real Grid Engine, which CTest starts
    # and stops; its packages need answers before they install.
    bash tools/services/gridengine.sh install
    build build -DCMAKE_BUILD_TYPE=Release
    install_data
    xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build -j "$jobs" --output-on-failure --timeout 900
    build build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEL_SANITIZE=ON
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 900
    # velpoint's workers and the child runner under ThreadSanitizer, only the
    # targets their tests need. It does not see inside uninstrumented
    # libraries; the thread-count tests compare the grids byte for byte.
    tsan_targets=(velpoint)
    for t in velpoint/tests/*_test.cpp; do t=${t##*/}; tsan_targets+=("velpoint_${t%_test.cpp}"); done
    cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEL_TSAN=ON
    if cmake --build build-tsan --target help | grep -q ' gtk_child_run_test$'; then tsan_targets+=(gtk_child_run_test); fi
    cmake --build build-tsan -j "$jobs" --target "${tsan_targets[@]}"
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --test-dir build-tsan -j "$jobs" \
      --output-on-failure --timeout 900 -R '^(Velpoint|Pot|Boys|Chelpg|ViewerValues|BlockKernel|ChildRun)[A-Za-z]*[.]' \
      -E 'ThreadCountsGiveByteIdenticalFiles'
    bash tools/fuzz.sh 20
    ;;
  *)
    echo "usage: bash tools/setup.sh example|test" >&2; exit 2 ;;
esac
