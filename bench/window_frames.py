#!/usr/bin/env python3
"""Frames per second of the real velmol windows while the view turns, beside
the drawing benchmarks, in interleaved runs.

    bench/window_frames.py BUILD_DIR [--before OTHER_BUILD_DIR] [--runs N] [--atoms N] [--seconds S]
                           [--sides viewer,draw_bench,builder,builder_draw_bench]
                           [--views plain,labels,selected]

Each run starts, one after the other: the viewer (velmol --view) on a cubic
lattice of carbon atoms with its bonds, the in-process draw_bench, the builder
(velmol --build) on the same lattice, and builder_draw_bench. The windows run
as whole processes on an X server of their own (xvfb-run, Mesa's software
GL), with BUILD_DIR/bin/bench-helpers/libswap_stamps.so preloaded: it writes
the time of every buffer swap. Once the window has drawn, the pointer is
pressed on the drawing area and moved to and fro (xdotool, a few hundred
motion events a second) for S seconds; the frames per second are the swaps
of the drag after its first half second, swap to swap. Nothing of the
program is changed for the measure. Every figure is printed with the load
average at its start; the summary gives the median and range over the runs
(5 at the least). With --before, the programs of another build (the former
program) run too, each right before ours. --sides runs only some of the four.

--views gives what the windows show, each run in turn for every window:
"plain" the molecule alone; "labels" every atom's label (the configuration's
"labels" switch on, as the "Labels" toggle leaves it); "selected" every atom
selected (Ctrl+A, the builder's "Select All", once the window has drawn) and
in the viewer the four picks (clicks on four atoms, as the user picks them):
the viewer selects no more. Every window reads the configuration of
velmol/data/velmol.conf, with the labels switch as the view asks. The
summary gives each view's frames/s as a part of the plain view's in the
same run (the pairs interleaved).
"""
import argparse
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time


def load():
    return os.getloadavg()[0]


def lattice(path, atoms, builder):
    """Carbon atoms 2.9 bohr apart on a cube, each bonded to its neighbours
    along the axes, as draw_bench and builder_draw_bench draw them."""
    n = 1
    while n * n * n < atoms:
        n += 1
    index = {}
    coords = []
    for i in range(n):
        for j in range(n):
            for k in range(n):
                if len(coords) == atoms:
                    break
                index[(i, j, k)] = len(coords)
                coords.append(((i - n / 2) * 2.9, (j - n / 2) * 2.9, (k - n / 2) * 2.9))
    with open(path, "w") as f:
        f.write("$coord 0.529177\n")
        for x, y, z in coords:
            # bohr, which the factor makes Angstrom
            f.write("%16.10f%16.10f%16.10f    C  C.3 C_3\n" % (x, y, z) if builder else
                    "%16.10f%16.10f%16.10f C\n" % (x, y, z))
        f.write("$end\n$connectivity\n")
        for (i, j, k), a in index.items():
            for nb in ((i + 1, j, k), (i, j + 1, k), (i, j, k + 1)):
                b = index.get(nb)
                if b is not None:
                    f.write("%d %d 1\n" % (a + 1, b + 1))
        f.write("$end\n")


def xdo(*args, check=True):
    return subprocess.run(["xdotool", *[str(a) for a in args]], capture_output=True, text=True,
                          timeout=60, check=check).stdout


def drawing_area(window):
    """The largest X window inside the program's window: its GL area.
    Returns x, y (in the root window), width and height."""
    tree = subprocess.run(["xwininfo", "-tree", "-id", window], capture_output=True, text=True,
                          timeout=60).stdout
    best = None
    for m in re.finditer(r"(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+(-?\d+)\+(-?\d+)", tree):
        w, h, ax, ay = int(m.group(1)), int(m.group(2)), int(m.group(5)), int(m.group(6))
        if best is None or w * h > best[2] * best[3]:
            best = (ax, ay, w, h)
    return best


def cpu_seconds(pid):
    """User and system time of a process and its threads (the GL's
    rasteriser threads too), and of its main thread alone."""
    tick = os.sysconf("SC_CLK_TCK")

    def of(path):
        with open(path) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / tick

    return of("/proc/%d/stat" % pid), of("/proc/%d/task/%d/stat" % (pid, pid))


def stamps(log):
    try:
        with open(log) as f:
            return [float(line) for line in f if line.strip()]
    except OSError:
        return []


