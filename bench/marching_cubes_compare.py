#!/usr/bin/env python3
"""Runs bench/marching_cubes_bench and scikit-image's marching_cubes on the
same 100^3 grid in the same run and prints the speed ratio.

Usage: /usr/bin/python3 bench/marching_cubes_compare.py build/bin/marching_cubes_bench
(Debian's python3-skimage; the system interpreter, where it is installed.)
"""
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


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/bin/marching_cubes_bench"
    out = subprocess.run([binary, str(REPEATS)], check=True, capture_output=True, text=True).stdout
    print(out, end="")
    ours = float([l for l in out.splitlines() if l.startswith("marching_cubes_ms")][0].split()[1])
    f, step = field()
    measure.marching_cubes(f, LEVEL, spacing=(step, step, step))  # warm-up
    # The best of the repeats on both sides.
    theirs = float("inf")
    for _ in range(REPEATS):
        t0 = time.perf_counter()
        verts, faces, _, _ = measure.marching_cubes(f, LEVEL, spacing=(step, step, step))
        theirs = min(theirs, (time.perf_counter() - t0) * 1000.0)
    print("skimage_ms %.3f best of %d (%d triangles, %d vertices)" % (theirs, REPEATS, len(faces), len(verts)))
    print("ratio skimage/ours %.2f" % (theirs / ours))


if __name__ == "__main__":
    main()
