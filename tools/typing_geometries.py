#!/usr/bin/python3
"""Makes testdata/typing/geometries.txt: for every molecule of
tools/typing_peers.py and a few more heterocycles, 20 geometries (five
ETKDG conformers, no force-field clean-up, each as embedded and with three
sets of random displacements of 0.02 Angstrom per atom), the bond orders of
the SMILES (RDKit) and, for each geometry, what Open Babel perceives from the
bare coordinates: Sybyl types (as obabel -ixyz -omol2) and UFF types (as
obenergy -ff UFF). Open Babel reads the coordinates as written to the file,
so both programs see the same geometry. Caffeine also gets the embedding
whose ring-fusion C-C bond next to the carbonyl is 1.3887 A (seed 337).

Run with the Debian interpreter (RDKit and Open Babel live there):
    /usr/bin/python3 tools/typing_geometries.py testdata/typing/geometries.txt

File format, one record per line:
    mol <name> <smiles>
    el <symbol> ...                     (atoms in RDKit's order)
    rd <i>-<j>:<order> ...              (SMILES bonds, i < j from 1; 1 2 3 ar)
    geo <label>                         (conformer seed and displacement set)
    xyz <x> <y> <z> ...                 (integers, 1/1000 Angstrom)
    syb <type> ...                      (Open Babel Sybyl type per atom)
    uff <type> ...                      (Open Babel UFF type per atom)
    end
"""
import os
import random
import sys

from openbabel import openbabel as ob
from openbabel import pybel
from rdkit import Chem
from rdkit.Chem import AllChem

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from typing_peers import MOLECULES as PEERS  # noqa: E402

EXTRA = [
    ("theophylline", "Cn1c(=O)c2[nH]cnc2n(C)c1=O"),
    ("uracil", "O=c1cc[nH]c(=O)[nH]1"),
    ("pyridone", "O=c1cccc[nH]1"),
    ("benzoic_acid", "OC(=O)c1ccccc1"),
    ("nitrobenzene", "O=[N+]([O-])c1ccccc1"),
]
SEEDS = [1, 2, 3, 4, 5]
DISPLACED = 3
STEP = 0.02  # Angstrom
ISSUE_CAFFEINE_SEED = 337


def rd_order(b):
    if b.GetIsAromatic():
        return "ar"
    return {1.0: "1", 2.0: "2", 3.0: "3"}[b.GetBondTypeAsDouble()]


def graph(mol):
    return {tuple(sorted((b.GetBeginAtomIdx(), b.GetEndAtomIdx()))) for b in mol.GetBonds()}


def open_babel(symbols, milli):
    """Open Babel's Sybyl and UFF types and bond graph from bare coordinates."""
    lines = ["%d" % len(symbols), ""]
    for k, s in enumerate(symbols):
        x, y, z = milli[3 * k:3 * k + 3]
        lines.append("%s %.3f %.3f %.3f" % (s, x / 1000.0, y / 1000.0, z / 1000.0))
    m = pybel.readstring("xyz", "\n".join(lines) + "\n")
    syb = []
    section = None
    for ln in m.write("mol2").splitlines():
        if ln.startswith("@<TRIPOS>"):
            section = ln[9:]
            continue
        f = ln.split()
        if section == "ATOM" and len(f) >= 6:
            syb.append(f[5])
    ff = ob.OBForceField.FindForceField("UFF")
    if not ff.Setup(m.OBMol):
        raise SystemExit("UFF set-up failed")
    ff.GetAtomTypes(m.OBMol)
    uff = [a.GetData("FFAtomType").GetValue() for a in ob.OBMolAtomIter(m.OBMol)]
    bonds = {tuple(sorted((b.GetBeginAtomIdx() - 1, b.GetEndAtomIdx() - 1))) for b in ob.OBMolBondIter(m.OBMol)}
    return syb, uff, bonds


def record(lines, label, symbols, milli, want_graph):
    syb, uff, bonds = open_babel(symbols, milli)
    if bonds != want_graph:
        return False
    lines.append("geo " + label)
    lines.append("xyz " + " ".join(str(v) for v in milli))
    lines.append("syb " + " ".join(syb))
    lines.append("uff " + " ".join(uff))
    return True


def to_milli(conf, n, shift=None):
    out = []
    for k in range(n):
        p = conf.GetAtomPosition(k)
        d = shift[k] if shift else (0.0, 0.0, 0.0)
        out += [int(round((p.x + d[0]) * 1000)), int(round((p.y + d[1]) * 1000)), int(round((p.z + d[2]) * 1000))]
    return out


def displacement(rng, n):
    out = []
    for _ in range(n):
        while True:
            v = [rng.uniform(-1, 1) for _ in range(3)]
            r = sum(c * c for c in v) ** 0.5
            if 0.1 < r <= 1.0:
                break
        out.append(tuple(STEP * c / r for c in v))
    return out


def main(out_path):
    lines = []
    rng = random.Random(43)
    for name, smi in PEERS + EXTRA:
        base = Chem.AddHs(Chem.MolFromSmiles(smi))
        n = base.GetNumAtoms()
        want = graph(base)
        symbols = [a.GetSymbol() for a in base.GetAtoms()]
        lines.append("mol %s %s" % (name, smi))
        lines.append("el " + " ".join(symbols))
        rd = []
        for b in base.GetBonds():
            i, j = sorted((b.GetBeginAtomIdx() + 1, b.GetEndAtomIdx() + 1))
            rd.append((i, j, rd_order(b)))
        lines.append("rd " + " ".join("%d-%d:%s" % t for t in sorted(rd)))
        taken, seed = 0, SEEDS[0]
        while taken < len(SEEDS):
            mol = Chem.Mol(base)
            ok = AllChem.EmbedMolecule(mol, randomSeed=seed) == 0
            seed += 1
            if not ok:
                continue
            conf = mol.GetConformer()
            label = "s%d" % (seed - 1)
            if not record(lines, label, symbols, to_milli(conf, n), want):
                continue
            taken += 1
            k = 0
            while k < DISPLACED:
                if record(lines, "%s-d%d" % (label, k + 1), symbols, to_milli(conf, n, displacement(rng, n)), want):
                    k += 1
        if name == "caffeine":
            mol = Chem.Mol(base)
            if AllChem.EmbedMolecule(mol, randomSeed=ISSUE_CAFFEINE_SEED) != 0:
                raise SystemExit("embedding failed for caffeine")
            if not record(lines, "s%d" % ISSUE_CAFFEINE_SEED, symbols, to_milli(mol.GetConformer(), n), want):
                raise SystemExit("caffeine seed %d: Open Babel's bonds differ" % ISSUE_CAFFEINE_SEED)
        lines.append("end")
    with open(out_path, "w") as fh:
        fh.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "testdata/typing/geometries.txt")
