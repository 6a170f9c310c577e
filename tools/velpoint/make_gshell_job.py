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
from engine_files import write_cartesian_job

out = sys.argv[1] if len(sys.argv) > 1 else "testdata/velpoint"
NAME = "water_qz"
ATOMS = [("O", 8, 15.994915, (0.0, 0.0, -0.12947696)),
         ("H", 1, 1.007825, (0.0, -1.49418677, 1.02744656)),
         ("H", 1, 1.007825, (0.0, 1.49418677, 1.02744656))]
# The box of the stored potential: 12 x 12 x 12 points (z fastest).
ORIGIN, LENGTH, POINTS = (-3.3, -4.1, -3.0), (6.6, 8.2, 6.7), 12
log = tempfile.mkdtemp(prefix="vel_gshell_")
psi4.core.set_output_file(os.path.join(log, "psi4.log"), False)
psi4.set_memory("1 GB")
psi4.set_num_threads(4)


geo = "\n".join("%s %.10f %.10f %.10f" % (a[0], *a[3]) for a in ATOMS)
mol = psi4.geometry("0 1\n%s\nunits bohr\nno_reorient\nno_com\nsymmetry c1\n" % geo)
psi4.set_options({"basis": "cc-pvqz", "puream": False, "reference": "rhf",
                  "e_convergence": 1e-10, "d_convergence": 1e-10})
energy, wfn = psi4.energy("scf", return_wfn=True, molecule=mol)
bs = wfn.basisset()

d = os.path.join(out, NAME)
os.makedirs(d, exist_ok=True)
write_cartesian_job(os.path.join(d, NAME), wfn, ATOMS)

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
