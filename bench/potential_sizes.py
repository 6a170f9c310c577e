#!/usr/bin/env python3
# Benchmark (not a test): the potential's cost as the molecule grows. Linear
# alkanes C4, C8, C16, C33 (14 to 101 atoms, RHF/6-31G*, bench/data, made by
# tools/velpoint/make_alkane_jobs.py) on a fixed 40^3 box over each molecule
# (4 bohr past the atoms), whole velpoint processes writing the potential
# (-ep) at 1 and 8 threads, in interleaved rounds, against psi4's cubeprop esp
# on the very same points (bench/psi4/run_alkanes.sh writes its timings.json):
#   bench/psi4/run_alkanes.sh /tmp/psi4-alkanes 1 2 4
#   python3 bench/potential_sizes.py /tmp/psi4-alkanes/timings.json [--velpoint build/bin/velpoint]
# (bench/data/psi4_alkanes_timings.json holds psi4's times of 2026-12-17; its cubes are not kept, so
# with it the difference from psi4's values is not printed)
#       [--before <another velpoint>] [--rounds 5] [--threads 1 8] [--points 80] [--only c33]
# (--points: that many points per axis over the same box, psi4's ratios then being of another grid;
# --only: those jobs alone. The 1 -> 8 threads measure: --only c33 --points 80 --threads 1 8)
# Prints per size the median wall seconds, the ratios to psi4 at 1 thread and
# at its best count, the largest difference from psi4's cube (cubeprop's esp
# fits the density in psi4's auxiliary basis, so it differs from the exact
# integrals by 1e-4 to 1e-3 Eh/e; a wrong grid or job differs by far more), and the
# exponent of the time in the atom count (least squares over the sizes, and
# from each size to the next).
import argparse, json, math, os, resource, shutil, statistics, subprocess, sys, tempfile, time

here = os.path.dirname(os.path.abspath(__file__))
ap = argparse.ArgumentParser()
ap.add_argument("timings")
ap.add_argument("--velpoint", default=os.path.join(here, "..", "build", "bin", "velpoint"))
ap.add_argument("--before", help="another velpoint, run in the same rounds")
ap.add_argument("--rounds", type=int, default=5)
ap.add_argument("--threads", type=int, nargs="+", default=[1, 8])
ap.add_argument("--data", default=os.path.join(here, "data"))
ap.add_argument("--points", type=int, help="points per axis over the same box (psi4's count otherwise)")
ap.add_argument("--only", nargs="+", help="these jobs alone")
args = ap.parse_args()
psi = json.load(open(args.timings))
psi_dir = os.path.dirname(os.path.abspath(args.timings))
jobs = {}
for r in psi["runs"]:
    jobs.setdefault(r["job"], []).append(r)
order = sorted((j for j in jobs if not args.only or j in args.only), key=lambda j: jobs[j][0]["atoms"])
scratch = tempfile.mkdtemp(prefix="vel_sizes_")


def command(velpoint, job, run, threads):
    o = [float(x) for x in run["origin"]]
    st = [float(x) for x in run["spacing"]]
    n = run["points"]
    words = [velpoint, job]
    for k, a in enumerate("xyz"):
        words += ["-%ss" % a, "%.17g" % o[k]]
    for k, a in enumerate("xyz"):
        words += ["-%sl" % a, "%.17g" % (st[k] * (n[k] - 1))]
    if args.points:
        n = [args.points] * 3
    for k, a in enumerate("xyz"):
        words += ["-%sp" % a, str(n[k])]
    return words + ["-numt", str(threads), "-path", scratch, "-force", "-ep", "-end"]


