#!/usr/bin/python3
"""Makes testdata/typing/peers.txt: molecules from SMILES (RDKit, with
3-D coordinates from ETKDG and an MMFF clean-up), their bonds as the SMILES
gives them, and what Open Babel perceives from the bare coordinates: bonds
and Sybyl types (obabel -ixyz -omol2) and UFF types (obenergy -ff UFF -v).

Run with the Debian interpreter (RDKit lives there):
    /usr/bin/python3 tools/typing_peers.py testdata/typing/peers.txt

File format, one record per line:
    mol <name> <natoms> <smiles>
    atom <i> <symbol> <x> <y> <z>          (Angstrom, i from 1)
    rd <i> <j> <order>                      (SMILES bond: 1 2 3 or ar)
    ob <i> <j> <order>                      (Open Babel bond: 1 2 3 ar am)
    syb <i> <type>                          (Open Babel Sybyl type)
    uff <i> <type>                          (Open Babel UFF type)
    end
"""
import os
import subprocess
import sys
import tempfile

from rdkit import Chem
from rdkit.Chem import AllChem

MOLECULES = [
    ("methane", "C"), ("ethane", "CC"), ("ethene", "C=C"), ("ethyne", "C#C"),
    ("propane", "CCC"), ("cyclohexane", "C1CCCCC1"), ("butadiene", "C=CC=C"),
    ("benzene", "c1ccccc1"), ("toluene", "Cc1ccccc1"), ("styrene", "C=Cc1ccccc1"),
    ("naphthalene", "c1ccc2ccccc2c1"), ("pyridine", "c1ccncc1"), ("pyrimidine", "c1cncnc1"),
    ("pyrrole", "c1cc[nH]c1"), ("imidazole", "c1cnc[nH]1"), ("furan", "c1ccoc1"),
    ("thiophene", "c1ccsc1"), ("phenol", "Oc1ccccc1"), ("aniline", "Nc1ccccc1"),
    ("chlorobenzene", "Clc1ccccc1"), ("water", "O"), ("ammonia", "N"),
    ("methanol", "CO"), ("ethanol", "CCO"), ("dimethyl_ether", "COC"),
    ("methylamine", "CN"), ("trimethylamine", "CN(C)C"), ("formaldehyde", "C=O"),
    ("acetone", "CC(C)=O"), ("acrolein", "C=CC=O"), ("acetic_acid", "CC(=O)O"),
    ("acetamide", "CC(N)=O"), ("acetanilide", "CC(=O)Nc1ccccc1"), ("urea", "NC(N)=O"),
    ("acetonitrile", "CC#N"), ("hydrogen_cyanide", "C#N"), ("methanethiol", "CS"),
    ("dimethyl_sulfide", "CSC"), ("fluoromethane", "CF"), ("bromoethane", "CCBr"),
    ("iodomethane", "CI"), ("trimethylphosphine", "CP(C)C"), ("azobenzene_like", "CN=NC"),
    ("imine", "CC=NC"), ("carbon_dioxide", "O=C=O"), ("caffeine", "Cn1cnc2c1c(=O)n(C)c(=O)n2C"),
    ("dmso", "CS(C)=O"), ("dimethyl_sulfone", "CS(C)(=O)=O"), ("trimethyl_phosphate", "COP(=O)(OC)OC"),
    # ring nitrogens with H or CH3 between ring carbons
    ("n_methylpyrrole", "Cn1cccc1"), ("indole", "c1ccc2[nH]ccc2c1"), ("n_methylimidazole", "Cn1ccnc1"),
]


def rd_order(b):
    if b.GetIsAromatic():
        return "ar"
    return {1.0: "1", 2.0: "2", 3.0: "3"}[b.GetBondTypeAsDouble()]


def run(cmd):
    return subprocess.run(cmd, capture_output=True, text=True, check=True).stdout


def main(out_path):
    lines = []
    with tempfile.TemporaryDirectory() as tmp:
        for name, smi in MOLECULES:
            mol = Chem.AddHs(Chem.MolFromSmiles(smi))
            if AllChem.EmbedMolecule(mol, randomSeed=11) != 0:
                raise SystemExit("embedding failed for " + name)
            AllChem.MMFFOptimizeMolecule(mol, maxIters=2000)
            xyz = os.path.join(tmp, name + ".xyz")
            Chem.MolToXYZFile(mol, xyz)
            conf = mol.GetConformer()
            lines.append("mol %s %d %s" % (name, mol.GetNumAtoms(), smi))
            for a in mol.GetAtoms():
                p = conf.GetAtomPosition(a.GetIdx())
                lines.append("atom %d %s %.6f %.6f %.6f" % (a.GetIdx() + 1, a.GetSymbol(),
                                                            p.x, p.y, p.z))
            for b in mol.GetBonds():
                i, j = sorted((b.GetBeginAtomIdx() + 1, b.GetEndAtomIdx() + 1))
                lines.append("rd %d %d %s" % (i, j, rd_order(b)))
            mol2 = run(["obabel", "-ixyz", xyz, "-omol2"])
            section = None
            for ln in mol2.splitlines():
                if ln.startswith("@<TRIPOS>"):
                    section = ln[9:]
                    continue
                f = ln.split()
                if section == "ATOM" and len(f) >= 6:
                    lines.append("syb %s %s" % (f[0], f[5]))
                elif section == "BOND" and len(f) >= 4:
                    i, j = sorted((int(f[1]), int(f[2])))
                    lines.append("ob %d %d %s" % (i, j, f[3]))
            uff = run(["obenergy", "-ff", "UFF", "-v", xyz])
            on = False
            for ln in uff.splitlines():
                if ln.startswith("IDX\tTYPE"):
                    on = True
                    continue
                if on:
                    f = ln.split()
                    if len(f) < 2 or not f[0].isdigit():
                        break
                    lines.append("uff %s %s" % (f[0], f[1]))
            lines.append("end")
    with open(out_path, "w") as fh:
        fh.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "testdata/typing/peers.txt")