def inner(args):
    """One window run on the display of this process (under xvfb-run)."""
    work = tempfile.mkdtemp(prefix="window_frames_")
    try:
        builder = args.inner == "builder"
        molecule = os.path.join(work, "lattice.vlb" if builder else "lattice.vlm")
        lattice(molecule, args.atoms, builder)
        log = os.path.join(work, "swaps")
        env = dict(os.environ)
        env["LD_PRELOAD"] = os.path.join(args.build, "bin", "bench-helpers", "libswap_stamps.so")
        env["VEL_SWAP_LOG"] = log
        env["HOME"] = work  # no settings of the user's
        os.makedirs(os.path.join(work, ".velmol"))
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "velmol", "data",
                               "velmol.conf")) as f:
            conf = f.read()
        conf = re.sub(r"(?m)^labels\s.*$", "labels\t\t%d" % (1 if args.inner_view == "labels" else 0), conf)
        with open(os.path.join(work, ".velmol", "velmol.conf"), "w") as f:
            f.write(conf)
        program = os.path.join(args.program_build or args.build, "bin", "velmol")
        out = open(os.path.join(work, "output"), "w")
        child = subprocess.Popen([program, "--build" if builder else "--view", molecule], env=env,
                                 stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
        try:
            found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid",
                                    str(child.pid)], capture_output=True, text=True, timeout=120).stdout
            windows = found.split()
            if not windows:
                print("no window", flush=True)
                return 1
            # the largest of its windows is the main one
            best = None
            for w in windows:
                area = drawing_area(w)
                if area and (best is None or area[2] * area[3] > best[1][2] * best[1][3]):
                    best = (w, area)
            deadline = time.time() + 120
            while not stamps(log) and time.time() < deadline:
                time.sleep(0.1)
            time.sleep(1.0)
            x, y, w, h = best[1]
            if args.inner_view == "selected":
                before = len(stamps(log))
                if builder:
                    xdo("windowfocus", "--sync", best[0], check=False)
                    xdo("key", "--clearmodifiers", "ctrl+a")
                else:
                    # the lattice fills the area's middle: four clicks along
                    # its middle row, apart in place and time (no double click)
                    for k in range(4):
                        xdo("mousemove", x + w // 2 + (k - 2) * 25, y + h // 2, "click", 1)
                        time.sleep(0.8)
                deadline = time.time() + 60
                while len(stamps(log)) == before and time.time() < deadline:
                    time.sleep(0.1)
                time.sleep(1.0)
            # near a corner of the area, away from the molecule in its middle
            px, py = x + w // 8, y + h // 8
            step, moves = 2, int(args.seconds * 250)
            travel = max(10, (w * 5 // 8) // step)
            script = ["mousemove", px, py, "sleep", 0.2, "mousedown", 1]
            for i in range(moves):
                script += ["mousemove_relative", "--", step if (i // travel) % 2 == 0 else -step, 0,
                           "sleep", 0.004]
            profile = None
            if args.profile:
                # perf record of the program during the drag (where its frames go)
                profile = subprocess.Popen(["perf", "record", "--call-graph", os.environ.get("VEL_PERF_CALLS", "fp"), "-o", args.profile, "-p", str(child.pid)],
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                time.sleep(0.5)
            cpu0 = cpu_seconds(child.pid)
            start = time.monotonic()
            xdo(*script, "mouseup", 1)
            end = time.monotonic()
            cpu1 = cpu_seconds(child.pid)
            if profile:
                profile.send_signal(signal.SIGINT)
                profile.wait(timeout=60)
            times = [t for t in stamps(log) if start + 0.5 <= t <= end]
            if len(times) < 3:
                print("frames: too few swaps (%d) during the drag" % len(times), flush=True)
                return 1
            gaps = [b - a for a, b in zip(times, times[1:])]
            frames = len([t for t in stamps(log) if start <= t <= end])
            print("frames: %.2f per second (%d swaps in %.2f s; median gap %.1f ms; CPU %.1f ms a frame, main "
                  "thread %.1f ms); area %dx%d" %
                  ((len(times) - 1) / (times[-1] - times[0]), len(times), times[-1] - times[0],
                   1000 * statistics.median(gaps), 1000 * (cpu1[0] - cpu0[0]) / max(frames, 1),
                   1000 * (cpu1[1] - cpu0[1]) / max(frames, 1), w, h), flush=True)
            return 0
        finally:
            try:
                os.killpg(child.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                child.wait(timeout=20)
            except subprocess.TimeoutExpired:
                os.killpg(child.pid, signal.SIGKILL)
                child.wait()
            out.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)


def under_xvfb(cmd):
    return subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", *cmd], capture_output=True,
                          text=True, timeout=900).stdout


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("build")
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--atoms", type=int, default=20000)
    p.add_argument("--seconds", type=float, default=4.0)
    p.add_argument("--inner", choices=["viewer", "builder"], help=argparse.SUPPRESS)
    p.add_argument("--inner-view", default="plain", help=argparse.SUPPRESS)  # with --inner
    p.add_argument("--views", default="plain", help="what the windows show: some of plain,labels,selected")
    p.add_argument("--profile", help=argparse.SUPPRESS)  # with --inner: perf record into this file
    p.add_argument("--program-build", help=argparse.SUPPRESS)  # with --inner: whose velmol
    p.add_argument("--before", help="another build directory whose programs run before ours")
    all_sides = ("viewer", "draw_bench", "builder", "builder_draw_bench")
    p.add_argument("--sides", default=",".join(all_sides), help="which of the four to run, comma-separated")
    args = p.parse_args()
    chosen = [side for side in args.sides.split(",") if side]
    if not chosen or any(side not in all_sides for side in chosen):
        p.error("--sides takes some of " + ",".join(all_sides))
    views = [v for v in args.views.split(",") if v]
    if not views or any(v not in ("plain", "labels", "selected") for v in views):
        p.error("--views takes some of plain,labels,selected")
    args.build = os.path.abspath(args.build)
    if args.inner:
        return inner(args)
    runs = max(5, args.runs)
    me = [sys.executable, os.path.abspath(__file__), args.build, "--atoms", str(args.atoms), "--seconds",
          str(args.seconds)]
    bench_row = re.compile(r"^\s*(\d+) atoms .*?\s([\d.]+) frames/s.*CPU ([\d.]+) ms drawing")
    builds = [("before", os.path.abspath(args.before)), ("ours", args.build)] if args.before else [("ours", args.build)]
    sides = [(kind, who, where) for kind in all_sides if kind in chosen for who, where in builds]
    figures = {}  # (what, who) -> [(frames/s, load)]
    cpu_ms = {}  # (what, who) -> [CPU ms a frame of the drawing thread]
    parts = {}  # (window, who, run) -> {view: frames/s}
    print("%d atoms in the windows, %d interleaved runs, %d cores" % (args.atoms, runs, os.cpu_count()),
          flush=True)
    for r in range(runs):
        for side, who, where in sides:
            at = load()
            if side in ("viewer", "builder"):
                got = []
                for view in views:
                    at = load()
                    text = under_xvfb(me + ["--inner", side, "--inner-view", view, "--program-build", where])
                    m = re.search(r"frames: ([\d.]+) per second(.*)", text)
                    what = "%s %d %s" % (side, args.atoms, view)
                    cpu = re.search(r"main thread ([\d.]+) ms", text)
                    if cpu:
                        cpu_ms.setdefault((what, who), []).append(float(cpu.group(1)))
                    if not m:
                        print("run %d %s %s: %s" % (r + 1, what, who, text.strip()), flush=True)
                        continue
                    figures.setdefault((what, who), []).append((float(m.group(1)), at))
                    parts.setdefault((side, who, r), {})[view] = float(m.group(1))
                    print("run %d %-24s %-6s load %5.1f: %.1f frames/s%s" %
                          (r + 1, what, who, at, float(m.group(1)), m.group(2)), flush=True)
            else:
                text = under_xvfb([os.path.join(where, "bin", side)])
                got = []
                for line in text.splitlines():
                    m = bench_row.match(line)
                    if m and (side == "draw_bench" or "turning" in line):
                        got.append(("%s %s" % (side, m.group(1)), float(m.group(2)),
                                    " (CPU %s ms a frame, drawing thread)" % m.group(3)))
                        cpu_ms.setdefault(("%s %s" % (side, m.group(1)), who), []).append(float(m.group(3)))
            for what, fps, rest in got:
                figures.setdefault((what, who), []).append((fps, at))
                print("run %d %-24s %-6s load %5.1f: %.1f frames/s%s" % (r + 1, what, who, at, fps, rest),
                      flush=True)
    print("summary, frames/s turning: median (range) [load range]; CPU ms a frame of the drawing thread:"
          " median (range)")
    for (what, who), got in sorted(figures.items()):
        f = [g[0] for g in got]
        loads = [g[1] for g in got]
        c = cpu_ms.get((what, who), [])
        cpu = "; CPU %.1f (%.1f-%.1f) ms" % (statistics.median(c), min(c), max(c)) if c else ""
        print("  %-24s %-6s %.1f (%.1f-%.1f) [load %.1f-%.1f], %d runs%s" %
              (what, who, statistics.median(f), min(f), max(f), min(loads), max(loads), len(f), cpu))
    ratios = {}  # (window, who, view) -> [its frames/s over the plain view's of the same run]
    for (side, who, r), got in parts.items():
        for view, fps in got.items():
            if view != "plain" and got.get("plain"):
                ratios.setdefault((side, who, view), []).append(fps / got["plain"])
    if ratios:
        print("summary, frames/s as a part of the plain view's in the same run: median (range)")
    for (side, who, view), got in sorted(ratios.items()):
        print("  %-24s %-6s %.2f (%.2f-%.2f), %d runs" % ("%s %d %s" % (side, args.atoms, view), who,
                                                       statistics.median(got), min(got), max(got), len(got)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
