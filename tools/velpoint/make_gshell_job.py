# An engine job with g shells from a psi4 SCF run, for the potential's shell
# pairs beyond f-f (g-f, g-g), with psi4's own electrostatic potential at the
# points of a small box grid.
#   cd <repository root> && /usr/bin/python3 tools/velpoint/make_gshell_job.py testdata/velpoint
# Water at the geometry of testdata/reference/water, RHF / cc-pVQZ with
# cartesian functions (d6, f10, g15: their order and normalisation map onto
# the engine's by one factor per type, no spherical transform).
import json, os, sys, tempfile
sys.path.insert(0, "/usr/lib/x86_64-linux-gnu")
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import numpy as np
import psi4
from engine_files import orbital_file

out = sys.argv[1] if len(sys.argv) > 1 else "testdata/velpoint"
NAME = "water_qz"
ATOMS = [("O", 8, 15.994915, (0.0, 0.0, -0.12947696)),
         ("H", 1, 1.007825, (0.0, -1.49418677, 1.02744656)),
         ("H", 1, 1.007825, (0.0, 1.49418677, 1.02744656))]
# The box of the stored potential: 12 x 12 x 12 points (z fastest).
ORIGIN, LENGTH, POINTS = (-3.3, -4.1, -3.0), (6.6, 8.2, 6.7), 12
TYPES = {0: "s", 1: "p", 2: "d6", 3: "f10", 4: "g15"}
TYPE_CODE = {"s": 1, "p": 2, "d6": 5, "f10": 7, "g15": 8}
# The engine's x^l component of a type is this factor times psi4's
# (normalised) one: D (2l-1)!!^(1/2) / 2^l with D the engine's norm constant.
ENGINE_OVER_PSI4 = {0: 1.0, 1: 1.0, 2: 3.0 ** 0.5, 3: 1.632993161855452 * 15.0 ** 0.5 / 8.0,
                    4: 4.131182235954578 * 105.0 ** 0.5 / 16.0}

log = tempfile.mkdtemp(prefix="vel_gshell_")
psi4.core.set_output_file(os.path.join(log, "psi4.log"), False)
psi4.set_memory("1 GB")
psi4.set_num_threads(4)


def cart_order(l):
    """psi4's cartesian components of l (x power descending, then y)."""
    return [(l - i, i - j, j) for i in range(l + 1) for j in range(i + 1)]


def engine_order(l):
    if l == 2:
        return [(2, 0, 0), (0, 2, 0), (0, 0, 2), (1, 1, 0), (1, 0, 1), (0, 1, 1)]
    return cart_order(l)


geo = "\n".join("%s %.10f %.10f %.10f" % (a[0], *a[3]) for a in ATOMS)
mol = psi4.geometry("0 1\n%s\nunits bohr\nno_reorient\nno_com\nsymmetry c1\n" % geo)
psi4.set_options({"basis": "cc-pvqz", "puream": False, "reference": "rhf",
                  "e_convergence": 1e-10, "d_convergence": 1e-10})
energy, wfn = psi4.energy("scf", return_wfn=True, molecule=mol)
bs = wfn.basisset()

# Shells as the basis file lists them (element blocks in atom order, shells
# in psi4's order), then sorted as the engine sorts them: by type, primitives
# descending, atomic number descending (stable).
shells = []  # (type code, nprim, Z, file index, psi4 shell)
blocks, seen = [], {}
for a, (sym, z, _, _) in enumerate(ATOMS):
    if sym not in seen:
        seen[sym] = len(blocks)
        blocks.append((sym, a))
order = 0
for sym, a0 in blocks:
    first = [i for i in range(bs.nshell()) if bs.shell(i).ncenter == a0]
    for k, i0 in enumerate(first):
        for a, atom in enumerate(ATOMS):
            if atom[0] != sym:
                continue
            i = [j for j in range(bs.nshell()) if bs.shell(j).ncenter == a][k]
            s = bs.shell(i)
            shells.append((TYPE_CODE[TYPES[s.am]], s.nprimitive, atom[1], order, i))
            order += 1
shells.sort(key=lambda t: (t[0], -t[1], -t[2], t[3]))

perm, scale = [], []
for _, _, _, _, i in shells:
    s = bs.shell(i)
    comps = cart_order(s.am)
    for c in engine_order(s.am):
        perm.append(s.function_index + comps.index(c))
        scale.append(1.0 / ENGINE_OVER_PSI4[s.am])
perm, scale = np.array(perm), np.array(scale)
assert sorted(perm) == list(range(bs.nbf()))

d = os.path.join(out, NAME)
os.makedirs(d, exist_ok=True)
base = os.path.join(d, NAME)
nalpha = wfn.nalpha()
with open(base + ".control", "w") as f:
    f.write("$natoms %d\n$nmol 1\n$ndummy 0 0\n$multiplicity 1\n$charge 0\n" % len(ATOMS))
    f.write("$nalpha %d\n$nbeta 0\n$intsize 2\n" % nalpha)
with open(base + ".coord", "w") as f:
    f.write("$coordinates\n")
    for sym, z, mass, (x, y, zc) in ATOMS:
        f.write("%s    %.12e %.12e %.12e %.1f %.6f\n" % (sym.lower(), x, y, zc, z, mass))
    f.write("$end\n")
with open(base + ".basis", "w") as f:
    nprim = sum(bs.shell(i).nprimitive for i in range(bs.nshell()))
    f.write("$nbasis %d\n$nshell %d\n$nprim %d\n$basis\n" % (bs.nbf(), bs.nshell(), nprim))
    for sym, a0 in blocks:
        f.write("for %s\n" % sym.lower())
        for i in range(bs.nshell()):
            s = bs.shell(i)
            if s.ncenter != a0:
                continue
            for j in range(s.nprimitive):
                lead = TYPES[s.am] + " " if j == 0 else " "
                f.write("%s%.10e %.10e\n" % (lead, s.exp(j), s.original_coef(j)))
    f.write("$end\n")
with open(base + ".out", "w"):
    pass
Ca = np.asarray(wfn.Ca())[perm, :] * scale[:, None]
orbital_file(base + ".mos", Ca, np.asarray(wfn.epsilon_a()))

# psi4's potential (nuclei and electrons) at the points of the box.
pts = []
for i in range(POINTS):
    for j in range(POINTS):
        for k in range(POINTS):
            pts.append([ORIGIN[a] + (i, j, k)[a] * LENGTH[a] / (POINTS - 1) for a in range(3)])
cwd = os.getcwd()
os.chdir(log)
with open("grid.dat", "w") as f:
    for p in pts:
        f.write("%.12f %.12f %.12f\n" % tuple(p))
psi4.oeprop(wfn, "GRID_ESP")
esp = np.loadtxt("grid_esp.dat")
os.chdir(cwd)
ref = {"job": NAME, "method": "RHF", "basis": "cc-pvqz", "puream": False, "scf_energy": energy,
       "psi4": psi4.__version__, "grid": {"origin": ORIGIN, "length": LENGTH, "points": POINTS,
                                          "order": "z fastest"},
       "velpoint_box": "-xs %g -ys %g -zs %g -xl %g -yl %g -zl %g -xp %d -yp %d -zp %d" % (
           *ORIGIN, *LENGTH, POINTS, POINTS, POINTS),
       "ep": [float("%.12e" % v) for v in esp]}
with open(os.path.join(d, "ep_psi4.json"), "w") as f:
    json.dump(ref, f, indent=0)
    f.write("\n")
print(NAME, "energy %.10f" % energy, "nbf", bs.nbf())
