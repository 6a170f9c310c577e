#!/usr/bin/env python3
"""Engine stand-in for the logsift tests: writes whole engine job directories.

Usage:  python3 tools/logsift_jobs.py [OUTDIR]          (default: testdata/jobs)
        python3 tools/logsift_jobs.py --big DIR NATOMS NCYCLES   (benchmark job)

Each job directory <job>/ holds <job>.control, <job>.coord, <job>.basis, the
binary orbital files, <job>.out and <job>.log in the engine's layouts, and
<job>.expected: the values this script put into the job, one item a line, so
that tests can compare what logsift writes with what the engine "computed".

Orbital files of the synthetic jobs hold tagged coefficients: the coefficient
of basis function k (counted from 0 in atom order: atom by atom, record by
record, shell by shell, column by column, function by function) in orbital j
(from 0) is  offset + (k + 1) + (j + 1) / 10000,  stored at the engine's
position of that function.  The engine's position is computed here from the
engine's rule for ordering shells: type code ascending (s 1, p 2, l 3, d 4,
d6 5, f 6, f10 7, g15 8, g 11, h 12), primitive count descending, atomic
number descending, ties in creation order (record, shell, atom).

The jobs water, ch2_triplet and example reuse the real orbital files of the
reference jobs in testdata/reference and only add the text outputs.
Standard library only.
"""
import array
import json
import math
import os
import shutil
import struct
import sys

ANG = 0.52917706  # Angstrom per bohr, as the engine prints its geometries

# symbol -> atomic number for the elements the fixtures use
Z = {"h": 1, "he": 2, "li": 3, "c": 6, "n": 7, "o": 8, "f": 9, "s": 16, "cl": 17}

CODE = {"s": 1, "p": 2, "l": 3, "d": 4, "d6": 5, "f": 6, "f10": 7, "g15": 8,
        "g": 11, "h": 12}
SIZE = {"s": 1, "p": 3, "l": 4, "d": 5, "d6": 6, "f": 7, "f10": 10, "g15": 15,
        "g": 9, "h": 11}

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
REF = os.path.join(REPO, "testdata", "reference")


def symbol_of(name):
    """An atom name less its decimal digits (the basis label rule)."""
    return "".join(c for c in name[:8] if not c.isdigit())


def element_of(name):
    """Atomic number of an atom name, the engine's way (first letters)."""
    t = name[:3]
    if len(t) > 1 and t[1].isalpha():
        t = t[0].lower() + t[1].lower() + t[2:]
    else:
        t = t[0].lower()
    return Z.get(t, 0)


# ---------------------------------------------------------------- basis

def shell(kind, prims):
    """prims: list of (exponent, [coefficients])"""
    return (kind, prims)


def ngc_of(sh):
    kind, prims = sh
    return 1 if kind == "l" else len(prims[0][1])


def basis_counts(atoms, records):
    nbasis = nshell = nprim = 0
    for label, shells in records:
        hits = [a for a in atoms if symbol_of(a[0]) == label]
        for sh in shells:
            for _ in hits:
                nshell += 1
                nprim += len(sh[1])
                nbasis += ngc_of(sh) * SIZE[sh[0]]
    return nbasis, nshell, nprim


def engine_positions(atoms, records):
    """List p with p[k] = engine position of stream function k."""
    created = []
    for ri, (label, shells) in enumerate(records):
        for si, sh in enumerate(shells):
            for ai, a in enumerate(atoms):
                if symbol_of(a[0]) == label:
                    created.append((ri, si, ai, sh))
    order = sorted(range(len(created)),
                   key=lambda i: (CODE[created[i][3][0]],
                                  -len(created[i][3][1]),
                                  -element_of(atoms[created[i][2]][0]), i))
    nfirst = {}
    pos = 0
    for i in order:
        ri, si, ai, sh = created[i]
        nfirst[(ri, si, ai)] = pos
        pos += ngc_of(sh) * SIZE[sh[0]]
    stream = []
    for ai, a in enumerate(atoms):
        if element_of(a[0]) == 0:
            continue
        for ri, (label, shells) in enumerate(records):
            if symbol_of(a[0]) != label:
                continue
            for si, sh in enumerate(shells):
                base = nfirst[(ri, si, ai)]
                size = SIZE[sh[0]]
                for g in range(ngc_of(sh)):
                    for f in range(size):
                        stream.append(base + g * size + f)
    return stream


