"""What the stand-ins of the outside optimizers share: the switches that make
them fail on request, the molecule built for RDKit's force fields, and a
minimisation in steps that gives one geometry per cycle.

Switches, from the environment (the builder's tests set them):
  VEL_STANDIN_MODE  ""        a normal run
                    "noend"   a few cycles, then exit without the final line
                    "crash"   part of a cycle's geometry, then SIGSEGV
                    "error"   a cycle, then the program's error line
                    "silent"  print nothing, start a child, sleep for ever
  VEL_STANDIN_LOG   a file to which the stand-in appends its process id,
                    its working directory, its program path and its input
"""
import math
import os
import signal
import subprocess
import sys
import time

from rdkit import Chem
from rdkit.Chem import AllChem

HARTREE_KCAL = 627.5095
BOHR_ANG = 0.52917706

MODE = os.environ.get("VEL_STANDIN_MODE", "")


def log(text):
    path = os.environ.get("VEL_STANDIN_LOG")
    if not path:
        return
    with open(path, "a") as f:
        f.write(text + "\n")


def start(input_text):
    """Records the run; a silent stand-in never comes back from here."""
    log("pid %d" % os.getpid())
    log("cwd %s" % os.getcwd())
    log("argv0 %s" % sys.argv[0])
    log("input-begin\n" + input_text + "input-end")
    if MODE == "silent":
        child = subprocess.Popen(["sleep", "100000"])
        log("child %d" % child.pid)
        while True:
            time.sleep(1000)


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def crash():
    sys.stdout.flush()
    os.kill(os.getpid(), signal.SIGSEGV)


def element_of(symbol):
    """Atomic number of an element symbol; 0 for the dummies (OO, XX, bd, lp)."""
    s = symbol.strip()
    if not s or s.lower() in ("oo", "xx", "bd", "lp", "du"):
        return 0
    s = s[0].upper() + s[1:].lower()
    try:
        return Chem.GetPeriodicTable().GetAtomicNumber(s)
    except RuntimeError:
        return 0


ORDERS = {1: Chem.BondType.SINGLE, 2: Chem.BondType.DOUBLE, 3: Chem.BondType.TRIPLE,
          4: Chem.BondType.SINGLE, 5: Chem.BondType.AROMATIC, 6: Chem.BondType.DOUBLE}


def build_molecule(elements, coords, bonds=None):
    """An RDKit molecule of the atoms (coordinates in Angstrom) with the
    bonds given as (i, j, order code + 1) from 0, or bonds found from the
    covalent radii when none are given."""
    mol = Chem.RWMol()
    for z in elements:
        a = Chem.Atom(z)
        a.SetNoImplicit(True)
        mol.AddAtom(a)
    if bonds is None:
        table = Chem.GetPeriodicTable()
        bonds = []
        for i in range(len(elements)):
            for j in range(i):
                if elements[i] == 0 or elements[j] == 0:
                    continue
                r = table.GetRcovalent(elements[i]) + table.GetRcovalent(elements[j]) + 0.45
                if math.dist(coords[i], coords[j]) < r:
                    bonds.append((j, i, 1))
    for i, j, order in bonds:
        if order == 7 or i == j or mol.GetBondBetweenAtoms(i, j) is not None:
            continue  # hydrogen bonds are no bonds of the force field
        mol.AddBond(i, j, ORDERS.get(order, Chem.BondType.SINGLE))
        if order == 5:
            mol.GetBondBetweenAtoms(i, j).SetIsAromatic(True)
            mol.GetAtomWithIdx(i).SetIsAromatic(True)
            mol.GetAtomWithIdx(j).SetIsAromatic(True)
    mol = mol.GetMol()
    try:
        Chem.SanitizeMol(mol)
    except Exception:
        mol.UpdatePropertyCache(strict=False)
        Chem.GetSymmSSSR(mol)
        Chem.SetHybridization(mol)
    conf = Chem.Conformer(len(elements))
    for k, p in enumerate(coords):
        conf.SetAtomPosition(k, p)
    mol.AddConformer(conf, assignId=True)
    return mol


def force_field(mol, prefer_mmff):
    """(name, force field) or (None, reason)."""
    if prefer_mmff and AllChem.MMFFHasAllMoleculeParams(mol):
        props = AllChem.MMFFGetMoleculeProperties(mol)
        return "MMFF94", AllChem.MMFFGetMoleculeForceField(mol, props)
    if AllChem.UFFHasAllMoleculeParams(mol):
        return "UFF", AllChem.UFFGetMoleculeForceField(mol)
    return None, "no force-field parameters for some atoms"


def positions(ff, n):
    p = list(ff.Positions())
    return [tuple(p[3 * k:3 * k + 3]) for k in range(n)]


def cycles(ff, n, limit, its=10):
    """Yields (cycle from 1, energy in hartree, RMS gradient in hartree/bohr,
    coordinates, converged) after each step of at most its iterations, up
    to limit cycles."""
    ff.Initialize()
    for cycle in range(1, limit + 1):
        converged = ff.Minimize(maxIts=its) == 0
        g = ff.CalcGrad()
        rms = math.sqrt(sum(x * x for x in g) / max(len(g), 1)) / HARTREE_KCAL * BOHR_ANG
        yield cycle, ff.CalcEnergy() / HARTREE_KCAL, rms, positions(ff, n), converged
        if converged:
            return
