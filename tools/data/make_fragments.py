#!/usr/bin/python3
"""Writes the builder's fragment library and the check of what it holds.

    /usr/bin/python3 tools/data/make_fragments.py VLF_TYPES [OUT [TABLE]]

Needs RDKit (Debian's python3-rdkit, hence /usr/bin/python3). VLF_TYPES is
the core's typing tool (build/bin/vlf_types). OUT (default velmol/data)
receives fragments/<Category>/<name>.vlf; TABLE (default
testdata/fragments/library.tsv) one line per fragment:

    <Category>/<name>.vlf  <SMILES>  <formula>  <bonds>

Each molecule is embedded with ETKDG (fixed seed) and relaxed with UFF, then
written in the fragment format with the Sybyl 5.2 and UFF type names that the
core's own typing gives. A fragment given with "[*]" attaches there: the "*"
becomes a hydrogen named by the "$attach" line. Every written file is read
back: the molecule rebuilt from its atoms, bonds and coordinates (stereo
from 3-D) must give the SMILES of the original; the formula and bond counts
of the read-back go to the table, which the loader test compares with what
the core reads (so the test needs no RDKit). Nothing is written when a
fragment fails.
"""
import os
import subprocess
import sys
import tempfile
from collections import Counter

from rdkit import Chem
from rdkit.Chem import AllChem

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