def write_basis(path, atoms, records, extra=""):
    nbasis, nshell, nprim = basis_counts(atoms, records)
    with open(path, "w") as fh:
        fh.write("$nbasis %d\n$nshell %d\n$nprim %d\n$basis\n" % (nbasis, nshell, nprim))
        for label, shells in records:
            fh.write("for %s\n" % label)
            for kind, prims in shells:
                for i, (e, cs) in enumerate(prims):
                    head = kind if i == 0 else ""
                    fh.write("%s %s %s\n" % (head, repr(e), " ".join(repr(c) for c in cs)))
        fh.write(extra)
        fh.write("$end\n")
    return nbasis


# ---------------------------------------------------------------- job files

def write_control(path, natoms, nalpha, nbeta, mult, intsize=2):
    with open(path, "w") as fh:
        fh.write("$natoms %d\n$nmol 1\n$ndummy 0 0\n$multiplicity %d\n$charge 0\n"
                 "$nalpha %d\n$nbeta %d\n$intsize %d\n" % (natoms, mult, nalpha, nbeta, intsize))


def write_coord(path, atoms):
    with open(path, "w") as fh:
        fh.write("$coordinates\n")
        for name, x, y, z in atoms:
            zz = element_of(name)
            fh.write("%-4s %.10f %.10f %.10f %.1f %.6f\n" % (name, x, y, z, float(zz), 2.0 * zz))
        fh.write("$end\n")


def record(data):
    n = struct.pack("<i", len(data))
    return n + data + n


def write_orbitals(path, nbasis, stream_pos, offset, nmo=None, eig=True, intsize=2):
    nmo = nbasis if nmo is None else nmo
    coef = [0.0] * (nmo * nbasis)
    for j in range(nmo):
        for k in range(nbasis):
            coef[j * nbasis + stream_pos[k]] = offset + (k + 1) + (j + 1) / 10000.0
    fmt = "<ii" if intsize == 2 else "<qq"
    blob = record(struct.pack(fmt, nmo, 1))
    blob += record(array.array("d", coef).tobytes())
    if eig:
        blob += record(struct.pack("<%dd" % nmo, *[eigen(j) for j in range(nmo)]))
    with open(path, "wb") as fh:
        fh.write(blob)


def eigen(j):
    return -20.5 + 0.25 * j


# ---------------------------------------------------------------- real orbitals
# Orthonormal orbitals of an s/p/l basis under the overlap matrix of the
# engine's basis functions (primitives (2a/pi)^(3/4) a^(l/2) D, contraction
# of unit radial self-overlap), for the open-shell check of the tests.

def _overlap_1d(i, j, a, b, A, B):
    p = a + b
    P = (a * A + b * B) / p
    s = [[0.0] * (j + 1) for _ in range(i + 1)]
    s[0][0] = math.sqrt(math.pi / p) * math.exp(-a * b / p * (A - B) ** 2)
    for u in range(i + 1):
        for v in range(j + 1):
            if u == 0 and v == 0:
                continue
            if u > 0:
                s[u][v] = (P - A) * s[u - 1][v] + ((u - 1) * s[u - 2][v] if u > 1 else 0.0) / (2 * p) \
                    + (v * s[u - 1][v - 1] if v > 0 else 0.0) / (2 * p)
            else:
                s[u][v] = (P - B) * s[u][v - 1] + ((v - 1) * s[u][v - 2] if v > 1 else 0.0) / (2 * p)
    return s[i][j]


def _functions(atoms, records):
    fs = []
    for n, x, y, z in atoms:
        for label, shells in records:
            if symbol_of(n) != label:
                continue
            for kind, prims in shells:
                parts = [("s", 0), ("p", 1)] if kind == "l" else [(kind, 0)]
                for sub, col in parts:
                    l = {"s": 0, "p": 1}[sub]
                    D = 1.0 if l == 0 else 2.0
                    ex = [e for e, _ in prims]
                    w = [c[col] for _, c in prims]
                    S = sum(w[i] * w[k] * (2 * math.sqrt(ex[i] * ex[k]) / (ex[i] + ex[k])) ** (l + 1.5)
                            for i in range(len(ex)) for k in range(len(ex)))
                    cf = [w[i] * (2 * ex[i] / math.pi) ** 0.75 * ex[i] ** (0.5 * l) * D / math.sqrt(S)
                          for i in range(len(ex))]
                    comps = [(0, 0, 0)] if l == 0 else [(1, 0, 0), (0, 1, 0), (0, 0, 1)]
                    for c in comps:
                        fs.append(((x, y, z), ex, cf, c))
    return fs


