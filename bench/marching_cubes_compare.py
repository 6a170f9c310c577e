#!/usr/bin/env python3
"""Runs bench/marching_cubes_bench and scikit-image's marching_cubes on the
same 100^3 grid, interleaved (ours, scikit-image, ours, ...), and prints the
speed ratio. Both build the same thing: an indexed triangle mesh, each
vertex once with its normal (scikit-image also returns its values).

Usage: /usr/bin/python3 bench/marching_cubes_compare.py build/bin/marching_cubes_bench
(Debian's python3-skimage; the system interpreter, where it is installed.)
"""
import os
import subprocess
import sys
import time

import numpy as np
from skimage import measure

N, LO, HI, LEVEL = 100, -5.0, 5.0, 0.1
REPEATS = 20


def field():
    ax = np.linspace(LO, HI, N)
    x, y, z = np.meshgrid(ax, ax, ax, indexing="ij")
    r2 = x * x + y * y + z * z
    s2 = (x - 1.5) ** 2 + (y - 1.0) ** 2 + z * z
    return np.exp(-r2 / 2.0) + 0.5 * np.exp(-s2), ax[1] - ax[0]


def ours_once(binary):
    """One run of our walk (the program warms up, then times one surface)."""
    out = subprocess.run([binary, "1"], check=True, capture_output=True, text=True).stdout
    ms = float([l for l in out.splitlines() if l.startswith("marching_cubes_ms")][0].split()[1])
    return ms, out


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/bin/marching_cubes_bench"
    f, step = field()
    measure.marching_cubes(f, LEVEL, spacing=(step, step, step))  # warm-up
    print("load average at the start: %.1f" % os.getloadavg()[0])
    ours, theirs, first = [], [], None
    for _ in range(REPEATS):
        ms, out = ours_once(binary)
        ours.append(ms)
        first = first or out
        t0 = time.perf_counter()
        verts, faces, normals, _ = measure.marching_cubes(f, LEVEL, spacing=(step, step, step))
        theirs.append((time.perf_counter() - t0) * 1000.0)
    print(first.splitlines()[0])
    print("skimage: indexed mesh of %d triangles, %d vertices with normals" % (len(faces), len(verts)))
    ratios = sorted(t / o for o, t in zip(ours, theirs))
    print("ours_ms best %.3f median %.3f; skimage_ms best %.3f median %.3f (%d interleaved pairs)"
          % (min(ours), sorted(ours)[REPEATS // 2], min(theirs), sorted(theirs)[REPEATS // 2], REPEATS))
    print("ratio skimage/ours: best %.2f, pairs %.2f-%.2f (median %.2f)"
          % (min(theirs) / min(ours), ratios[0], ratios[-1], ratios[REPEATS // 2]))
    print("load average at the end: %.1f" % os.getloadavg()[0])


if __name__ == "__main__":
    main()