LIBRARY = {
    "RINGS": [
        ("benzene", "c1ccccc1"), ("cyclopropane", "C1CC1"), ("cyclobutane", "C1CCC1"),
        ("cyclopentane", "C1CCCC1"), ("cyclohexane", "C1CCCCC1"), ("cycloheptane", "C1CCCCCC1"),
        ("cyclooctane", "C1CCCCCCC1"), ("cyclopentadiene", "C1=CCC=C1"),
        ("cyclohexene", "C1=CCCCC1"), ("cyclohexa-1,3-diene", "C1=CC=CCC1"),
        ("naphthalene", "c1ccc2ccccc2c1"), ("anthracene", "c1ccc2cc3ccccc3cc2c1"),
        ("phenanthrene", "c1ccc2c(c1)ccc1ccccc12"), ("azulene", "c1ccc2cccc2cc1"),
        ("indene", "C1=Cc2ccccc2C1"), ("biphenyl", "c1ccc(cc1)-c1ccccc1"),
        ("tetralin", "c1ccc2CCCCc2c1"), ("decalin", "C1CCC2CCCCC2C1"),
        ("norbornane", "C1CC2CCC1C2"), ("adamantane", "C1C2CC3CC1CC(C2)C3"),
        ("pyridine", "c1ccncc1"), ("pyrimidine", "c1cncnc1"), ("pyrazine", "c1cnccn1"),
        ("pyridazine", "c1ccnnc1"), ("1,3,5-triazine", "c1ncncn1"), ("pyrrole", "c1cc[nH]c1"),
        ("furan", "c1ccoc1"), ("thiophene", "c1ccsc1"), ("imidazole", "c1c[nH]cn1"),
        ("pyrazole", "c1cc[nH]n1"), ("oxazole", "c1cocn1"), ("thiazole", "c1cscn1"),
        ("isoxazole", "c1cnoc1"), ("1,2,4-triazole", "c1nc[nH]n1"), ("tetrazole", "c1nnn[nH]1"),
        ("indole", "c1ccc2[nH]ccc2c1"), ("quinoline", "c1ccc2ncccc2c1"),
        ("isoquinoline", "c1ccc2cnccc2c1"), ("benzofuran", "c1ccc2occc2c1"),
        ("benzothiophene", "c1ccc2sccc2c1"), ("benzimidazole", "c1ccc2[nH]cnc2c1"),
        ("purine", "c1ncc2[nH]cnc2n1"), ("pyrrolidine", "C1CCNC1"), ("piperidine", "C1CCNCC1"),
        ("piperazine", "C1CNCCN1"), ("morpholine", "C1COCCN1"), ("tetrahydrofuran", "C1CCOC1"),
        ("tetrahydropyran", "C1CCOCC1"), ("1,4-dioxane", "C1COCCO1"), ("oxirane", "C1CO1"),
        ("aziridine", "C1CN1"), ("thiirane", "C1CS1"),
    ],
    "FUNCTIONAL GROUPS": [
        ("methyl", "[*]C"), ("ethyl", "[*]CC"), ("isopropyl", "[*]C(C)C"),
        ("tert-butyl", "[*]C(C)(C)C"), ("vinyl", "[*]C=C"), ("ethynyl", "[*]C#C"),
        ("phenyl", "[*]c1ccccc1"), ("benzyl", "[*]Cc1ccccc1"), ("hydroxyl", "[*]O"),
        ("hydroxymethyl", "[*]CO"), ("methoxy", "[*]OC"), ("phenoxy", "[*]Oc1ccccc1"),
        ("amino", "[*]N"), ("methylamino", "[*]NC"), ("dimethylamino", "[*]N(C)C"),
        ("formyl", "[*]C=O"), ("acetyl", "[*]C(C)=O"), ("carboxyl", "[*]C(=O)O"),
        ("methoxycarbonyl", "[*]C(=O)OC"), ("acetoxy", "[*]OC(C)=O"),
        ("carbamoyl", "[*]C(N)=O"), ("acetamido", "[*]NC(C)=O"), ("cyano", "[*]C#N"),
        ("isocyanato", "[*]N=C=O"), ("isothiocyanato", "[*]N=C=S"), ("ureido", "[*]NC(N)=O"),
        ("guanidino", "[*]NC(N)=N"), ("imino", "[*]C=N"), ("thiol", "[*]S"),
        ("methylthio", "[*]SC"), ("methylsulfinyl", "[*]S(C)=O"),
        ("methylsulfonyl", "[*]S(C)(=O)=O"), ("sulfamoyl", "[*]S(N)(=O)=O"),
        ("sulfo", "[*]S(=O)(=O)O"), ("phosphono", "[*]P(=O)(O)O"),
        ("phosphate", "[*]OP(=O)(O)O"), ("trifluoromethyl", "[*]C(F)(F)F"),
        ("trichloromethyl", "[*]C(Cl)(Cl)Cl"), ("fluoro", "[*]F"), ("chloro", "[*]Cl"),
        ("bromo", "[*]Br"), ("iodo", "[*]I"), ("trimethylsilyl", "[*][Si](C)(C)C"),
    ],
    "AMINO ACIDS": [
        ("glycine", "NCC(=O)O"), ("alanine", "N[C@@H](C)C(=O)O"),
        ("valine", "N[C@@H](C(C)C)C(=O)O"), ("leucine", "N[C@@H](CC(C)C)C(=O)O"),
        ("isoleucine", "N[C@@H]([C@@H](C)CC)C(=O)O"), ("proline", "OC(=O)[C@@H]1CCCN1"),
        ("phenylalanine", "N[C@@H](Cc1ccccc1)C(=O)O"),
        ("tyrosine", "N[C@@H](Cc1ccc(O)cc1)C(=O)O"),
        ("tryptophan", "N[C@@H](Cc1c[nH]c2ccccc12)C(=O)O"),
        ("serine", "N[C@@H](CO)C(=O)O"), ("threonine", "N[C@@H]([C@H](O)C)C(=O)O"),
        ("cysteine", "N[C@@H](CS)C(=O)O"), ("methionine", "N[C@@H](CCSC)C(=O)O"),
        ("asparagine", "N[C@@H](CC(N)=O)C(=O)O"), ("glutamine", "N[C@@H](CCC(N)=O)C(=O)O"),
        ("aspartic acid", "N[C@@H](CC(=O)O)C(=O)O"),
        ("glutamic acid", "N[C@@H](CCC(=O)O)C(=O)O"), ("lysine", "N[C@@H](CCCCN)C(=O)O"),
        ("arginine", "N[C@@H](CCCNC(N)=N)C(=O)O"), ("histidine", "N[C@@H](Cc1c[nH]cn1)C(=O)O"),
    ],
    "NUCLEIC BASES": [
        ("adenine", "Nc1ncnc2[nH]cnc12"), ("guanine", "Nc1nc2[nH]cnc2c(=O)[nH]1"),
        ("cytosine", "Nc1cc[nH]c(=O)n1"), ("thymine", "Cc1c[nH]c(=O)[nH]c1=O"),
        ("uracil", "O=c1cc[nH]c(=O)[nH]1"),
    ],
    "SUGARS": [
        ("beta-D-glucose", "OC[C@H]1O[C@@H](O)[C@H](O)[C@@H](O)[C@@H]1O"),
        ("alpha-D-glucose", "OC[C@H]1O[C@H](O)[C@H](O)[C@@H](O)[C@@H]1O"),
        ("beta-D-ribose", "OC[C@H]1O[C@@H](O)[C@H](O)[C@@H]1O"),
        ("2-deoxy-beta-D-ribose", "OC[C@H]1O[C@@H](O)C[C@@H]1O"),
    ],
    "SMALL MOLECULES": [
        ("water", "O"), ("ammonia", "N"), ("methane", "C"), ("ethane", "CC"),
        ("ethylene", "C=C"), ("acetylene", "C#C"), ("formaldehyde", "C=O"),
        ("carbon dioxide", "O=C=O"), ("hydrogen cyanide", "C#N"), ("methanol", "CO"),
        ("ethanol", "CCO"), ("acetone", "CC(C)=O"), ("acetic acid", "CC(=O)O"),
        ("acetonitrile", "CC#N"), ("dimethyl sulfoxide", "CS(C)=O"),
        ("dimethylformamide", "CN(C)C=O"), ("dichloromethane", "ClCCl"),
        ("chloroform", "ClC(Cl)Cl"), ("toluene", "Cc1ccccc1"), ("phenol", "Oc1ccccc1"),
        ("aniline", "Nc1ccccc1"), ("urea", "NC(N)=O"), ("hydrogen sulfide", "S"),
        ("phosphine", "P"),
    ],
}

