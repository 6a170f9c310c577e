#!/usr/bin/python3
"""Start geometries of the GEOMRELAX benchmark (50, 200 and 500 atoms), written
once as GEOMRELAX keyword input (with RDKit's UFF types) and as an SDF file
for obminimize, so both programs start from the same coordinates.

    /usr/bin/python3 tools/geomrelax/make_bench_inputs.py testdata/geomrelax
"""
import os
import sys

from rdkit import Chem
from rdkit.Chem import AllChem

sys.path.insert(0, os.path.dirname(__file__))
from make_peer_fixtures import LABEL_INDEX, bond_code, rdkit_label  # noqa: E402

MOLECULES = [
    # 50 atoms: hexadecane
    (50, "C" * 16),
    # 200 atoms: an aryl ether and amide chain
    (200, "c1ccccc1" + "CCOC(=O)CNC(=O)c1ccc(cc1)" * 6 + "CCCCCCCCCCN"),
    # 500 atoms: a long chain with rings
    (500, "C1CCCCC1" + "CCc1ccc(cc1)OCC(=O)NCCCC" * 13 + "CCCCN"),
]


def main(outdir):
    for target, smi in MOLECULES:
        mol = Chem.AddHs(Chem.MolFromSmiles(smi))
        n = mol.GetNumAtoms()
        assert n == target, (target, n)
        params = AllChem.ETKDGv3()
        params.randomSeed = 11
        params.useRandomCoords = True
        assert AllChem.EmbedMolecule(mol, params) == 0
        # a rough start: the embedded geometry with a small shake
        conf = mol.GetConformer()
        import random
        random.seed(target)
        for i in range(n):
            p = conf.GetAtomPosition(i)
            conf.SetAtomPosition(i, (p.x + random.uniform(-0.1, 0.1), p.y + random.uniform(-0.1, 0.1),
                                     p.z + random.uniform(-0.1, 0.1)))
        base = os.path.join(outdir, "bench_%d" % target)
        Chem.MolToMolFile(mol, base + ".sdf")
        with open(base + ".in", "w") as f:
            f.write("$natoms %d\n$fftype UFF\n$jobtype 0\n$vdwc %f\n$print 0\n$gtol %f\n$etol %f\n$nsteps %d\n"
                    % (n, 100.0, 0.0001, 0.000001, 5001))
            f.write("$coordinates\n")
            for a in mol.GetAtoms():
                p = conf.GetAtomPosition(a.GetIdx())
                f.write("%16.10f%16.10f%16.10f    %-2s %d\n" % (p.x, p.y, p.z, a.GetSymbol(),
                                                             LABEL_INDEX[rdkit_label(a)]))
            f.write("$end\n$connectivity\n")
            for b in mol.GetBonds():
                f.write("%d %d %d\n" % (b.GetBeginAtomIdx() + 1, b.GetEndAtomIdx() + 1, bond_code(b)))
            f.write("$end\n")
        print(target, n, file=sys.stderr)


if __name__ == "__main__":
    main(sys.argv[1])
