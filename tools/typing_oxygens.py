#!/usr/bin/python3
"""Makes testdata/typing/oxygens.txt: esters, acids, lactones, carbamates,
phenols, ethers and alcohols with RDKit's UFF for them. For each molecule:
a start geometry (ETKDG, fixed seed, no clean-up), the bond orders of the
SMILES, RDKit's UFF atom types (the labels of tools/geomrelax/
make_peer_fixtures.py, checked against RDKit's own rest lengths), RDKit's
UFF minimum from that start (UFFOptimizeMolecule, then a tight Minimize)
and its energy in kcal/mol, and the torsions that say whether each C-O
single bond is planar: X-C-O-Y for every oxygen with two single bonds, X
the carbonyl O or, without one, the neighbour of C that gives the largest
|cos|; Y the other neighbour of the O.

Run with the Debian interpreter (RDKit lives there):
    /usr/bin/python3 tools/typing_oxygens.py testdata/typing/oxygens.txt

File format, one record per line:
    mol <name> <natoms> <smiles> <rdkit end energy, kcal/mol>
    atom <i> <symbol> <rdkit uff type> <x> <y> <z>   (start, Angstrom, i from 1)
    bond <i> <j> <order>                             (1 2 3 or ar)
    min <i> <x> <y> <z>                              (RDKit's minimum)
    torsion <a> <b> <c> <d> <degrees at RDKit's minimum>
    end
"""
import os
import sys

from rdkit import Chem
from rdkit.Chem import AllChem
from rdkit.Chem import rdMolTransforms
from rdkit.Chem import rdForceFieldHelpers as ffh

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "geomrelax"))
import make_peer_fixtures as peers  # noqa: E402

MOLECULES = [
    # esters
    ("methyl_acrylate", "C=CC(=O)OC"), ("methyl_acetate", "CC(=O)OC"), ("ethyl_formate", "O=COCC"),
    ("methyl_benzoate", "COC(=O)c1ccccc1"), ("phenyl_acetate", "CC(=O)Oc1ccccc1"),
    # acids
    ("formic_acid", "OC=O"), ("acetic_acid", "CC(=O)O"), ("acrylic_acid", "C=CC(=O)O"),
    ("benzoic_acid", "OC(=O)c1ccccc1"),
    # lactones
    ("butyrolactone", "O=C1CCCO1"), ("valerolactone", "O=C1CCCCO1"),
    # carbamates
    ("methyl_carbamate", "COC(N)=O"), ("methyl_methylcarbamate", "CNC(=O)OC"),
    # an oxygen on an aromatic carbon
    ("phenol", "Oc1ccccc1"), ("anisole", "COc1ccccc1"),
    # ethers and alcohols (a vinyl ether's O, which RDKit calls conjugated
    # and types O_R, is left out: the rules type it O_3 as any ether)
    ("dimethyl_ether", "COC"), ("diethyl_ether", "CCOCC"), ("tetrahydrofuran", "C1CCOC1"),
    ("dioxane", "C1COCCO1"), ("methanol", "CO"), ("ethanol", "CCO"),
]
SEED = 11


def order(b):
    if b.GetIsAromatic():
        return "ar"
    return {1.0: "1", 2.0: "2", 3.0: "3"}[b.GetBondTypeAsDouble()]


def torsions(mol):
    """X-C-O-Y for each O with two single bonds, on each of its carbons."""
    out = []
    for o in mol.GetAtoms():
        if o.GetSymbol() != "O" or o.GetDegree() != 2:
            continue
        if any(b.GetBondType() != Chem.BondType.SINGLE for b in o.GetBonds()):
            continue
        nbrs = [a for a in o.GetNeighbors()]
        for c in nbrs:
            if c.GetSymbol() != "C" or c.GetDegree() < 2:
                continue
            y = [a for a in nbrs if a.GetIdx() != c.GetIdx()][0]
            xs = [a for a in c.GetNeighbors() if a.GetIdx() != o.GetIdx()]
            carbonyl = [a for a in xs if a.GetSymbol() == "O"
                        and mol.GetBondBetweenAtoms(a.GetIdx(), c.GetIdx()).GetBondType()
                        == Chem.BondType.DOUBLE]
            x = carbonyl[0] if carbonyl else sorted(xs, key=lambda a: (a.GetSymbol() == "H", a.GetIdx()))[0]
            out.append((x.GetIdx(), c.GetIdx(), o.GetIdx(), y.GetIdx()))
    return out


def main(path):
    peers.load_rows()
    lines = ["# UFF oxygens against RDKit: see tools/typing_oxygens.py"]
    for name, smi in MOLECULES:
        mol = Chem.AddHs(Chem.MolFromSmiles(smi))
        assert AllChem.EmbedMolecule(mol, randomSeed=SEED) == 0, name
        start = mol.GetConformer().GetPositions()
        labels = [peers.rdkit_label(a) for a in mol.GetAtoms()]
        for b in mol.GetBonds():
            i, j = b.GetBeginAtomIdx(), b.GetEndAtomIdx()
            _, r0 = ffh.GetUFFBondStretchParams(mol, i, j)
            mine = peers.rest_length(labels[i], labels[j], peers.ORDER[peers.bond_code(b)])
            assert abs(mine - r0) < 1e-4, (name, i, j, labels[i], labels[j], mine, r0)
        opt = Chem.Mol(mol)
        AllChem.UFFOptimizeMolecule(opt, maxIters=100000)
        ff = AllChem.UFFGetMoleculeForceField(opt)
        ff.Minimize(maxIts=100000, forceTol=1e-8, energyTol=1e-14)
        energy = ff.CalcEnergy()
        conf = opt.GetConformer()
        lines.append("mol %s %d %s %.6f" % (name, mol.GetNumAtoms(), smi, energy))
        for k, a in enumerate(mol.GetAtoms()):
            p = start[k]
            lines.append("atom %d %s %s %.6f %.6f %.6f" % (k + 1, a.GetSymbol(), labels[k], p[0], p[1], p[2]))
        for b in mol.GetBonds():
            lines.append("bond %d %d %s" % (b.GetBeginAtomIdx() + 1, b.GetEndAtomIdx() + 1, order(b)))
        for k, p in enumerate(conf.GetPositions()):
            lines.append("min %d %.6f %.6f %.6f" % (k + 1, p[0], p[1], p[2]))
        for t in torsions(mol):
            deg = rdMolTransforms.GetDihedralDeg(conf, *t)
            lines.append("torsion %d %d %d %d %.3f" % (t[0] + 1, t[1] + 1, t[2] + 1, t[3] + 1, deg))
        lines.append("end")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