CODE = {Chem.BondType.SINGLE: 0, Chem.BondType.DOUBLE: 1, Chem.BondType.TRIPLE: 2,
        Chem.BondType.AROMATIC: 4}
BOND = {v: k for k, v in CODE.items()}


def embed(smiles):
    """The molecule with hydrogens and one relaxed conformer, and the attach atom."""
    mol = Chem.MolFromSmiles(smiles)
    attach = -1
    rw = Chem.RWMol(mol)
    for a in rw.GetAtoms():
        if a.GetAtomicNum() == 0:
            a.SetAtomicNum(1)
            a.SetNoImplicit(True)
            attach = a.GetIdx()
    mol = rw.GetMol()
    Chem.SanitizeMol(mol)
    mol = Chem.AddHs(mol)
    params = AllChem.ETKDGv3()
    params.randomSeed = 20261215
    if AllChem.EmbedMolecule(mol, params) != 0:
        raise RuntimeError("embedding failed")
    AllChem.UFFOptimizeMolecule(mol, maxIters=2000)
    return mol, attach


def smiles_of(mol):
    m = Chem.Mol(mol)
    Chem.AssignStereochemistryFrom3D(m)
    return Chem.MolToSmiles(Chem.RemoveHs(m))


def vlf_text(mol, attach, types):
    conf = mol.GetConformer()
    out = []
    if attach >= 0:
        out.append("$attach %d\n" % attach)
    out.append("$coord 1\n")
    for a in mol.GetAtoms():
        p = conf.GetAtomPosition(a.GetIdx())
        pairs = []
        for b in a.GetBonds():
            pairs.append(" %d %d" % (b.GetOtherAtomIdx(a.GetIdx()) + 1, CODE[b.GetBondType()] + 1))
        syb, uff = types[a.GetIdx()] if types else ("OO", "unknown")
        out.append("%16.10f%16.10f%16.10f    %2s  %s %s B%s\n"
                   % (p.x, p.y, p.z, a.GetSymbol(), syb, uff, "".join(pairs)))
    out.append("$end\n")
    return "".join(out)


