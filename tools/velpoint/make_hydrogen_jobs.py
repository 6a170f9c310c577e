# Engine job files for small hydrogen molecules from psi4 SCF runs, for the
# electron-count tests of velpoint (no tight core functions, so a uniform grid
# of 0.15 bohr integrates the density to many digits).
#   /usr/bin/python3 tools/velpoint/make_hydrogen_jobs.py testdata/velpoint
# h2: RHF / 6-31G, R = 1.4 bohr; h3: UHF doublet / 6-31G, linear, 1.7 bohr apart.
import os, sys
sys.path.insert(0, "/usr/lib/x86_64-linux-gnu")
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import numpy as np
import psi4
from engine_files import orbital_file

out = sys.argv[1] if len(sys.argv) > 1 else "testdata/velpoint"
BASIS = [(18.7311370, 0.03349460), (2.8253937, 0.23472695), (0.6401217, 0.81375733)]
OUTER = 0.1612778
psi4.core.set_output_file("/tmp/velpoint_hydrogen_psi4.log", False)
psi4.set_memory("500 MB")


def job(name, zs, reference, mult, nalpha, nbeta):
    d = os.path.join(out, name)
    os.makedirs(d, exist_ok=True)
    geo = "\n".join("H 0.0 0.0 %.10f" % z for z in zs)
    mol = psi4.geometry("0 %d\n%s\nunits bohr\nno_reorient\nno_com\nsymmetry c1\n" % (mult, geo))
    psi4.set_options({"basis": "6-31g", "reference": reference, "e_convergence": 1e-10,
                      "d_convergence": 1e-10, "puream": False})
    e, wfn = psi4.energy("scf", return_wfn=True, molecule=mol)
    n = len(zs)
    # psi4 orders functions atom by atom (s3, s1); the engine orders the shells
    # by type, then primitives, then atomic number: all s3 shells, then all s1.
    perm = [2 * a for a in range(n)] + [2 * a + 1 for a in range(n)]
    base = os.path.join(d, name)
    with open(base + ".control", "w") as f:
        f.write("$natoms %d\n$nmol 1\n$ndummy 0 0\n$multiplicity %d\n$charge 0\n" % (n, mult))
        f.write("$nalpha %d\n$nbeta %d\n$intsize 2\n" % (nalpha, 0 if reference == "rhf" else nbeta))
    with open(base + ".coord", "w") as f:
        f.write("$coordinates\n")
        for z in zs:
            f.write("h    0.0 0.0 %.12e 1.0 1.007825\n" % z)
        f.write("$end\n")
    with open(base + ".basis", "w") as f:
        f.write("$nbasis %d\n$nshell %d\n$nprim %d\n$basis\nfor h\n" % (2 * n, 2 * n, 4 * n))
        f.write("s %.7f %.8f\n" % BASIS[0])
        for p in BASIS[1:]:
            f.write(" %.7f %.8f\n" % p)
        f.write("s %.7f 1.0\n$end\n" % OUTER)
    with open(base + ".out", "w"):
        pass
    Ca = np.asarray(wfn.Ca())[perm, :]
    orbital_file(base + ".mos", Ca, np.asarray(wfn.epsilon_a()))
    if reference != "rhf":
        Cb = np.asarray(wfn.Cb())[perm, :]
        orbital_file(base + ".mob", Cb, np.asarray(wfn.epsilon_b()))
    print(name, "energy %.10f" % e)
    psi4.core.clean()


job("h2", [-0.7, 0.7], "rhf", 1, 1, 0)
job("h3", [-1.7, 0.0, 1.7], "uhf", 2, 2, 1)