def _overlap(f, g):
    (A, ea, ca, la), (B, eb, cb, lb) = f, g
    t = 0.0
    for i in range(len(ea)):
        for k in range(len(eb)):
            v = ca[i] * cb[k]
            for d in range(3):
                v *= _overlap_1d(la[d], lb[d], ea[i], eb[k], A[d], B[d])
            t += v
    return t


def orthonormal_orbitals(atoms, records, seed):
    fs = _functions(atoms, records)
    n = len(fs)
    S = [[_overlap(fs[i], fs[k]) for k in range(n)] for i in range(n)]
    state = [seed * 2654435761 % 4294967296 or 1]

    def rnd():
        state[0] = (1103515245 * state[0] + 12345) % 2147483648
        return state[0] / 2147483648.0 - 0.5

    def dot(u, v):
        return sum(u[i] * S[i][k] * v[k] for i in range(n) for k in range(n) if S[i][k] != 0.0)

    orbs = []
    while len(orbs) < n:
        v = [rnd() for _ in range(n)]
        for _ in range(2):  # Gram-Schmidt twice for accuracy
            for o in orbs:
                d = dot(o, v)
                v = [v[i] - d * o[i] for i in range(n)]
        nv = math.sqrt(dot(v, v))
        if nv > 1e-3:
            orbs.append([x / nv for x in v])
    return orbs


def write_real_orbitals(path, stream_pos, orbs):
    n = len(stream_pos)
    coef = [0.0] * (len(orbs) * n)
    for j, o in enumerate(orbs):
        for k in range(n):
            coef[j * n + stream_pos[k]] = o[k]
    blob = record(struct.pack("<ii", len(orbs), 1))
    blob += record(array.array("d", coef).tobytes())
    blob += record(struct.pack("<%dd" % len(orbs), *[eigen(j) for j in range(len(orbs))]))
    with open(path, "wb") as fh:
        fh.write(blob)


# ---------------------------------------------------------------- text output

def geometry_block(atoms_ang):
    s = " Coordinates (Angstroms)\n"
    s += "     ATOM                X           Y           Z\n"
    for i, (name, x, y, z) in enumerate(atoms_ang):
        s += " %4d   %-4s %14.9f %14.9f %14.9f\n" % (i + 1, name, x, y, z)
    s += " Point Group: c1    Number of degrees of freedom:   %d\n" % (3 * len(atoms_ang))
    return s


def to_ang(atoms):
    return [(n, x * ANG, y * ANG, z * ANG) for n, x, y, z in atoms]


def out_text(atoms, energy=None, cycles=None, vib=None, nmr=None, ended=False):
    """cycles: list of (energy, atoms_ang); vib: dict; nmr: list of (label, num, iso, aniso);
    ended: close with the engine's last line, as a finished job does"""
    s = " VEL engine stand-in\n Job written by tools/logsift_jobs.py\n\n"
    s += " Input geometry\n" + geometry_block(to_ang(atoms)) + "\n"
    if energy is not None:
        s += " SCF converged in 12 iterations\n Total Energy =  %.10f\n\n" % energy
    if cycles:
        s += " ** GEOMETRY OPTIMIZATION IN CARTESIAN COORDINATES **\n"
        s += " -----------------------------------------------------\n"
        for k, (e, geo) in enumerate(cycles):
            s += "\n ** Optimization Cycle:   %d\n" % (k + 1)
            s += geometry_block(geo)
            s += " SCF converged.\n  Energy is  %.10f\n" % e
        s += "\n ** Optimization converged after %d cycles\n\n" % len(cycles)
    if vib:
        s += vib_text(vib)
    if nmr:
        s += " ** NMR SHIELDINGS **\n The Total Shielding Tensor (ppm)\n -------------------------------\n"
        for label, num, iso, aniso in nmr:
            s += " Atom  %-3s #  %d  Shielding tensor\n" % (label, num)
            s += "   %10.4f %10.4f %10.4f\n" % (iso + 1.0, 0.5, -0.25)
            s += "   Isotropic Average =  %.6f   Anisotropy =  %.6f\n" % (iso, aniso)
    if ended:
        s += "\nTermination on Wed Dec 16 05:35:00 2026\n"
    return s


