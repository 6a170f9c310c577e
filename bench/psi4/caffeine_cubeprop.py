# psi4 side of the velpoint benchmarks: one SCF of caffeine (RHF/6-31G*, cartesian d,
# geometry in the frame of testdata/reference/caffeine), then cubeprop density,
# one orbital (the HOMO) on an 80^3 box and the electrostatic potential on a 60^3 box.
# Each task's wall and CPU time (all threads) includes psi4's cube writing; the
# density task writes four cubes (Da, Db, Dt, Ds), the esp task two (Dt, ESP), so
# the figures are also given per cube.
# One thread count per process, so that OpenBLAS and OpenMP start with that many
# threads (bench/psi4/run.sh sets OMP_NUM_THREADS and OPENBLAS_NUM_THREADS to it):
#   cd /tmp/psi4-caffeine && PSI4_THREADS=1 psi4 /path/to/caffeine_cubeprop.py out.txt
# Runs are added to timings.json (a run of the same task and threads is replaced),
# each with its grid at full precision (origin, spacing, points), for the
# benchmark programs to use the very same points.
# SCF_TYPE=df gives psi4's default density-fitted SCF (the esp task then uses it).
import json, os, time, math, shutil, resource
recipe = json.load(open(os.environ.get("CAFFEINE_RECIPE",
                 "testdata/reference/caffeine/ref/psi4_recipe.json")))["recipe"]
geom = "\n".join("%s %.6f %.6f %.6f" % tuple(a) for a in recipe["atoms"])
mol = psi4.geometry(geom + "\nunits angstrom\nno_com\nno_reorient\nsymmetry c1\n")
nt = int(os.environ.get("PSI4_THREADS", "8"))
# psi4 1.3.2's esp task ends in a segmentation fault after a PK SCF; the task's
# own work does not depend on how the SCF was converged.
scf_type = os.environ.get("SCF_TYPE", "df")
psi4.set_options({"basis": "6-31g*", "reference": "rhf", "scf_type": scf_type,
                  "e_convergence": 1e-10, "d_convergence": 1e-8})
psi4.set_memory("8 GB")
psi4.set_num_threads(nt)
t0 = time.time()
e, wfn = psi4.energy("scf", return_wfn=True)
tscf = time.time() - t0
xyz = [[mol.x(i), mol.y(i), mol.z(i)] for i in range(mol.natom())]
def box(npts, overage):
    lo = [min(p[k] for p in xyz) - overage for k in range(3)]
    hi = [max(p[k] for p in xyz) + overage for k in range(3)]
    # psi4 takes ceil(extent / spacing) + 1 points per axis
    return lo, hi, [(hi[k] - lo[k]) / (npts - 1 - 1e-6) for k in range(3)]
homo = wfn.nalpha()
try:
    res = json.load(open("timings.json"))
except (OSError, ValueError):
    res = {"runs": []}
res["scf_energy"] = e
res["scf_seconds"] = tscf
res["scf_type"] = scf_type
tasks = os.environ.get("TASKS", "density orbitals esp").split()
for task, npts, extra in (("density", 80, {}), ("orbitals", 80, {"cubeprop_orbitals": [homo]}),
                          ("esp", 60, {})):
    if task not in tasks:
        continue
    d = "cubes-%s-%d" % (task, nt)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    lo, hi, spacing = box(npts, 4.0)
    opts = {"cubeprop_tasks": [task], "cubic_grid_overage": [4.0, 4.0, 4.0],
            "cubic_grid_spacing": spacing, "cubeprop_filepath": d}
    opts.update(extra)
    psi4.set_options(opts)
    t = time.time()
    u0 = resource.getrusage(resource.RUSAGE_SELF)
    psi4.cubeprop(wfn)
    u1 = resource.getrusage(resource.RUSAGE_SELF)
    dt = time.time() - t
    cpu = (u1.ru_utime - u0.ru_utime) + (u1.ru_stime - u0.ru_stime)
    cubes = sorted(c for c in os.listdir(d) if c.endswith(".cube"))
    with open(os.path.join(d, cubes[0])) as f:
        head = [next(f) for _ in range(6)]
    n = [int(head[k].split()[0]) for k in (3, 4, 5)]
    # The cube's origin is the box centre less half the span of the points.
    origin = [0.5 * (lo[k] + hi[k]) - 0.5 * (n[k] - 1) * spacing[k] for k in range(3)]
    total = n[0] * n[1] * n[2]
    run = {"task": task, "threads": nt, "seconds": dt, "cpu_seconds": cpu, "points": n, "cubes": len(cubes),
           "origin": [repr(x) for x in origin], "spacing": [repr(x) for x in spacing],
           "header": head, "points_per_second": total / dt,
           "cube_points_per_second": total * len(cubes) / dt,
           "blas_threads": os.environ.get("OPENBLAS_NUM_THREADS", "")}
    res["runs"] = [r for r in res["runs"] if not (r["task"] == task and r["threads"] == nt)]
    res["runs"].append(run)
    json.dump(res, open("timings.json", "w"), indent=1)
