#!/usr/bin/python3
"""Optimised geometries of small molecules from two independent UFF programs,
stored for the GEOMRELAX comparison test (CI has neither program).

Run with the Debian interpreter (it has RDKit):
    /usr/bin/python3 tools/geomrelax/make_peer_fixtures.py > testdata/geomrelax/peer_geometries.txt

For every molecule: a start geometry (RDKit ETKDG, fixed seed); RDKit's UFF
types and bond orders turned into GEOMRELAX type indices and connectivity
codes (checked against RDKit's own rest lengths); RDKit's optimised geometry
(UFFOptimizeMolecule, then a tight Minimize of the same force field); Open
Babel's types and bond orders (obenergy -ff UFF -v) and its optimised geometry
(obminimize -ff UFF from the same start).
"""
import math
import os
import subprocess
import sys
import tempfile

from rdkit import Chem
from rdkit.Chem import AllChem
from rdkit.Chem import rdForceFieldHelpers as ffh

MOLECULES = [
    ("cyclohexane", "C1CCCCC1"),
    ("cyclopentane", "C1CCCC1"),
    ("cyclopropane", "C1CC1"),
    ("benzene", "c1ccccc1"),
    ("toluene", "Cc1ccccc1"),
    ("naphthalene", "c1ccc2ccccc2c1"),
    ("biphenyl", "c1ccc(cc1)-c1ccccc1"),
    ("pyridine", "c1ccncc1"),
    ("pyrrole", "c1cc[nH]c1"),
    ("furan", "c1ccoc1"),
    ("thiophene", "c1ccsc1"),
    ("butadiene", "C=CC=C"),
    ("hexatriene", "C=CC=CC=C"),
    ("acrolein", "C=CC=O"),
    ("acetone", "CC(C)=O"),
    ("acetamide", "CC(N)=O"),
    ("n_methylacetamide", "CC(=O)NC"),
    ("formamide", "NC=O"),
    ("phosphine", "P"),
    ("trimethylphosphine", "CP(C)C"),
    ("phosphorus_trichloride", "ClP(Cl)Cl"),
    ("chlorobenzene", "Clc1ccccc1"),
    ("bromoethane", "CCBr"),
    ("dichloromethane", "ClCCl"),
    ("chloroform", "ClC(Cl)Cl"),
    ("trifluoromethane", "FC(F)F"),
    ("iodomethane", "CI"),
    ("acetonitrile", "CC#N"),
    ("propyne", "CC#C"),
    ("ethanol", "CCO"),
    ("dimethyl_sulfide", "CSC"),
    ("methylamine", "CN"),
    ("ammonia", "N"),
    ("isobutane", "CC(C)C"),
]

LABEL_INDEX = {
    "H_": 1, "B_3": 6, "B_2": 7, "C_3": 8, "C_R": 9, "C_2": 10, "C_1": 11, "N_3": 12,
    "N_R": 13, "N_2": 14, "N_1": 15, "O_3": 16, "O_R": 18, "O_2": 19, "O_1": 20,
    "F_": 21, "Si3": 26, "P_3+3": 27, "P_3+5": 28, "P_3+q": 29, "S_3+2": 30, "S_3+4": 31,
    "S_3+6": 32, "S_R": 33, "S_2": 34, "Cl": 35, "Br": 55, "I_": 74,
}


def rdkit_label(atom):
    """RDKit's UFF label: sp2 atoms that are aromatic or conjugated are _R."""
    z = atom.GetAtomicNum()
    sym = atom.GetSymbol()
    if z in (1, 9):
        return sym + "_"
    if z in (17, 35):
        return sym
    if z == 53:
        return "I_"
    hyb = atom.GetHybridization()
    conj = atom.GetIsAromatic() or any(b.GetIsConjugated() for b in atom.GetBonds())
    base = sym + "_" if len(sym) == 1 else sym
    if hyb == Chem.HybridizationType.SP:
        return base + "1"
    if hyb == Chem.HybridizationType.SP2:
        return base + ("R" if conj and z in (6, 7, 8, 16) else "2")
    if z == 15:
        return "P_3+3"
    if z == 16:
        return "S_3+2"
    return base + "3"


def bond_code(b):
    t = b.GetBondType()
    if t == Chem.BondType.AROMATIC:
        return 5
    if t == Chem.BondType.DOUBLE:
        return 2
    if t == Chem.BondType.TRIPLE:
        return 3
    return 1


ROWS = {}  # label -> (r, chi) for the rest-length check