def timed(words, cwd):
    u0 = resource.getrusage(resource.RUSAGE_CHILDREN)
    t = time.perf_counter()
    p = subprocess.run(words, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    dt = time.perf_counter() - t
    u1 = resource.getrusage(resource.RUSAGE_CHILDREN)
    if p.returncode != 0 or "DONE" not in p.stdout:
        sys.exit("velpoint failed: %s\n%s" % (" ".join(words), p.stdout[-2000:]))
    grid = [l.split(":", 1)[1].strip() for l in p.stdout.splitlines() if l.startswith("Property file:")]
    cpu = (u1.ru_utime - u0.ru_utime) + (u1.ru_stime - u0.ru_stime)
    return dt, cpu, grid[-1] if grid else None


def cube_values(path):
    with open(path) as f:
        lines = f.readlines()
    natoms = abs(int(lines[2].split()[0]))
    return [float(x) for l in lines[6 + natoms:] for x in l.split()]


def grid_values(path, n):
    """A grid file's values (x fastest) in the cube's order (z fastest)."""
    with open(path) as f:
        lines = f.readlines()
    v = [float(l) for l in lines[4:] if l.strip()]
    return [v[ix + n[0] * (iy + n[1] * iz)] for ix in range(n[0]) for iy in range(n[1]) for iz in range(n[2])]


programs = [("velpoint", args.velpoint)] + ([("before", args.before)] if args.before else [])
rows = []
for job in order:
    runs = sorted(jobs[job], key=lambda r: r["threads"])
    run = runs[0]
    cwd = os.path.join(args.data, job)
    times = {(name, nt): [] for name, _ in programs for nt in args.threads}
    worst = None
    for rnd in range(args.rounds):
        for name, prog in programs:
            for nt in args.threads:
                dt, cpu, grid = timed(command(os.path.abspath(prog), job, run, nt), cwd)
                times[(name, nt)].append(dt)
                cube = os.path.join(psi_dir, run["cube_dir"], "ESP.cube")
                if rnd == 0 and name == "velpoint" and nt == args.threads[0] and grid and os.path.exists(cube):
                    ref = cube_values(cube)
                    got = grid_values(grid, run["points"])
                    if len(ref) == len(got):
                        worst = max(abs(a - b) for a, b in zip(ref, got))
    psi1 = [r["seconds"] for r in runs if r["threads"] == 1]
    best = min(runs, key=lambda r: r["seconds"])
    row = {"job": job, "atoms": run["atoms"], "psi4_1": psi1[0] if psi1 else None,
           "psi4_best": best["seconds"], "psi4_best_threads": best["threads"], "diff": worst,
           "load": os.getloadavg()[0]}
    for (name, nt), v in times.items():
        row["%s_%d" % (name, nt)] = statistics.median(v)
    rows.append(row)
    print(json.dumps(row), flush=True)

print("\n| atoms | psi4 1 thr (s) | psi4 best (s, thr) | " +
      " | ".join("%s %d thr (s)" % (n, t) for n, _ in programs for t in args.threads) +
      " | psi4 1 / vp 1 | psi4 best / vp 1 | psi4 best / vp %d | max diff from psi4 |" % args.threads[-1])
print("|" + "---|" * (3 + len(programs) * len(args.threads) + 4))
for r in rows:
    vp1, vpn = r["velpoint_%d" % args.threads[0]], r["velpoint_%d" % args.threads[-1]]
    cells = ["%d" % r["atoms"], "%.2f" % r["psi4_1"] if r["psi4_1"] else "-",
             "%.2f (%d)" % (r["psi4_best"], r["psi4_best_threads"])]
    cells += ["%.3f" % r["%s_%d" % (n, t)] for n, _ in programs for t in args.threads]
    cells += ["%.1f×" % (r["psi4_1"] / vp1) if r["psi4_1"] else "-", "%.1f×" % (r["psi4_best"] / vp1),
              "%.1f×" % (r["psi4_best"] / vpn), "%.1e" % r["diff"] if r["diff"] is not None else "-"]
    print("| " + " | ".join(cells) + " |")


def slope(xs, ys):
    lx, ly = [math.log(x) for x in xs], [math.log(y) for y in ys]
    mx, my = sum(lx) / len(lx), sum(ly) / len(ly)
    return sum((a - mx) * (b - my) for a, b in zip(lx, ly)) / sum((a - mx) ** 2 for a in lx)


atoms = [r["atoms"] for r in rows]
print()
for key in ["psi4_1"] + ["%s_%d" % (n, t) for n, _ in programs for t in args.threads]:
    ys = [r[key] for r in rows]
    if None in ys or len(ys) < 2:
        continue
    steps = ["%.2f" % (math.log(ys[i + 1] / ys[i]) / math.log(atoms[i + 1] / atoms[i])) for i in range(len(ys) - 1)]
    print("%s: time ∝ N^%.2f (steps %s)" % (key, slope(atoms, ys), ", ".join(steps)))
if len(args.threads) > 1:
    for r in rows:
        for n, _ in programs:
            a, b = r["%s_%d" % (n, args.threads[0])], r["%s_%d" % (n, args.threads[-1])]
            print("%s %s: %d -> %d threads %.2f× (medians %.3f -> %.3f s)" %
                  (r["job"], n, args.threads[0], args.threads[-1], a / b, a, b))
shutil.rmtree(scratch, ignore_errors=True)