def vib_text(v):
    modes = v["modes"]
    labels = v["labels"]
    s = " ** VIBRATIONAL FREQUENCIES **\n"
    for g0 in range(0, len(modes), 3):
        grp = modes[g0:g0 + 3]
        s += "\n"
        s += " Symmetry:   " + "".join("%-14s" % m["sym"] for m in grp) + "\n"
        s += " Frequency: " + "".join("%14.6f" % m["freq"] for m in grp) + "\n"
        s += " IR Intens:" + "".join("%14.6f" % m["ir"] for m in grp) + "\n"
        if v["raman_int"]:
            s += " Raman Active:" + "".join("%8s" % "YES" for m in grp) + "\n"
            s += " Raman Intens:" + "".join("%14.6f" % m["raman"] for m in grp) + "\n"
        else:
            s += " Raman Active:" + "".join("%8s" % ("YES" if m["raman"] > 0 else "NO")
                                             for m in grp) + "\n"
        if v["vcd"]:
            s += " Rot.Strength:" + "".join("%14.6f" % m["rot"] for m in grp) + "\n"
        s += "             " + "      ".join(["X      Y      Z"] * len(grp)) + "\n"
        for a, lab in enumerate(labels):
            s += "  %-4s" % lab
            for m in grp:
                s += "".join("%11.6f" % d for d in m["disp"][a])
            s += "\n"
    s += "\n"
    return s


def make_modes(natoms, nmodes, raman_int, vcd, seed):
    modes = []
    syms = ["A1", "B2", "A'", "A''", "SGg", "PIu", "Eg"]
    for i in range(nmodes):
        r = seed * 7 + i
        disp = [[round(math.sin(0.7 * r + 1.3 * a + 0.4 * c), 6) * 0.5 for c in range(3)]
                for a in range(natoms)]
        raman = round(10.0 + 3.5 * i, 6) if raman_int else (1.0 if i % 3 == 2 else 0.0)
        modes.append({"sym": syms[(i + seed) % len(syms)],
                      "freq": round(400.125 + 317.25 * i + seed, 6),
                      "ir": round(0.5 + 12.375 * i, 6),
                      "raman": raman,
                      "rot": round(-2.5 + 1.125 * i, 6) if vcd else 0.0,
                      "disp": disp})
    return modes


def write_log(path, cycles_rms):
    with open(path, "w") as fh:
        fh.write(" VEL engine stand-in log\n")
        for k, (e, g, d) in enumerate(cycles_rms):
            fh.write(" step %d gradient evaluated\n" % (k + 1))
            fh.write("** Cycle %d Energy %.10f RMSG %.6f RMSD %.6f **\n" % (k + 1, e, g, d))


def write_expected(path, atoms, energy=None, cycles=None, rms=None, vib=None, nmr=None,
                   nalpha=-1, nbeta=-1):
    with open(path, "w") as fh:
        fh.write("# values given to this job by tools/logsift_jobs.py\n")
        for n, x, y, z in atoms:
            fh.write("coord %s %r %r %r\n" % (n, x, y, z))
        if energy is not None:
            fh.write("energy %r\n" % energy)
        for k, (e, geo) in enumerate(cycles or []):
            fh.write("cycle %d %r %r %r\n" % (k + 1, e, rms[k][1], rms[k][2]))
            for n, x, y, z in geo:
                fh.write("optgeom %d %.9f %.9f %.9f\n" % (k, x, y, z))
        if vib:
            for m in vib["modes"]:
                fh.write("mode %s %r %r %r %r\n" % (m["sym"], m["freq"], m["ir"], m["raman"], m["rot"]))
            for i, m in enumerate(vib["modes"]):
                for a, d in enumerate(m["disp"]):
                    fh.write("disp %d %d %.6f %.6f %.6f\n" % (i, a, d[0], d[1], d[2]))
        for label, num, iso, aniso in nmr or []:
            fh.write("nmr %s %d %r %r\n" % (label, num, iso, aniso))
        fh.write("nalpha %d\nnbeta %d\n" % (nalpha, nbeta))


def write_readme(d, text):
    with open(os.path.join(d, "README"), "w") as fh:
        fh.write(text)


# ---------------------------------------------------------------- molecules

