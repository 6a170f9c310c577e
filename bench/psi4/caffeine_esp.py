# psi4 side of the potential benchmark: SCF of caffeine (RHF/6-31G*, density-fitted
# SCF as psi4 does by default), then cubeprop esp on a 60^3 box at 1, 2 and 8 threads.
# Run:  cd /tmp/psi4-esp && psi4 /path/to/caffeine_esp.py out.txt   (writes timings.json)
import json, os, time, shutil
recipe = json.load(open(os.environ.get("CAFFEINE_RECIPE",
                 "testdata/reference/caffeine/ref/psi4_recipe.json")))["recipe"]
geom = "\n".join("%s %.6f %.6f %.6f" % tuple(a) for a in recipe["atoms"])
mol = psi4.geometry(geom + "\nunits angstrom\nno_com\nno_reorient\nsymmetry c1\n")
psi4.set_options({"basis": "6-31g*", "reference": "rhf"})
psi4.set_memory("8 GB")
psi4.set_num_threads(8)
e, wfn = psi4.energy("scf", return_wfn=True)
xyz = [[mol.x(i), mol.y(i), mol.z(i)] for i in range(mol.natom())]
npts, overage = int(os.environ.get("ESP_POINTS", "60")), 4.0
lo = [min(p[k] for p in xyz) - overage for k in range(3)]
hi = [max(p[k] for p in xyz) + overage for k in range(3)]
spacing = [(hi[k] - lo[k]) / (npts - 1 - 1e-6) for k in range(3)]
res = {"scf_energy": e, "runs": []}
for nt in [int(x) for x in os.environ.get("ESP_THREADS", "8 2 1").split()]:
    d = "cubes-esp-%d" % nt
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    psi4.set_num_threads(nt)
    psi4.set_options({"cubeprop_tasks": ["esp"], "cubic_grid_overage": [overage] * 3,
                      "cubic_grid_spacing": spacing, "cubeprop_filepath": d})
    t = time.time()
    psi4.cubeprop(wfn)
    dt = time.time() - t
    with open(os.path.join(d, "ESP.cube")) as f:
        head = [next(f) for _ in range(6)]
    n = [int(head[k].split()[0]) for k in (3, 4, 5)]
    res["runs"].append({"task": "esp", "threads": nt, "seconds": dt, "points": n,
                        "header": head, "points_per_second": n[0] * n[1] * n[2] / dt})
    json.dump(res, open("timings.json", "w"), indent=1)
