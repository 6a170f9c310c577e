# Engine jobs of linear alkanes (all-trans, staggered) from psi4 SCF runs,
# for the potential's size bench (bench/potential_sizes.py):
#   cd <repository root> && /usr/bin/python3 tools/velpoint/make_alkane_jobs.py bench/data 4 8 16 33
# RHF / 6-31G* with cartesian d (d6: psi4's order and normalisation map onto
# the engine's by one factor, as in make_gshell_job.py). Only the occupied
# orbitals are written (the potential and the density need no more), which
# keeps the stored files small. Each job's recipe (geometry in angstrom,
# basis, energy) goes to <job>/recipe.json for the psi4 side of the bench.
import json, math, os, sys, tempfile
sys.path.insert(0, "/usr/lib/x86_64-linux-gnu")
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import numpy as np
import psi4
from engine_files import orbital_file

out = sys.argv[1] if len(sys.argv) > 1 else "bench/data"
sizes = [int(a) for a in sys.argv[2:]] or [4, 8, 16, 33]
CC, CH = 1.53, 1.09  # angstrom
TET = math.acos(-1.0 / 3.0)
TYPES = {0: "s", 1: "p", 2: "d6"}
TYPE_CODE = {"s": 1, "p": 2, "d6": 5}
ENGINE_OVER_PSI4 = {0: 1.0, 1: 1.0, 2: 3.0 ** 0.5}
MASS = {"C": 12.0, "H": 1.007825}
Z = {"C": 6, "H": 1}

log = tempfile.mkdtemp(prefix="vel_alkanes_")
psi4.core.set_output_file(os.path.join(log, "psi4.log"), False)
psi4.set_memory("4 GB")
psi4.set_num_threads(int(os.environ.get("PSI4_THREADS", "4")))


def alkane(n):
    """C_nH_(2n+2): carbons on a zigzag in the xy plane, two hydrogens per
    carbon out of the plane, the end hydrogens where the chain would go on."""
    dx, dy = CC * math.sin(TET / 2), CC * math.cos(TET / 2)
    c = [np.array([i * dx, (dy / 2) * (1 if i % 2 else -1), 0.0]) for i in range(-1, n + 1)]
    atoms = [("C", c[i]) for i in range(1, n + 1)]
    for i in range(1, n + 1):
        u = 2 * c[i] - c[i - 1] - c[i + 1]
        u /= np.linalg.norm(u)
        for s in (1, -1):
            atoms.append(("H", c[i] + CH * (u * math.cos(TET / 2) + s * np.array([0, 0, 1.0]) * math.sin(TET / 2))))
        for j in ((i - 1,) if i == 1 else ()) + ((i + 1,) if i == n else ()):
            v = c[j] - c[i]
            atoms.append(("H", c[i] + CH * v / np.linalg.norm(v)))
    return atoms


def cart_order(l):
    return [(l - i, i - j, j) for i in range(l + 1) for j in range(i + 1)]


def engine_order(l):
    if l == 2:
        return [(2, 0, 0), (0, 2, 0), (0, 0, 2), (1, 1, 0), (1, 0, 1), (0, 1, 1)]
    return cart_order(l)


def make(n):
    psi4.core.clean()
    atoms = alkane(n)
    geo = "\n".join("%s %.10f %.10f %.10f" % (s, *p) for s, p in atoms)
    mol = psi4.geometry("0 1\n%s\nunits angstrom\nno_reorient\nno_com\nsymmetry c1\n" % geo)
    psi4.set_options({"basis": "6-31g*", "puream": False, "reference": "rhf", "scf_type": "df",
                      "e_convergence": 1e-10, "d_convergence": 1e-8})
    energy, wfn = psi4.energy("scf", return_wfn=True, molecule=mol)
    bs = wfn.basisset()
    syms = [s for s, _ in atoms]
    shells, blocks, seen = [], [], {}
    for a, sym in enumerate(syms):
        if sym not in seen:
            seen[sym] = len(blocks)
            blocks.append((sym, a))
    order = 0
    for sym, a0 in blocks:
        first = [i for i in range(bs.nshell()) if bs.shell(i).ncenter == a0]
        for k, _ in enumerate(first):
            for a, s in enumerate(syms):
                if s != sym:
                    continue
                i = [j for j in range(bs.nshell()) if bs.shell(j).ncenter == a][k]
                sh = bs.shell(i)
                shells.append((TYPE_CODE[TYPES[sh.am]], sh.nprimitive, Z[s], order, i))
                order += 1
    shells.sort(key=lambda t: (t[0], -t[1], -t[2], t[3]))
    perm, scale = [], []
    for _, _, _, _, i in shells:
        sh = bs.shell(i)
        comps = cart_order(sh.am)
        for c in engine_order(sh.am):
            perm.append(sh.function_index + comps.index(c))
            scale.append(1.0 / ENGINE_OVER_PSI4[sh.am])
    perm, scale = np.array(perm), np.array(scale)
    assert sorted(perm) == list(range(bs.nbf()))
    name = "c%d" % n
    d = os.path.join(out, name)
    os.makedirs(d, exist_ok=True)
    base = os.path.join(d, name)
    nalpha = wfn.nalpha()
    with open(base + ".control", "w") as f:
        f.write("$natoms %d\n$nmol 1\n$ndummy 0 0\n$multiplicity 1\n$charge 0\n" % len(atoms))
        f.write("$nalpha %d\n$nbeta 0\n$intsize 2\n" % nalpha)
    with open(base + ".coord", "w") as f:
        f.write("$coordinates\n")
        for i, sym in enumerate(syms):
            f.write("%s    %.12e %.12e %.12e %.1f %.6f\n" % (sym.lower(), mol.x(i), mol.y(i), mol.z(i),
                                                          Z[sym], MASS[sym]))
        f.write("$end\n")
    with open(base + ".basis", "w") as f:
        nprim = sum(bs.shell(i).nprimitive for i in range(bs.nshell()))
        f.write("$nbasis %d\n$nshell %d\n$nprim %d\n$basis\n" % (bs.nbf(), bs.nshell(), nprim))
        for sym, a0 in blocks:
            f.write("for %s\n" % sym.lower())
            for i in range(bs.nshell()):
                sh = bs.shell(i)
                if sh.ncenter != a0:
                    continue
                for j in range(sh.nprimitive):
                    lead = TYPES[sh.am] + " " if j == 0 else " "
                    f.write("%s%.10e %.10e\n" % (lead, sh.exp(j), sh.original_coef(j)))
        f.write("$end\n")
    with open(base + ".out", "w"):
        pass
    Ca = np.asarray(wfn.Ca())[perm, :nalpha] * scale[:, None]
    orbital_file(base + ".mos", Ca, np.asarray(wfn.epsilon_a())[:nalpha])
    recipe = {"job": name, "method": "RHF", "basis": "6-31g*", "puream": False, "scf_type": "df",
              "scf_energy": energy, "psi4": psi4.__version__, "nbf": bs.nbf(),
              "atoms": [[s, *[float("%.10f" % x) for x in p]] for s, p in atoms]}
    with open(os.path.join(d, "recipe.json"), "w") as f:
        json.dump(recipe, f, indent=0)
        f.write("\n")
    print(name, len(atoms), "atoms", bs.nbf(), "functions", "energy %.10f" % energy, flush=True)


for n in sizes:
    make(n)