def core_types(tool, text):
    with tempfile.NamedTemporaryFile("w", suffix=".vlf", delete=False) as f:
        f.write(text)
        name = f.name
    try:
        res = subprocess.run([tool, name], capture_output=True, text=True, check=True)
    finally:
        os.unlink(name)
    lines = res.stdout.split("\n")
    types = [tuple(l.split()) for l in lines if l and not l.startswith("status")]
    if any("-" in t for t in types):
        raise RuntimeError("the core leaves atoms untyped: %s" % res.stdout)
    return types


def read_back(text):
    """Rebuilds a molecule from a fragment file's atoms, bonds and coordinates."""
    atoms, bonds = [], {}
    for line in text.split("\n"):
        if not line or line.startswith("$"):
            continue
        head, _, tail = line.rpartition(" B")
        w = head.split()
        atoms.append((w[3], float(w[0]), float(w[1]), float(w[2])))
        t = tail.split()
        for k in range(0, len(t), 2):
            i, j, o = len(atoms) - 1, int(t[k]) - 1, int(t[k + 1]) - 1
            bonds.setdefault((min(i, j), max(i, j)), o)
    rw = Chem.RWMol()
    conf = Chem.Conformer(len(atoms))
    for k, (sym, x, y, z) in enumerate(atoms):
        a = Chem.Atom(sym)
        a.SetNoImplicit(True)
        rw.AddAtom(a)
        conf.SetAtomPosition(k, (x, y, z))
    for (i, j), o in sorted(bonds.items()):
        rw.AddBond(i, j, BOND[o])
        if o == 4:
            rw.GetBondWithIdx(rw.GetNumBonds() - 1).SetIsAromatic(True)
            rw.GetAtomWithIdx(i).SetIsAromatic(True)
            rw.GetAtomWithIdx(j).SetIsAromatic(True)
    rw.AddConformer(conf, assignId=True)
    mol = rw.GetMol()
    Chem.SanitizeMol(mol)
    return mol, atoms, bonds


def summary(atoms, bonds):
    formula = Counter(a[0] for a in atoms)
    kinds = Counter()
    for (i, j), o in bonds.items():
        a, b = sorted((atoms[i][0], atoms[j][0]))
        kinds["%s-%s:%d" % (a, b, o)] += 1
    f = " ".join("%s%d" % (e, formula[e]) for e in sorted(formula))
    b = " ".join("%s*%d" % (k, kinds[k]) for k in sorted(kinds))
    return f, b


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    tool = sys.argv[1]
    out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "velmol", "data")
    table = sys.argv[3] if len(sys.argv) > 3 else os.path.join(ROOT, "testdata", "fragments",
                                                             "library.tsv")
    files, rows = {}, []
    for cat in sorted(LIBRARY):
        assert len(LIBRARY[cat]) <= 201
        for name, smi in LIBRARY[cat]:
            mol, attach = embed(smi)
            want = smiles_of(mol)
            try:
                text = vlf_text(mol, attach, core_types(tool, vlf_text(mol, attach, None)))
            except RuntimeError:
                # Some rings (furan's oxygen) the core types only from
                # alternating single and double bonds.
                Chem.Kekulize(mol, clearAromaticFlags=True)
                try:
                    text = vlf_text(mol, attach, core_types(tool, vlf_text(mol, attach, None)))
                except RuntimeError as e:
                    raise RuntimeError("%s/%s: %s" % (cat, name, e))
            back, atoms, bonds = read_back(text)
            got = smiles_of(back)
            if got != want:
                raise RuntimeError("%s/%s reads back as %s, not %s" % (cat, name, got, want))
            rel = "%s/%s.vlf" % (cat, name)
            files[rel] = text
            f, b = summary(atoms, bonds)
            rows.append("%s\t%s\t%s\t%s\n" % (rel, want, f, b))
    for rel, text in files.items():
        path = os.path.join(out, "fragments", rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path + ".tmp", "w") as fh:
            fh.write(text)
        os.replace(path + ".tmp", path)
    os.makedirs(os.path.dirname(table), exist_ok=True)
    with open(table + ".tmp", "w") as fh:
        fh.write("# file\tSMILES\tformula\tbonds (elements:order code*count)\n")
        fh.writelines(rows)
    os.replace(table + ".tmp", table)
    print("%d fragments" % len(rows))


if __name__ == "__main__":
    main()
