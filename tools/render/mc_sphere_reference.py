#!/usr/bin/env python3
"""Reference numbers of the isosurface test: scikit-image's marching cubes
on f = exp(-r^2/2) sampled on a 40^3 grid from -4 to 4 bohr, at the level of
the sphere of radius 2.

Run:  /usr/bin/python3 tools/render/mc_sphere_reference.py > testdata/render/mc_sphere_40.txt
(Debian's python3-skimage 0.19.3 and python3-numpy made the stored file.)
"""
import numpy as np
from skimage import measure
import skimage

N = 40
LO, HI = -4.0, 4.0
R = 2.0
level = float(np.exp(-R * R / 2.0))
step = (HI - LO) / (N - 1)
ax = LO + step * np.arange(N)
# Index order (x, y, z) so that vertex coordinates come out as x, y, z.
x, y, z = np.meshgrid(ax, ax, ax, indexing="ij")
f = np.exp(-(x * x + y * y + z * z) / 2.0)
print("# scikit-image %s, f = exp(-r^2/2), %d points per axis from %g to %g" % (skimage.__version__, N, LO, HI))
print("points %d" % N)
print("origin %.17g" % LO)
print("step %.17g" % step)
print("level %.17g" % level)
print("radius %.17g" % R)
for method in ("lewiner", "lorensen"):
    verts, faces, normals, values = measure.marching_cubes(f, level, spacing=(step, step, step), method=method)
    area = measure.mesh_surface_area(verts, faces)
    print("%s_vertices %d" % (method, len(verts)))
    print("%s_area %.10g" % (method, area))
# Crossed grid edges, counted directly: one vertex each.
crossed = 0
below = f < level
for axis in range(3):
    a = np.take(below, range(N - 1), axis=axis)
    b = np.take(below, range(1, N), axis=axis)
    crossed += int(np.count_nonzero(a != b))
print("crossed_edges %d" % crossed)
