#!/usr/bin/env python3
"""Writes the build files (.vlb) that the deck tests read.

Geometries are built from bond lengths, angles and torsions (placing each
atom from three earlier ones), then written the way velmol's builder saves
them: coordinates in bohr under "$coord 0.529177".

    python3 tools/quickdeck/make_fixtures.py   (from the top of the tree)
"""
import math
import os

OUT = os.path.join(os.path.dirname(__file__), "..", "..", "testdata", "quickdeck")
BOHR_TO_ANGSTROM = 0.52917706


def sub(a, b):
    return [a[i] - b[i] for i in range(3)]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def unit(a):
    n = math.sqrt(sum(x * x for x in a))
    return [x / n for x in a]


def place(a, b, c, r, theta, phi):
    """Atom at distance r from c, angle theta (at c, to b), torsion phi
    (to a about b-c), degrees."""
    theta, phi = math.radians(theta), math.radians(phi)
    bc = unit(sub(c, b))
    n = unit(cross(sub(b, a), bc))
    m = cross(n, bc)
    d = [-r * math.cos(theta), r * math.sin(theta) * math.cos(phi), r * math.sin(theta) * math.sin(phi)]
    return [c[i] + d[0] * bc[i] + d[1] * m[i] + d[2] * n[i] for i in range(3)]


def write_vlb(name, atoms):
    path = os.path.join(OUT, name + ".vlb")
    with open(path, "w") as f:
        f.write("$ident: VLB (VELMol builder file)\n")
        f.write("$coord %f\n" % BOHR_TO_ANGSTROM)
        for sym, xyz in atoms:
            b = [x / BOHR_TO_ANGSTROM for x in xyz]
            f.write("%15.10f %15.10f %15.10f      %-2s\n" % (b[0], b[1], b[2], sym))
        f.write("$end\n")


def water():
    return [("O", [0.0, 0.0, 0.0]), ("H", [0.0, 0.756988, 0.586064]),
            ("H", [0.0, -0.756988, 0.586064])]


def ethanol():
    # Staggered about C-C, with the O-H anti to the methyl carbon.
    c1 = [0.0, 0.0, 0.0]
    c2 = [1.52, 0.0, 0.0]
    o = place([0.0, 1.0, 0.0], c1, c2, 1.43, 109.5, 180.0)
    ho = place(c1, c2, o, 0.96, 108.5, 180.0)
    atoms = [("C", c1), ("C", c2), ("O", o), ("H", ho)]
    methyl = [place(o, c2, c1, 1.09, 110.5, t) for t in (180.0, 60.0, -60.0)]
    atoms += [("H", h) for h in methyl]
    atoms += [("H", place(methyl[0], c1, c2, 1.09, 110.0, t)) for t in (60.0, -60.0)]
    return atoms


def chfclbr():
    # (R): seen with H pointing away, Br -> Cl -> F runs clockwise.
    t = math.radians(180.0 - 109.4712)

    def bond(r, az):
        az = math.radians(az)
        return [r * math.sin(t) * math.cos(az), r * math.sin(t) * math.sin(az), r * math.cos(t)]

    return [("C", [0.0, 0.0, 0.0]), ("H", [0.0, 0.0, -1.09]), ("F", bond(1.35, 210.0)),
            ("Cl", bond(1.77, -30.0)), ("Br", bond(1.94, 90.0))]


def chain():
    # Thirty carbons, zigzag with some gauche turns of either sign.
    pts = [[0.0, 0.0, 0.0], [1.54, 0.0, 0.0]]
    pts.append(place([0.0, 1.0, 0.0], pts[0], pts[1], 1.54, 112.0, 0.0))
    torsions = [180.0, 65.0, 180.0, -70.0, 175.0, 180.0, 60.0, -175.0]
    for i in range(3, 30):
        pts.append(place(pts[i - 3], pts[i - 2], pts[i - 1], 1.54, 112.0, torsions[i % len(torsions)]))
    return [("C", p) for p in pts]


def propyne():
    # Methyl carbon, the two acetylenic carbons and their hydrogen on one
    # line, then the methyl hydrogens: every torsion reference of the
    # acetylenic hydrogen and of the first methyl hydrogen is collinear.
    c1 = [0.0, 0.0, 0.0]
    c2 = [1.46, 0.0, 0.0]
    c3 = [1.46 + 1.21, 0.0, 0.0]
    h = [1.46 + 1.21 + 1.06, 0.0, 0.0]
    atoms = [("C", c1), ("C", c2), ("C", c3), ("H", h)]
    for t in (0.0, 120.0, -120.0):
        atoms.append(("H", place([0.0, 1.0, 0.0], c2, c1, 1.09, 110.6, t)))
    return atoms


if __name__ == "__main__":
    write_vlb("water", water())
    write_vlb("ethanol", ethanol())
    write_vlb("chfclbr", chfclbr())
    write_vlb("chain30", chain())
    write_vlb("propyne", propyne())
