#!/usr/bin/python3
"""Energy and RMS gradient of geometries in Open Babel's UFF (the force field
obminimize -ff UFF minimises), for geomrelax_bench.

    ob_uff_gradient.py <molecule.sdf> [<coordinates> ...]

The molecule (atoms, bonds) comes from the SDF file. Without further
arguments its own geometry is evaluated; otherwise each further file holds
one geometry for the same atoms: either an SDF file, or GEOMRELAX output whose
last n lines starting with '!' or '@' (x, y, z in Angstrom, 16 columns each)
are taken. Prints one line per geometry: energy in kcal/mol and RMS gradient
over the 3n Cartesian components in kcal/mol/Angstrom ("nan nan" when a
geometry cannot be read). Needs Open Babel's Python module (python3-openbabel).
"""
import math
import sys

from openbabel import openbabel as ob

KJ_PER_KCAL = 4.184


def read_sdf(path):
    conv = ob.OBConversion()
    conv.SetInFormat("sdf")
    mol = ob.OBMol()
    if not conv.ReadFile(mol, path):
        return None
    return mol


def coords_of(path, n):
    if path.endswith(".sdf"):
        mol = read_sdf(path)
        if mol is None or mol.NumAtoms() != n:
            return None
        return [(a.GetX(), a.GetY(), a.GetZ()) for a in ob.OBMolAtomIter(mol)]
    lines = []
    with open(path) as f:
        for line in f:
            if line[:1] in "!@":
                lines.append(line)
    if len(lines) < n:
        return None
    return [tuple(float(l[1 + 16 * c:17 + 16 * c]) for c in range(3)) for l in lines[-n:]]


def main(argv):
    ob.obErrorLog.SetOutputLevel(0)
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    mol = read_sdf(argv[1])
    if mol is None:
        sys.stderr.write("cannot read %s\n" % argv[1])
        return 1
    n = mol.NumAtoms()
    ff = ob.OBForceField.FindForceField("UFF")
    if ff is None or not ff.Setup(mol):
        sys.stderr.write("Open Babel's UFF cannot be set up for %s\n" % argv[1])
        return 1
    for path in argv[2:] or [None]:
        xyz = None if path is None else coords_of(path, n)
        if path is not None and xyz is None:
            print("nan nan")
            continue
        if xyz is not None:
            for atom, (x, y, z) in zip(ob.OBMolAtomIter(mol), xyz):
                atom.SetVector(x, y, z)
            ff.SetCoordinates(mol)
        e = ff.Energy(True)
        s = 0.0
        for atom in ob.OBMolAtomIter(mol):
            g = ff.GetGradient(atom)
            s += g.GetX() ** 2 + g.GetY() ** 2 + g.GetZ() ** 2
        print("%.6f %.6e" % (e / KJ_PER_KCAL, math.sqrt(s / (3 * n)) / KJ_PER_KCAL))
    sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
