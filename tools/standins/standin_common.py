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



class _OnFirstUse:
    """A module imported when first used: RDKit takes about a second of
    processor time to import, and most runs of the stand-ins (job decks,
    refused decks) never need it."""

    def __init__(self, name):
        self._name = name
        self._module = None

    def __getattr__(self, attr):
        if self._module is None:
            import importlib
            self._module = importlib.import_module(self._name)
        return getattr(self._module, attr)


Chem = _OnFirstUse("rdkit.Chem")
AllChem = _OnFirstUse("rdkit.Chem.AllChem")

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


def bond_type(order):
    """RDKit's bond type of a bond order of the build file (single where unknown)."""
    types = {1: Chem.BondType.SINGLE, 2: Chem.BondType.DOUBLE, 3: Chem.BondType.TRIPLE,
             4: Chem.BondType.SINGLE, 5: Chem.BondType.AROMATIC, 6: Chem.BondType.DOUBLE}
    return types.get(order, Chem.BondType.SINGLE)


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
        mol.AddBond(i, j, bond_type(order))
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


# The valences an atom of a neutral closed-shell molecule takes (sums of its
# bond orders); elements not listed are not checked.
VALENCES = {1: (1,), 5: (3,), 6: (4,), 7: (3,), 8: (2,), 9: (1,), 14: (4,), 15: (3, 5), 16: (2, 4, 6),
            17: (1,), 34: (2,), 35: (1,), 53: (1,)}


def perceived_bonds(elements, coords):
    """The bonds (i, j, order) from 0 of the atoms (coordinates in Angstrom),
    found by Open Babel from the geometry alone: its connectivity and bond
    orders. Raises ValueError when the orders leave an atom with a valence
    that a neutral closed-shell molecule does not have, since a force field
    on such bonds would give a wrong geometry."""
    from openbabel import openbabel as ob
    ob.obErrorLog.SetOutputLevel(0)
    mol = ob.OBMol()
    for z, (x, y, w) in zip(elements, coords):
        if z == 0:
            raise ValueError("the molecule has dummy atoms")
        a = mol.NewAtom()
        a.SetAtomicNum(z)
        a.SetVector(x, y, w)
    mol.ConnectTheDots()
    mol.PerceiveBondOrders()
    bonds = [(b.GetBeginAtomIdx() - 1, b.GetEndAtomIdx() - 1, b.GetBondOrder()) for b in ob.OBMolBondIter(mol)]
    wrong = valence_error(elements, bonds)
    if wrong:
        # Open Babel leaves some aromatic heterocycles (purine, triazine)
        # unsatisfied: the orders that satisfy every valence on the same
        # bonds, when there are such
        solved = orders_for_valences(elements, [(i, j) for i, j, _ in bonds])
        if solved is None:
            raise ValueError(wrong)
        bonds = solved
    return bonds


def valence_error(elements, bonds):
    """Why the bonds leave an atom with a valence it cannot have, or None."""
    total = [0] * len(elements)
    for i, j, order in bonds:
        total[i] += order
        total[j] += order
    for k, z in enumerate(elements):
        if z in VALENCES and total[k] not in VALENCES[z]:
            return ("no bond orders give atom %d (%s) a valence it can have (it has %d)"
                    % (k + 1, Chem.GetPeriodicTable().GetElementSymbol(z), total[k]))
    return None