def load_rows():
    # radius and electronegativity of the labels used above (UFF table)
    vals = {"H_": (0.354, 4.528), "C_3": (0.757, 5.343), "C_R": (0.729, 5.343),
            "C_2": (0.732, 5.343), "C_1": (0.706, 5.343), "N_3": (0.7, 6.899),
            "N_R": (0.699, 6.899), "N_2": (0.685, 6.899), "N_1": (0.656, 6.899),
            "O_3": (0.658, 8.741), "O_R": (0.68, 8.741), "O_2": (0.634, 8.741),
            "F_": (0.668, 10.874), "P_3+3": (1.101, 5.463), "S_3+2": (1.064, 6.928),
            "S_R": (1.077, 6.928), "Cl": (1.044, 8.564), "Br": (1.192, 7.79),
            "I_": (1.382, 6.822)}
    ROWS.update(vals)


def rest_length(la, lb, order):
    ra, ca = ROWS[la]
    rb, cb = ROWS[lb]
    ren = ra * rb * (math.sqrt(ca) - math.sqrt(cb)) ** 2 / (ca * ra + cb * rb)
    return ra + rb - 0.1332 * (ra + rb) * math.log(order) - ren


ORDER = {1: 1.0, 2: 2.0, 3: 3.0, 4: 1.41, 5: 1.5}


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, check=True, **kw).stdout


def obabel_types_and_orders(molfile, nbonds):
    out = run(["obenergy", "-ff", "UFF", "-v", molfile])
    lines = out.splitlines()
    types = []
    i = lines.index("IDX\tTYPE\tRING") + 1
    while i < len(lines) and lines[i].strip():
        types.append(lines[i].split("\t")[1])
        i += 1
    orders = []
    i = next(k for k, l in enumerate(lines) if l.startswith("B O N D")) + 5
    while len(orders) < nbonds:
        f = lines[i].split()
        orders.append(float(f[2]))
        i += 1
    return types, orders


def obabel_optimise(molfile):
    out = run(["obminimize", "-ff", "UFF", "-c", "1e-9", "-n", "100000", "-osdf", molfile])
    lines = out.splitlines()
    n = int(lines[3][:3])
    return [tuple(float(lines[4 + k][10 * c:10 * c + 10]) for c in range(3)) for k in range(n)]


def main():
    load_rows()
    tmp = tempfile.mkdtemp()
    print("# GEOMRELAX peer geometries: see tools/geomrelax/make_peer_fixtures.py")
    print("# molecule name n nbonds | atom sym rdkit_type obabel_type x y z |")
    print("# bond a b rdkit_code obabel_code | rdkit x y z (n) | obabel x y z (n) | end")
    for name, smi in MOLECULES:
        mol = Chem.AddHs(Chem.MolFromSmiles(smi))
        assert AllChem.EmbedMolecule(mol, randomSeed=7) == 0
        start = mol.GetConformer().GetPositions()
        labels = [rdkit_label(a) for a in mol.GetAtoms()]
        codes = [bond_code(b) for b in mol.GetBonds()]
        for b, code in zip(mol.GetBonds(), codes):
            i, j = b.GetBeginAtomIdx(), b.GetEndAtomIdx()
            kb, r0 = ffh.GetUFFBondStretchParams(mol, i, j)
            mine = rest_length(labels[i], labels[j], ORDER[code])
            assert abs(mine - r0) < 1e-4, (name, i, j, labels[i], labels[j], mine, r0)
        opt = Chem.Mol(mol)
        AllChem.UFFOptimizeMolecule(opt, maxIters=100000)
        ff = AllChem.UFFGetMoleculeForceField(opt)
        ff.Minimize(maxIts=100000, forceTol=1e-8, energyTol=1e-14)
        rd = opt.GetConformer().GetPositions()
        rd_energy = ff.CalcEnergy()
        molfile = os.path.join(tmp, name + ".mol")
        Chem.MolToMolFile(mol, molfile)
        obt, obo = obabel_types_and_orders(molfile, mol.GetNumBonds())
        ob = obabel_optimise(molfile)
        ob_code = {1.0: 1, 2.0: 2, 3.0: 3, 1.41: 4, 1.5: 5}
        n = mol.GetNumAtoms()
        print("molecule %s %d %d %.6f" % (name, n, mol.GetNumBonds(), rd_energy))
        for k, a in enumerate(mol.GetAtoms()):
            p = start[k]
            print("atom %-2s %3d %3d %14.8f %14.8f %14.8f" % (a.GetSymbol(), LABEL_INDEX[labels[k]],
                                                          LABEL_INDEX[obt[k]], p[0], p[1], p[2]))
        for b, code, o in zip(mol.GetBonds(), codes, obo):
            print("bond %d %d %d %d" % (b.GetBeginAtomIdx() + 1, b.GetEndAtomIdx() + 1, code,
                                        ob_code[round(o, 2)]))
        for p in rd:
            print("rdkit %14.8f %14.8f %14.8f" % tuple(p))
        for p in ob:
            print("obabel %14.8f %14.8f %14.8f" % p)
        print("end")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
