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
from engine_files import write_cartesian_job

out = sys.argv[1] if len(sys.argv) > 1 else "bench/data"
sizes = [int(a) for a in sys.argv[2:]] or [4, 8, 16, 33]
CC, CH = 1.53, 1.09  # angstrom
TET = math.acos(-1.0 / 3.0)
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


def make(n):
    psi4.core.clean()
    atoms = alkane(n)
    geo = "\n".join("%s %.10f %.10f %.10f" % (s, *p) for s, p in atoms)
    mol = psi4.geometry("0 1\n%s\nunits angstrom\nno_reorient\nno_com\nsymmetry c1\n" % geo)
    psi4.set_options({"basis": "6-31g*", "puream": False, "reference": "rhf", "scf_type": "df",
                      "e_convergence": 1e-10, "d_convergence": 1e-8})
    energy, wfn = psi4.energy("scf", return_wfn=True, molecule=mol)
    bs = wfn.basisset()
    name = "c%d" % n
    d = os.path.join(out, name)
    os.makedirs(d, exist_ok=True)
    bohr = [(s, Z[s], MASS[s], (mol.x(i), mol.y(i), mol.z(i))) for i, (s, _) in enumerate(atoms)]
    write_cartesian_job(os.path.join(d, name), wfn, bohr, nmo=wfn.nalpha())
    recipe = {"job": name, "method": "RHF", "basis": "6-31g*", "puream": False, "scf_type": "df",
              "scf_energy": energy, "psi4": psi4.__version__, "nbf": bs.nbf(),
              "atoms": [[s, *[float("%.10f" % x) for x in p]] for s, p in atoms]}
    with open(os.path.join(d, "recipe.json"), "w") as f:
        json.dump(recipe, f, indent=0)
        f.write("\n")
    print(name, len(atoms), "atoms", bs.nbf(), "functions", "energy %.10f" % energy, flush=True)


for n in sizes:
    make(n)