def orders_for_valences(elements, pairs, budget=200000):
    """Orders 1 to 3 on the bonds pairs [(i, j)] that give every checked atom
    the smallest valence it can have at least as large as its bond count, or
    None when there are none (or the search runs out of its budget)."""
    n = len(elements)
    degree = [0] * n
    for i, j in pairs:
        degree[i] += 1
        degree[j] += 1
    need = [0] * n
    for k, z in enumerate(elements):
        if z in VALENCES:
            fits = [v for v in VALENCES[z] if v >= degree[k]]
            if not fits:
                return None
            need[k] = fits[0] - degree[k]
    extra = [0] * len(pairs)
    around = [[] for _ in range(n)]
    for b, (i, j) in enumerate(pairs):
        around[i].append(b)
        around[j].append(b)
    steps = [0]
    # one level per order placed
    sys.setrecursionlimit(max(sys.getrecursionlimit(), 2 * sum(need) + 100))

    def place(k):
        # the first atom still short of its valence takes its next bond
        while k < n and need[k] == 0:
            k += 1
        if k == n:
            return True
        steps[0] += 1
        if steps[0] > budget:
            return False
        for b in around[k]:
            i, j = pairs[b]
            o = j if i == k else i
            if need[o] > 0 and extra[b] < 2:
                extra[b] += 1
                need[k] -= 1
                need[o] -= 1
                if place(k):
                    return True
                extra[b] -= 1
                need[k] += 1
                need[o] += 1
        return False

    if not place(0):
        return None
    return [(i, j, 1 + extra[b]) for b, (i, j) in enumerate(pairs)]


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


# ------------------------------------------------------------ job decks

class DeckError(Exception):
    """A deck whose geometry cannot be read; the text says why."""


def _number(word, line):
    try:
        v = float(word)
    except ValueError:
        raise DeckError("not a number on line: " + line.strip()[:60])
    if not math.isfinite(v):
        raise DeckError("not a number on line: " + line.strip()[:60])
    return v


def _geom_file(geom_line):
    """The build file a GEOM=VLB line names: within double quotes, or up to
    the next blank."""
    at = geom_line.upper().find("FILE=")
    if at < 0:
        raise DeckError("the GEOM=VLB line names no FILE=")
    rest = geom_line[at + 5:]
    if rest.startswith('"'):
        end = rest.find('"', 1)
        if end < 0:
            raise DeckError("the build file's name has no closing quote")
        return rest[1:end]
    return rest.split()[0] if rest.split() else ""


def read_build_file(path):
    """Atoms [(symbol, (x, y, z) in Angstrom)] of every $coord section of a
    build file (coordinates times the section's factor are Angstrom)."""
    try:
        with open(path, errors="replace") as f:
            lines = f.read().splitlines()
    except OSError as e:
        raise DeckError("cannot read the build file %s: %s" % (path, e.strerror))
    atoms, factor = [], None
    for line in lines:
        if line.startswith("$"):
            factor = None
            if line.startswith("$coord"):
                w = line.split()
                factor = _number(w[1], line) if len(w) > 1 else 1.0
            continue
        if factor is None or not line.strip():
            continue
        w = line.split()
        if len(w) < 4:
            raise DeckError("bad atom line in %s: %s" % (path, line.strip()[:60]))
        xyz = tuple(_number(v, line) * factor for v in w[:3])
        atoms.append((w[3], xyz))
    return atoms


def _included_atoms(lines, factor):
    atoms = []
    for line in lines:
        w = line.split()
        if len(w) < 4 or not w[0][:1].isalpha() or len(w[0]) > 2:
            break
        atoms.append((w[0], tuple(_number(v, line) * factor for v in w[1:4])))
    return atoms


def _cross(u, v):
    return (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])


def _unit(u):
    n = math.sqrt(sum(c * c for c in u))
    if n < 1e-12:
        raise DeckError("a Z-matrix line places an atom on top of its reference")
    return tuple(c / n for c in u)


