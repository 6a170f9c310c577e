# psi4 side of the velpoint benchmarks: one SCF of caffeine (RHF/6-31G*, cartesian d,
# geometry in the frame of testdata/reference/caffeine), then cubeprop density,
# one orbital (the HOMO) on an 80^3 box and the electrostatic potential on a 60^3 box,
# at 1, 2 and 8 threads. Each task's wall time includes psi4's cube writing.
# Run:  cd /tmp/psi4-caffeine && psi4 /path/to/caffeine_cubeprop.py out.txt
# It writes timings.json and the cube headers (the grids velpoint must use).
import json, os, time, math, shutil
recipe = json.load(open(os.environ.get("CAFFEINE_RECIPE",
                 "testdata/reference/caffeine/ref/psi4_recipe.json")))["recipe"]
geom = "\n".join("%s %.6f %.6f %.6f" % tuple(a) for a in recipe["atoms"])
mol = psi4.geometry(geom + "\nunits angstrom\nno_com\nno_reorient\nsymmetry c1\n")
psi4.set_options({"basis": "6-31g*", "reference": "rhf", "scf_type": "pk",
                  "e_convergence": 1e-10, "d_convergence": 1e-8})
psi4.set_memory("8 GB")
psi4.set_num_threads(8)
t0 = time.time()
e, wfn = psi4.energy("scf", return_wfn=True)
tscf = time.time() - t0
xyz = [[mol.x(i), mol.y(i), mol.z(i)] for i in range(mol.natom())]
def box(npts, overage):
    lo = [min(p[k] for p in xyz) - overage for k in range(3)]
    hi = [max(p[k] for p in xyz) + overage for k in range(3)]
    # psi4 takes ceil(extent / spacing) + 1 points per axis
    return [(hi[k] - lo[k]) / (npts - 1 - 1e-6) for k in range(3)]
homo = wfn.nalpha()
res = {"scf_energy": e, "scf_seconds": tscf, "runs": []}
for task, npts, extra in (("density", 80, {}), ("orbitals", 80, {"cubeprop_orbitals": [homo]}),
                          ("esp", 60, {})):
    for nt in (1, 2, 8):
        d = "cubes-%s-%d" % (task, nt)
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
        psi4.set_num_threads(nt)
        opts = {"cubeprop_tasks": [task], "cubic_grid_overage": [4.0, 4.0, 4.0],
                "cubic_grid_spacing": box(npts, 4.0), "cubeprop_filepath": d}
        opts.update(extra)
        psi4.set_options(opts)
        t = time.time()
        psi4.cubeprop(wfn)
        dt = time.time() - t
        cubes = sorted(os.listdir(d))
        with open(os.path.join(d, cubes[0])) as f:
            head = [next(f) for _ in range(6)]
        n = [int(head[k].split()[0]) for k in (3, 4, 5)]
        res["runs"].append({"task": task, "threads": nt, "seconds": dt, "points": n,
                            "header": head, "points_per_second": n[0] * n[1] * n[2] / dt})
        json.dump(res, open("timings.json", "w"), indent=1)
