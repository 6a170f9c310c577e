# An engine job with l (sp) shells from a psi4 SCF run, for the grids' sums
# over an l shell's primitives (the inner valence shell of the 6-31G family
# has three, the outer one), with psi4's own density and HOMO on a small grid.
#   cd <repository root> && /usr/bin/python3 tools/velpoint/make_lshell_job.py testdata/velpoint
# Formaldehyde, RHF / 6-31G: psi4 holds each sp shell as an s and a p shell
# with the same exponents; the basis file writes them as one l shell (s and p
# coefficient on each primitive line), whose functions (s, x, y, z) are
# psi4's s and p functions.
import json, os, sys, tempfile
sys.path.insert(0, "/usr/lib/x86_64-linux-gnu")
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import numpy as np
import psi4
from engine_files import orbital_file

out = sys.argv[1] if len(sys.argv) > 1 else "testdata/velpoint"
NAME = "h2co_631g"
ATOMS = [("O", 8, 15.994915, (0.0, 0.0, 1.2651)),
         ("C", 6, 12.0, (0.0, 0.0, -1.0168)),
         ("H", 1, 1.007825, (0.0, 1.7686, -2.1110)),
         ("H", 1, 1.007825, (0.0, -1.7686, -2.1110))]
TYPE_CODE = {"s": 1, "p": 2, "l": 3}

log = tempfile.mkdtemp(prefix="vel_lshell_")
psi4.core.set_output_file(os.path.join(log, "psi4.log"), False)
psi4.set_memory("1 GB")
psi4.set_num_threads(2)

geo = "\n".join("%s %.10f %.10f %.10f" % (a[0], *a[3]) for a in ATOMS)
mol = psi4.geometry("0 1\n%s\nunits bohr\nno_reorient\nno_com\nsymmetry c1\n" % geo)
psi4.set_options({"basis": "6-31g", "puream": False, "reference": "rhf",
                  "e_convergence": 1e-10, "d_convergence": 1e-10,
                  "cubeprop_tasks": ["density", "orbitals"],
                  "cubeprop_orbitals": [8], "cubic_grid_spacing": [0.5, 0.5, 0.5],
                  "cubic_grid_overage": [3.0, 3.0, 3.0]})
energy, wfn = psi4.energy("scf", return_wfn=True, molecule=mol)
bs = wfn.basisset()


def atom_shells(a):
    """The atom's shells as the basis file lists them: an s shell followed by
    a p shell with the same exponents becomes one l shell."""
    idx = [i for i in range(bs.nshell()) if bs.shell(i).ncenter == a]
    res, k = [], 0
    while k < len(idx):
        s = bs.shell(idx[k])
        if s.am == 0 and k + 1 < len(idx):
            p = bs.shell(idx[k + 1])
            if p.am == 1 and p.nprimitive == s.nprimitive and all(
                    p.exp(j) == s.exp(j) for j in range(s.nprimitive)):
                res.append(("l", [idx[k], idx[k + 1]]))
                k += 2
                continue
        res.append(("sp"[s.am], [idx[k]]))
        k += 1
    return res


blocks, seen = [], {}
for a, (sym, z, _, _) in enumerate(ATOMS):
    if sym not in seen:
        seen[sym] = len(blocks)
        blocks.append((sym, a))
# Shells in file order (element blocks in atom order), then sorted as the
# engine sorts them: by type, primitives descending, atomic number descending
# (stable).
shells, order = [], 0
for sym, a0 in blocks:
    for k in range(len(atom_shells(a0))):
        for a, atom in enumerate(ATOMS):
            if atom[0] != sym:
                continue
            t, parts = atom_shells(a)[k]
            shells.append((TYPE_CODE[t], bs.shell(parts[0]).nprimitive, atom[1], order, parts))
            order += 1
shells.sort(key=lambda t: (t[0], -t[1], -t[2], t[3]))
perm = []
for _, _, _, _, parts in shells:
    for i in parts:  # s before x, y, z; psi4's p order is x, y, z
        s = bs.shell(i)
        perm.extend(range(s.function_index, s.function_index + 2 * s.am + 1))
