#!/usr/bin/python3
"""Prints RDKit's own UFF parameters that geomrelax/tests/params_test.cpp
stores as reference values (bond stretch, angle bend, inversion).

Run with the Debian interpreter, which has RDKit:
    /usr/bin/python3 tools/geomrelax/rdkit_params.py
"""
from rdkit import Chem
from rdkit.Chem import AllChem
from rdkit.Chem import rdForceFieldHelpers as ffh


def mol(smiles):
    m = Chem.AddHs(Chem.MolFromSmiles(smiles))
    AllChem.EmbedMolecule(m, randomSeed=1)
    return m


def first(m, pred):
    return next(a.GetIdx() for a in m.GetAtoms() if pred(a))


def heavy_with_h(m):
    """Index of the first heavy atom and of two of its hydrogens."""
    c = first(m, lambda a: a.GetSymbol() != "H")
    hs = [n.GetIdx() for n in m.GetAtomWithIdx(c).GetNeighbors() if n.GetSymbol() == "H"]
    return c, hs


def main():
    for name, smiles in (("ethane", "CC"), ("water", "O"), ("phosphine", "P"),
                         ("methane", "C")):
        m = mol(smiles)
        c, hs = heavy_with_h(m)
        print(name, "X-H stretch (k, r0)", ffh.GetUFFBondStretchParams(m, c, hs[0]))
        print(name, "H-X-H bend (k, theta0)", ffh.GetUFFAngleBendParams(m, hs[0], c, hs[1]))
    m = mol("CC")
    print("ethane C-C stretch", ffh.GetUFFBondStretchParams(m, 0, 1))
    h = [n.GetIdx() for n in m.GetAtomWithIdx(0).GetNeighbors() if n.GetSymbol() == "H"][0]
    print("ethane C-C-H bend", ffh.GetUFFAngleBendParams(m, 1, 0, h))
    m = mol("c1ccccc1")
    print("benzene C-C stretch", ffh.GetUFFBondStretchParams(m, 0, 1))
    print("benzene C-C-C bend", ffh.GetUFFAngleBendParams(m, 0, 1, 2))
    m = mol("C#C")
    print("acetylene H-C-C bend", ffh.GetUFFAngleBendParams(m, 2, 0, 1))
    m = mol("CC#N")
    print("acetonitrile C-C-N bend", ffh.GetUFFAngleBendParams(m, 0, 1, 2))
    m = mol("P")
    p, hs = 0, [1, 2, 3]
    print("phosphine inversion (K)", ffh.GetUFFInversionParams(m, hs[0], p, hs[1], hs[2]))


if __name__ == "__main__":
    main()