def read_ref_coord(job):
    atoms = []
    with open(os.path.join(REF, job, job + ".coord")) as fh:
        inside = False
        for line in fh:
            w = line.split()
            if not w:
                continue
            if w[0] == "$coordinates":
                inside = True
            elif w[0] == "$end":
                break
            elif inside:
                atoms.append((w[0], float(w[1]), float(w[2]), float(w[3])))
    return atoms


def ref_energy(job):
    """The SCF energy of a reference job, as its conversion record gives it."""
    with open(os.path.join(REF, job, "ref", "conversion.json")) as fh:
        return json.load(fh)["energy"]


def copy_ref(job, dest, name):
    os.makedirs(dest, exist_ok=True)
    for ext in ("control", "coord", "basis", "mos", "mob"):
        src = os.path.join(REF, job, job + "." + ext)
        if os.path.exists(src):
            shutil.copyfile(src, os.path.join(dest, name + "." + ext))


def distort(atoms_ang, k, n):
    f = (n - 1 - k) * 0.01
    return [(nm, x * (1 + f), y * (1 - f), z + f * 0.1 * (i % 2)) for i, (nm, x, y, z) in
            enumerate(atoms_ang)]


SMALL_RECORDS = {
    "h": [shell("s", [(3.42525091, [0.15432897]), (0.62391373, [0.53532814]),
                      (0.1688554, [0.44463454])])],
    "c": [shell("s", [(71.6168370, [0.15432897]), (13.0450960, [0.53532814]),
                      (3.5305122, [0.44463454])]),
          shell("l", [(2.9412494, [-0.09996723, 0.15591627]),
                      (0.6834831, [0.39951283, 0.60768372]),
                      (0.2222899, [0.70011547, 0.39195739])])],
    "o": [shell("s", [(130.70932, [0.15432897]), (23.808861, [0.53532814]),
                      (6.4436083, [0.44463454])]),
          shell("l", [(5.0331513, [-0.09996723, 0.15591627]),
                      (1.1695961, [0.39951283, 0.60768372]),
                      (0.380389, [0.70011547, 0.39195739])])],
}

# a basis that exercises every shell kind the engine orders: general
# contraction, combined l shells, spherical and cartesian d, f and g
STRESS_RECORDS = [
    ("c", [shell("s", [(71.6, [0.15]), (13.0, [0.53]), (3.53, [0.44]), (1.2, [0.2]),
                       (0.5, [0.1]), (0.2, [0.05])]),
           shell("s", [(2.94, [-0.1, 0.3]), (0.68, [0.4, -0.2]), (0.22, [0.7, 0.9])]),
           shell("l", [(2.94, [-0.1, 0.16]), (0.68, [0.4, 0.6]), (0.22, [0.7, 0.39])]),
           shell("d", [(0.8, [1.0])]),
           shell("f", [(0.6, [1.0])])]),
    ("o", [shell("s", [(130.7, [0.15]), (23.8, [0.53]), (6.44, [0.44]), (2.0, [0.2]),
                       (0.9, [0.1]), (0.3, [0.05])]),
           shell("l", [(5.03, [-0.1, 0.16]), (1.17, [0.4, 0.61]), (0.38, [0.7, 0.39])]),
           shell("d6", [(1.2, [1.0])]),
           shell("f10", [(0.9, [1.0])]),
           shell("g", [(0.7, [1.0])])]),
    ("h", [shell("s", [(3.43, [0.15]), (0.62, [0.53]), (0.17, [0.44])]),
           shell("s", [(0.12, [1.0])]),
           shell("p", [(0.73, [1.0])]),
           shell("g15", [(0.5, [1.0])])]),
]


def records_for(atoms):
    seen = []
    for n, *_ in atoms:
        s = symbol_of(n)
        if s not in seen:
            seen.append(s)
    return [(s, SMALL_RECORDS[s]) for s in seen]