def zmatrix_atoms(rows):
    """Cartesian atoms (Angstrom) of Z-matrix rows (symbol, [(ref from 1,
    value)...]): distance, angle and torsion in degrees to earlier atoms."""
    atoms = []
    for k, (sym, refs) in enumerate(rows):
        if len(refs) != min(k, 3) or any(r < 1 or r > k for r, _ in refs):
            raise DeckError("Z-matrix line %d does not refer to earlier atoms" % (k + 1))
        if k == 0:
            p = (0.0, 0.0, 0.0)
        elif k == 1:
            p = (0.0, 0.0, refs[0][1])
        else:
            a = atoms[refs[0][0] - 1][1]
            b = atoms[refs[1][0] - 1][1]
            r, ang = refs[0][1], math.radians(refs[1][1])
            if k == 2:
                # in the xz plane, the angle at the first reference
                c = (1.0, 0.0, 0.0) if abs(b[0] - a[0]) + abs(b[1] - a[1]) < 1e-9 else (0.0, 0.0, 1.0)
                c = tuple(a[i] + c[i] for i in range(3))
                tor = 0.0
            else:
                c = atoms[refs[2][0] - 1][1]
                tor = math.radians(refs[2][1])
            bc = _unit(tuple(a[i] - b[i] for i in range(3)))
            n = _cross(tuple(b[i] - c[i] for i in range(3)), bc)
            if math.sqrt(sum(v * v for v in n)) < 1e-6:
                # references on one line (a linear chain): every plane through
                # it gives the same molecule turned about the line
                n = _cross((1.0, 0.0, 0.0) if abs(bc[0]) < 0.9 else (0.0, 1.0, 0.0), bc)
            n = _unit(n)
            m = _cross(n, bc)
            d = (-r * math.cos(ang), r * math.sin(ang) * math.cos(tor), r * math.sin(ang) * math.sin(tor))
            p = tuple(a[i] + d[0] * bc[i] + d[1] * m[i] + d[2] * n[i] for i in range(3))
        atoms.append((sym, p))
    return atoms


def read_job_deck(lines):
    """(style, atoms [(symbol, (x, y, z) Angstrom)]) of a job deck in one of
    the two styles quickdeck writes: "engine" (a GEOM= line with the atoms
    after it, or GEOM=VLB FILE= naming the build file, read from the working
    directory) or "pople" (route line, title, charge and multiplicity, and
    the Z-matrix). Raises DeckError."""
    body = [l for l in lines if not l.startswith("%")]
    for k, line in enumerate(body):
        u = line.strip().upper()
        if u.startswith("GEOM=VLB"):
            return "engine", read_build_file(_geom_file(line.strip()))
        if u.startswith("GEOM="):
            factor = 0.52917706 if "BOHR" in u.split() else 1.0
            return "engine", _included_atoms(body[k + 1:], factor)
    if body and body[0].startswith("#"):
        # route, blank, title, blank, charge and multiplicity, Z-matrix
        k = 1
        while k < len(body) and body[k].strip():
            k += 1  # the route may go on over several lines
        k += 1
        while k < len(body) and body[k].strip():
            k += 1
        k += 2  # the blank after the title, and the charge line
        rows = []
        for line in body[k:]:
            w = line.split()
            if not w:
                break
            if len(w) % 2 == 0 or len(w) > 7:
                raise DeckError("bad Z-matrix line: " + line.strip()[:60])
            refs = []
            for j in range(1, len(w), 2):
                try:
                    ref = int(w[j])
                except ValueError:
                    raise DeckError("bad Z-matrix line: " + line.strip()[:60])
                refs.append((ref, _number(w[j + 1], line)))
            rows.append((w[0], refs))
        return "pople", zmatrix_atoms(rows)
    raise DeckError("no geometry: neither a GEOM= line nor a route line beginning with #")


# The engine's calculations that move the atoms, by the deck's keyword.
MOVING = (("OPTI", "optimisation"), ("PATH", "reaction path"), ("SCAN", "potential scan"),
          ("DYNA", "dynamics"))


def moving_calculation(lines, style):
    """The name of the deck's calculation that moves the atoms, or None."""
    if style == "pople":
        route = []
        for line in lines:
            if line.startswith("%"):
                continue
            if not line.strip():
                break
            route += line.replace("#", " ").split()
        for word in route:
            if word.upper().startswith("OPT"):
                return "optimisation"
            if word.upper().startswith("IRC"):
                return "reaction path"
            if word.upper().startswith("SCAN"):
                return "potential scan"
        return None
    for line in lines:
        u = line.strip().upper()
        for key, name in MOVING:
            if u.startswith(key):
                return name
    return None