perm = np.array(perm)
assert sorted(perm) == list(range(bs.nbf()))
assert any(t[0] == 3 and t[1] == 3 for t in shells), "no l shell of three primitives"

d = os.path.join(out, NAME)
os.makedirs(os.path.join(d, "ref"), exist_ok=True)
base = os.path.join(d, NAME)
with open(base + ".control", "w") as f:
    f.write("$natoms %d\n$nmol 1\n$ndummy 0 0\n$multiplicity 1\n$charge 0\n" % len(ATOMS))
    f.write("$nalpha %d\n$nbeta 0\n$intsize 2\n" % wfn.nalpha())
with open(base + ".coord", "w") as f:
    f.write("$coordinates\n")
    for sym, z, mass, (x, y, zc) in ATOMS:
        f.write("%s    %.12e %.12e %.12e %.1f %.6f\n" % (sym.lower(), x, y, zc, z, mass))
    f.write("$end\n")
# Shells and primitives counted on every atom (an l shell is one shell).
nshell = len(shells)
with open(base + ".basis", "w") as f:
    nprim = sum(t[1] for t in shells)
    f.write("$nbasis %d\n$nshell %d\n$nprim %d\n$basis\n" % (bs.nbf(), nshell, nprim))
    for sym, a0 in blocks:
        f.write("for %s\n" % sym.lower())
        for t, parts in atom_shells(a0):
            s = bs.shell(parts[0])
            for j in range(s.nprimitive):
                lead = t + " " if j == 0 else " "
                cs = " ".join("%.10e" % bs.shell(i).original_coef(j) for i in parts)
                f.write("%s%.10e %s\n" % (lead, s.exp(j), cs))
    f.write("$end\n")
with open(base + ".out", "w"):
    pass
Ca = np.asarray(wfn.Ca())[perm, :]
orbital_file(base + ".mos", Ca, np.asarray(wfn.epsilon_a()))
# The check the conversion must pass: orthonormal in psi4's overlap, in our order.
S = np.asarray(psi4.core.MintsHelper(bs).ao_overlap())[np.ix_(perm, perm)]
assert np.abs(Ca.T @ S @ Ca - np.eye(Ca.shape[1])).max() < 1e-10

cwd = os.getcwd()
os.chdir(log)
psi4.cubeprop(wfn)
os.chdir(cwd)
homo = wfn.nalpha()
cubes = {"den": "Dt.cube", "moa-%d" % homo: None}
for fn in os.listdir(log):
    if fn.startswith("Psi_a_%d_" % homo) and fn.endswith(".cube"):
        cubes["moa-%d" % homo] = fn
grid = None
for kind, fn in cubes.items():
    with open(os.path.join(log, fn)) as src, open(os.path.join(d, "ref", kind + ".cube"), "w") as dst:
        text = src.read()
        dst.write(text)
    lines = text.split("\n")
    origin = [float(v) for v in lines[2].split()[1:4]]
    n = [int(lines[3 + k].split()[0]) for k in range(3)]
    step = [float(lines[3 + k].split()[1 + k]) for k in range(3)]
    grid = (origin, n, step)
origin, n, step = grid
box = "-xs %.10f -ys %.10f -zs %.10f -xl %.10f -yl %.10f -zl %.10f -xp %d -yp %d -zp %d" % (
    *origin, *[(n[k] - 1) * step[k] for k in range(3)], *n)
ref = {"job": NAME, "method": "RHF", "basis": "6-31g", "puream": False, "scf_energy": energy,
       "psi4": psi4.__version__, "homo": homo, "velpoint_box": box,
       "cubes": {k: "ref/%s.cube" % k for k in cubes},
       "made_by": "/usr/bin/python3 tools/velpoint/make_lshell_job.py testdata/velpoint"}
with open(os.path.join(d, "ref", "refs.json"), "w") as f:
    json.dump(ref, f, indent=1)
    f.write("\n")
print(NAME, "energy %.10f" % energy, "nbf", bs.nbf(), box)