def synthetic_job(root, name, atoms, nalpha, nbeta, mult, records=None, energy=None,
                  ncycles=0, vib=None, nmr=None, orbital_files=("mos",), intsize=2):
    d = os.path.join(root, name)
    os.makedirs(d, exist_ok=True)
    base = os.path.join(d, name)
    records = records if records is not None else records_for(atoms)
    write_control(base + ".control", len(atoms), nalpha, nbeta, mult, intsize)
    write_coord(base + ".coord", atoms)
    nbasis = write_basis(base + ".basis", atoms, records)
    pos = engine_positions(atoms, records)
    for i, ext in enumerate(orbital_files):
        write_orbitals(base + "." + ext, nbasis, pos, 1000.0 * i, intsize=intsize)
    ang = to_ang(atoms)
    cycles = [(energy + 0.01 * (ncycles - 1 - k) ** 2 + 0.000123 * k, distort(ang, k, ncycles))
              for k in range(ncycles)] if ncycles else None
    rms = [(c[0], round(0.05 / (k + 1), 6), round(0.1 / (k + 1) ** 2, 6))
           for k, c in enumerate(cycles)] if cycles else None
    with open(base + ".out", "w") as fh:
        fh.write(out_text(atoms, energy, cycles, vib, nmr))
    if rms:
        write_log(base + ".log", rms)
    write_expected(base + ".expected", atoms, energy, cycles, rms, vib, nmr, nalpha, nbeta)
    return d


def reference_job(root, job, name, energy, vib=None, nmr=None, ncycles=0, ended=False):
    d = os.path.join(root, name)
    copy_ref(job, d, name)
    base = os.path.join(d, name)
    atoms = read_ref_coord(job)
    ang = to_ang(atoms)
    cycles = [(energy + 0.002 * (ncycles - 1 - k) ** 2, distort(ang, k, ncycles))
              for k in range(ncycles)] if ncycles else None
    rms = [(c[0], round(0.02 / (k + 1), 6), round(0.04 / (k + 1) ** 2, 6))
           for k, c in enumerate(cycles)] if cycles else None
    with open(base + ".out", "w") as fh:
        fh.write(out_text(atoms, energy, cycles, vib, nmr, ended))
    if rms:
        write_log(base + ".log", rms)
    ctl = open(base + ".control").read()
    na = int(ctl.split("$nalpha")[1].split()[0])
    nb = int(ctl.split("$nbeta")[1].split()[0])
    write_expected(base + ".expected", atoms, energy, cycles, rms, vib, nmr, na, nb)
    return d


FORMALDEHYDE = [("o", 0.0, 0.0, 2.2800), ("c", 0.0, 0.0, 0.0),
                ("h", 0.0, 1.7700, -1.1000), ("h", 0.0, -1.7700, -1.1000)]
ETHYNE = [("c1", 0.0, 0.0, 1.1370), ("c2", 0.0, 0.0, -1.1370),
          ("h3", 0.0, 0.0, 3.1440), ("h4", 0.0, 0.0, -3.1440)]
METHANOL = [("c", -0.0934, 1.3128, 0.0), ("o", -0.0934, -1.3860, 0.0),
            ("h", 1.6122, -1.9400, 0.0), ("h", -2.0624, 1.9560, 0.0),
            ("h", 0.8870, 2.0530, 1.6820), ("h", 0.8870, 2.0530, -1.6820)]
FORMYL = [("c1", 0.0, 1.1000, 0.0), ("o2", 0.0, -1.1000, 0.0), ("h3", 1.8000, 2.1000, 0.0)]


def copy_job(root, src, dst, skip=()):
    d = os.path.join(root, dst)
    os.makedirs(d, exist_ok=True)
    for f in os.listdir(os.path.join(root, src)):
        stem, ext = os.path.splitext(f)
        if stem != src or ext[1:] in skip or ext == ".vlm":
            continue
        shutil.copyfile(os.path.join(root, src, f), os.path.join(d, dst + ext))
    return os.path.join(d, dst)


