# psi4 side of the potential's size bench (bench/potential_sizes.py): for each
# alkane job made by tools/velpoint/make_alkane_jobs.py, the SCF of its recipe
# (RHF/6-31G*, cartesian d, density fitted) and cubeprop's electrostatic
# potential on a 40^3 box over the molecule (4 bohr past the atoms on each
# side), at one thread count per process (OpenMP and OpenBLAS started at it):
#   cd /tmp/psi4-alkanes && PSI4_THREADS=1 OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 \
#     psi4 -n 1 <repository>/bench/psi4/alkanes_esp.py out.txt
# bench/psi4/run_alkanes.sh runs it at each count. Environment: ALKANE_DIR
# (the jobs' folder, bench/data of the repository), ALKANES (default "c4 c8 c16 c33").
# Runs go to timings.json (a run of the same job and threads is replaced), each
# with its grid at full precision, for velpoint to compute the very same points;
# the cubes stay in cubes-<job>-<threads>/ for comparing the values.
import json, os, shutil, time, resource
data = os.environ["ALKANE_DIR"]
jobs = os.environ.get("ALKANES", "c4 c8 c16 c33").split()
nt = int(os.environ.get("PSI4_THREADS", "1"))
npts, overage = 40, 4.0
psi4.set_memory("4 GB")
psi4.set_num_threads(nt)
try:
    res = json.load(open("timings.json"))
except (OSError, ValueError):
    res = {"runs": []}
for job in jobs:
    recipe = json.load(open(os.path.join(data, job, "recipe.json")))
    geom = "\n".join("%s %.10f %.10f %.10f" % tuple(a) for a in recipe["atoms"])
    psi4.core.clean()
    mol = psi4.geometry("0 1\n" + geom + "\nunits angstrom\nno_com\nno_reorient\nsymmetry c1\n")
    psi4.set_options({"basis": recipe["basis"], "puream": recipe["puream"], "reference": "rhf",
                      "scf_type": recipe["scf_type"], "e_convergence": 1e-10, "d_convergence": 1e-8})
    t0 = time.time()
    e, wfn = psi4.energy("scf", return_wfn=True, molecule=mol)
    tscf = time.time() - t0
    xyz = [[mol.x(i), mol.y(i), mol.z(i)] for i in range(mol.natom())]
    lo = [min(p[k] for p in xyz) - overage for k in range(3)]
    hi = [max(p[k] for p in xyz) + overage for k in range(3)]
    # psi4 takes ceil(extent / spacing) + 1 points per axis
    spacing = [(hi[k] - lo[k]) / (npts - 1 - 1e-6) for k in range(3)]
    d = "cubes-%s-%d" % (job, nt)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    psi4.set_options({"cubeprop_tasks": ["esp"], "cubic_grid_overage": [overage] * 3,
                      "cubic_grid_spacing": spacing, "cubeprop_filepath": d})
    t = time.time()
    u0 = resource.getrusage(resource.RUSAGE_SELF)
    psi4.cubeprop(wfn)
    u1 = resource.getrusage(resource.RUSAGE_SELF)
    dt = time.time() - t
    cpu = (u1.ru_utime - u0.ru_utime) + (u1.ru_stime - u0.ru_stime)
    with open(os.path.join(d, "ESP.cube")) as f:
        head = [next(f) for _ in range(6)]
    n = [int(head[k].split()[0]) for k in (3, 4, 5)]
    origin = [0.5 * (lo[k] + hi[k]) - 0.5 * (n[k] - 1) * spacing[k] for k in range(3)]
    run = {"job": job, "atoms": mol.natom(), "threads": nt, "seconds": dt, "cpu_seconds": cpu,
           "scf_energy": e, "scf_seconds": tscf, "points": n,
           "origin": [repr(x) for x in origin], "spacing": [repr(x) for x in spacing],
           "cube_dir": d, "load": os.getloadavg()[0]}
    res["runs"] = [r for r in res["runs"] if not (r["job"] == job and r["threads"] == nt)]
    res["runs"].append(run)
    json.dump(res, open("timings.json", "w"), indent=1)
    print(job, nt, "threads: esp %.2f s" % dt, flush=True)
