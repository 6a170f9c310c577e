#!/usr/bin/python3
"""Writes the peer-program fixtures of the utility library tests.

Run with the Debian interpreter (it has RDKit):  /usr/bin/python3 tools/util/make_fixtures.py
Outputs under testdata/util/:
  geometry_rdkit.txt  random point sets with RDKit's bond angle p1-p2-p3 and
                      dihedral p1-p2-p3-p4 (degrees)
  masses_rdkit.txt    RDKit's atomic weight for Z = 1..109
  zmat_molecules.xyz  RDKit/MMFF geometries (Angstrom) for the Z-matrix tests,
                      some ordered so that three consecutive atoms are collinear
"""
import os
import random

from rdkit import Chem
from rdkit.Chem import AllChem, rdMolTransforms
from rdkit.Geometry import Point3D

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "testdata", "util")


def geometry_table(path):
    rng = random.Random(20261215)
    mol = Chem.RWMol()
    for _ in range(4):
        mol.AddAtom(Chem.Atom(6))
    conf = Chem.Conformer(4)
    mol.AddConformer(conf, assignId=True)
    with open(path, "w") as f:
        f.write("# x1 y1 z1 x2 y2 z2 x3 y3 z3 x4 y4 z4 angle123 dihedral1234 (RDKit, degrees)\n")
        for _ in range(60):
            pts = [[rng.uniform(-3.0, 3.0) for _ in range(3)] for _ in range(4)]
            c = mol.GetConformer()
            for i, p in enumerate(pts):
                c.SetAtomPosition(i, Point3D(*p))
            ang = rdMolTransforms.GetAngleDeg(c, 0, 1, 2)
            dih = rdMolTransforms.GetDihedralDeg(c, 0, 1, 2, 3)
            f.write(" ".join("%.12f" % v for p in pts for v in p))
            f.write(" %.12f %.12f\n" % (ang, dih))


def masses(path):
    pt = Chem.GetPeriodicTable()
    with open(path, "w") as f:
        f.write("# Z atomic_weight (RDKit)\n")
        for z in range(1, 110):
            f.write("%d %.6f\n" % (z, pt.GetAtomicWeight(z)))


def embed(smiles, seed=7):
    m = Chem.AddHs(Chem.MolFromSmiles(smiles))
    AllChem.EmbedMolecule(m, randomSeed=seed)
    AllChem.MMFFOptimizeMolecule(m, maxIters=2000)
    return m


def write_xyz(f, title, m, order=None):
    n = m.GetNumAtoms()
    order = order or list(range(n))
    c = m.GetConformer()
    f.write("%d\n%s\n" % (n, title))
    for i in order:
        p = c.GetAtomPosition(i)
        f.write("%-2s %.10f %.10f %.10f\n" % (m.GetAtomWithIdx(i).GetSymbol(), p.x, p.y, p.z))


def h_of(m, heavy):
    return [a.GetIdx() for a in m.GetAtomWithIdx(heavy).GetNeighbors() if a.GetSymbol() == "H"]


def molecules(path):
    with open(path, "w") as f:
        write_xyz(f, "water", embed("O"))
        write_xyz(f, "ethanol", embed("CCO"))
        write_xyz(f, "alanine", embed("C[C@H](N)C(=O)O"))
        # Acetonitrile ordered H, C, C, N, H, H: the torsion of atom 5 would
        # refer to the collinear C-C-N.
        m = embed("CC#N")
        hs = h_of(m, 0)
        write_xyz(f, "acetonitrile", m, [hs[0], 0, 1, 2, hs[1], hs[2]])
        # 2-Butyne ordered H, C, C, C, C, H, ...: four collinear carbons.
        m = embed("CC#CC")
        h0, h3 = h_of(m, 0), h_of(m, 3)
        write_xyz(f, "2-butyne", m, [h0[0], 0, 1, 2, 3, h3[0], h3[1], h0[1], h3[2], h0[2]])
        # Propyne ordered C, C, C, H, H, H, H: the first three atoms collinear.
        m = embed("CC#C")
        write_xyz(f, "propyne", m, [2, 1, 0] + h_of(m, 2) + h_of(m, 0))


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    geometry_table(os.path.join(OUT, "geometry_rdkit.txt"))
    masses(os.path.join(OUT, "masses_rdkit.txt"))
    molecules(os.path.join(OUT, "zmat_molecules.xyz"))