def generate(root):
    os.makedirs(root, exist_ok=True)
    # reference jobs with text outputs of their own geometry
    reference_job(root, "water", "water", ref_energy("water"))
    reference_job(root, "ch2_triplet", "ch2_triplet", ref_energy("ch2_triplet"))
    wvib = {"labels": ["O", "H", "H"], "raman_int": True, "vcd": False,
            "modes": make_modes(3, 3, True, False, 1)}
    wvib["modes"][0]["sym"], wvib["modes"][1]["sym"], wvib["modes"][2]["sym"] = "A1", "A1", "B2"
    reference_job(root, "water", "example", -76.02141841208005, vib=wvib, ncycles=3,
                  nmr=[("O", 1, 328.123456, 61.234567), ("H", 2, 31.456789, 19.876543),
                       ("H", 3, 31.456789, 19.876543)], ended=True)
    # optimisation history: formaldehyde, 5 cycles
    synthetic_job(root, "opt", FORMALDEHYDE, 8, 0, 1, energy=-113.4321, ncycles=5)
    # frequencies with IR, Raman intensities and VCD: ethyne, 7 modes (3, 3, 1)
    synthetic_job(root, "freq", ETHYNE, 7, 0, 1, energy=-76.8012345678,
                  vib={"labels": ["C", "C", "H", "H"], "raman_int": True, "vcd": True,
                       "modes": make_modes(4, 7, True, True, 2)})
    # NMR shieldings: methanol
    synthetic_job(root, "nmr", METHANOL, 9, 0, 1, energy=-114.8765432109,
                  nmr=[("C", 1, 139.876543, 45.123456), ("O", 2, 335.111111, 70.222222),
                       ("H", 3, 31.5, 12.25), ("H", 4, 27.125, 8.5),
                       ("H", 5, 27.25, 8.75), ("H", 6, 27.375, 9.0)])
    # NMR shieldings of methanol after a dummy atom: the engine numbers the
    # shieldings by its own geometry (dummy atom 1); the stream by $coord,
    # which leaves the dummy atom out
    shield = [("C", 139.876543, 45.123456), ("O", 335.111111, 70.222222), ("H", 31.5, 12.25),
              ("H", 27.125, 8.5), ("H", 27.25, 8.75), ("H", 27.375, 9.0)]
    d = synthetic_job(root, "nmr_dummy", [("x", 0.0, 0.0, -3.0)] + METHANOL, 9, 0, 1,
                      records=records_for(METHANOL), energy=-114.8765432109,
                      nmr=[(l, k + 2, i, a) for k, (l, i, a) in enumerate(shield)])
    write_expected(os.path.join(d, "nmr_dummy.expected"), METHANOL, -114.8765432109,
                   nmr=[(l, k + 1, i, a) for k, (l, i, a) in enumerate(shield)], nalpha=9, nbeta=0)
    # open shell: formyl radical, all five orbital files, every shell kind,
    # Raman activities without intensities
    synthetic_job(root, "open", FORMYL, 8, 7, 2, records=STRESS_RECORDS, energy=-113.2345678901,
                  vib={"labels": ["C", "O", "H"], "raman_int": False, "vcd": False,
                       "modes": make_modes(3, 3, False, False, 3)},
                  orbital_files=("mos", "mob", "los", "lob", "nos"))
    # the same with 8-byte header integers
    synthetic_job(root, "open8", FORMYL, 8, 7, 2, records=STRESS_RECORDS, energy=-113.2345678901,
                  orbital_files=("mos", "mob"), intsize=1)

    # open shell with orthonormal alpha and beta orbitals of an s/l basis
    d = synthetic_job(root, "open_sp", FORMYL, 8, 7, 2, energy=-113.1, orbital_files=())
    recs = records_for(FORMYL)
    pos = engine_positions(FORMYL, recs)
    write_real_orbitals(os.path.join(d, "open_sp.mos"), pos, orthonormal_orbitals(FORMYL, recs, 11))
    write_real_orbitals(os.path.join(d, "open_sp.mob"), pos, orthonormal_orbitals(FORMYL, recs, 23))

    # ---- malformed variants
    b = copy_job(root, "open", "bad_trunc_mos")
    data = open(b + ".mos", "rb").read()
    open(b + ".mos", "wb").write(data[:len(data) // 2])
    data = open(b + ".nos", "rb").read()
    open(b + ".nos", "wb").write(data[:len(data) - 8 * 69 - 8])  # no eigenvalue record
    b = copy_job(root, "open", "bad_reclen")
    data = bytearray(open(b + ".mos", "rb").read())
    data[0:4] = struct.pack("<i", 12)          # header record length word
    open(b + ".mos", "wb").write(bytes(data))
    data = bytearray(open(b + ".mob", "rb").read())
    data[16:20] = struct.pack("<i", 8 * 69 * 68)  # coefficient record length word
    open(b + ".mob", "wb").write(bytes(data))
    # labels that match no basis record: the hydrogen record is named "hh"
    b = copy_job(root, "opt", "bad_nolabel")
    txt = open(b + ".basis").read().replace("for h\n", "for hh\n")
    open(b + ".basis", "w").write(txt)
    # a basis whose $nbasis disagrees with its shells
    b = copy_job(root, "opt", "bad_nbasis")
    txt = open(b + ".basis").read()
    n = int(txt.split()[1])
    open(b + ".basis", "w").write(txt.replace("$nbasis %d" % n, "$nbasis %d" % (n + 1), 1))
    copy_job(root, "opt", "bad_nobasis", skip=("basis",))
    copy_job(root, "opt", "bad_nolog", skip=("log",))
    copy_job(root, "opt", "bad_nocoord", skip=("coord",))
    copy_job(root, "freq", "bad_nocontrol", skip=("control",))
    b = copy_job(root, "freq", "bad_trunc_out")
    txt = open(b + ".out").read()
    cut = txt.index(" Raman Intens:", txt.index(" Symmetry:", txt.index(" Symmetry:") + 1))
    open(b + ".out", "w").write(txt[:cut])
    b = copy_job(root, "nmr", "bad_trunc_nmr")
    txt = open(b + ".out").read()
    open(b + ".out", "w").write(txt[:txt.rindex("Isotropic Average")])
    b = copy_job(root, "opt", "bad_trunc_opt")
    txt = open(b + ".out").read()
    open(b + ".out", "w").write(txt[:txt.index("Energy is", txt.index("Cycle:   3"))])
    # .coord C H H against .out C H O
    b = copy_job(root, "opt", "bad_mismatch")
    txt = open(b + ".coord").read().replace("o    ", "h    ", 1)
    open(b + ".coord", "w").write(txt)
    # .coord present, .out without any geometry
    b = copy_job(root, "opt", "bad_nogeom")
    open(b + ".out", "w").write(" Total Energy =  -1.5\n")
    # nothing to read at all
    d = os.path.join(root, "bad_empty")
    os.makedirs(d, exist_ok=True)
    open(os.path.join(d, "bad_empty.out"), "w").close()
    # two dummy atoms in both geometries; the second one's line in the
    # coordinate file is short, and still counts as an atom
    b = copy_job(root, "opt", "bad_dummy")
    txt = open(b + ".coord").read().replace("$end", "x    0.0 0.0 5.0 0.0 0.0\nx 1.0\n$end")
    open(b + ".coord", "w").write(txt)
    txt = open(b + ".out").read()
    txt = txt.replace(" Point Group:", "    5   x      0.000000000    0.000000000    2.645885300\n"
                      "    6   x      0.529177060    0.000000000    0.000000000\n"
                      " Point Group:")
    open(b + ".out", "w").write(txt)
    txt = open(b + ".control").read().replace("$natoms 4", "$natoms 6")
    open(b + ".control", "w").write(txt)

    write_readme(root, "Engine job directories for the logsift tests, written by\n"
                 "    python3 tools/logsift_jobs.py testdata/jobs\n"
                 "Each <job>/<job>.expected lists the values the generator put into the job.\n"
                 "The streams <job>.vlm of the complete jobs were written by logsift itself:\n"
                 "    sh tools/logsift_streams.sh [build directory]\n")


def big_job(root, natoms, ncycles):
    """A large job for the benchmark: chains of C and H, ~10 functions per atom."""
    atoms = []
    for i in range(natoms):
        el = "c" if i % 3 else "h"
        atoms.append(("%s%d" % (el, i + 1), 1.4 * i, 0.9 * (i % 2), 0.3 * (i % 5)))
    recs = [("c", SMALL_RECORDS["c"] + [shell("d", [(0.8, [1.0])])]),
            ("h", SMALL_RECORDS["h"] + [shell("p", [(0.7, [1.0])]), shell("d", [(0.6, [1.0])])])]
    modes = make_modes(natoms, min(3 * natoms - 6, 60), True, True, 5)
    synthetic_job(root, "big", atoms, natoms, natoms - 2, 3, records=recs, energy=-1234.5,
                  ncycles=ncycles, vib={"labels": [symbol_of(a[0]).upper() for a in atoms],
                                        "raman_int": True, "vcd": True, "modes": modes},
                  orbital_files=("mos", "mob"))
    return os.path.join(root, "big", "big")


if __name__ == "__main__":
    if len(sys.argv) >= 2 and sys.argv[1] == "--big":
        print(big_job(sys.argv[2], int(sys.argv[3]), int(sys.argv[4])))
    else:
        generate(sys.argv[1] if len(sys.argv) > 1 else os.path.join(REPO, "testdata", "jobs"))
