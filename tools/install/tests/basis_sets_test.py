#!/usr/bin/python3
"""The basis sets the install writes into BASDIR (tools/install/basis_sets.py):
from psi4-data's files, the published exponents of well-known sets; from
small made-up sources, what a malformed source and a user's own file get.

  basis_sets_test.py [PSI4_BASIS_DIR]    (default /usr/share/psi4/basis)

Prints one line per check and "N passed, N failed"; exit status 1 when one
failed."""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.realpath(__file__))
SCRIPT = os.path.join(HERE, "..", "basis_sets.py")
NAMES = ["sto-3g", "3-21g", "6-31g", "6-31gd", "6-31gdp", "6-311gdp", "cc-pvdz", "cc-pvtz", "aug-cc-pvdz",
         "def2-svp", "def2-tzvp"]
SOURCES = ["sto-3g", "3-21g", "6-31g", "6-31gs", "6-31gss", "6-311gss", "cc-pvdz", "cc-pvtz", "aug-cc-pvdz",
           "def2-svp", "def2-tzvp"]
results = []


def check(name, ok, detail=""):
    results.append(ok)
    print("%s %s%s" % ("ok  " if ok else "FAIL", name, "" if ok or not detail else ": " + detail))


def run(source, to):
    return subprocess.run([sys.executable, SCRIPT, "--from", source, "--to", to, "--origin", "test"],
                          capture_output=True, text=True)


def shells(text):
    """element -> [(L, [(exponent, coefficients...)])] of a .bas text."""
    out, element, rows = {}, None, [l.split() for l in text.splitlines() if l.strip() and l[0] != "!"]
    k = 0
    while k < len(rows):
        w = rows[k]
        if w == ["****"] or len(w) == 1:
            element = None
        elif len(w) == 2 and w[1] == "0":
            element = w[0]
            out.setdefault(element, [])
        elif element and len(w) == 3 and w[0].isalpha():
            n = int(w[1])
            prims = [tuple(float(x.replace("D", "E")) for x in r) for r in rows[k + 1:k + 1 + n]]
            out[element].append((w[0].upper(), prims))
            k += n
        k += 1
    return out


def exponents(sets, element, kind):
    return sorted(p[0] for L, prims in sets.get(element, []) if L == kind for p in prims)


def near(a, b):
    return len(a) == len(b) and all(abs(x - y) <= 1e-6 * max(1, abs(y)) for x, y in zip(a, b))


def from_the_package(psi4):
    d = tempfile.mkdtemp()
    try:
        p = run(psi4, d)
        check("every set written from psi4-data", p.returncode == 0 and
              sorted(os.listdir(d)) == sorted(n + ".bas" for n in NAMES), p.stderr + " ".join(os.listdir(d)))
        texts = {}
        for n in NAMES:
            try:
                texts[n] = open(os.path.join(d, n + ".bas")).read()
            except OSError:
                texts[n] = ""
        for n in NAMES:
            s = shells(texts[n])
            check("%s has H, C, N and O" % n, all(e in s and s[e] for e in ("H", "C", "N", "O")), n)
            check("%s names its set and source" % n, texts[n].startswith("! %s: " % n) and "(test)" in
                  texts[n].splitlines()[1])
        # Published exponents (Hehre, Ditchfield and Pople 1972; Hariharan and
        # Pople 1973; Dunning 1989): hydrogen's 6-31G s shells, the d shell of
        # carbon in 6-31G*, the p shell of hydrogen in 6-31G**, and hydrogen's
        # p shell and the spherical functions of cc-pVDZ.
        h631 = [0.1612778, 0.6401217, 2.8253937, 18.731137]
        s = shells(texts["6-31gd"])
        check("6-31gd: hydrogen's s exponents", near(exponents(s, "H", "S"), h631), str(exponents(s, "H", "S")))
        check("6-31gd: carbon's d exponent 0.8", near(exponents(s, "C", "D"), [0.8]), str(exponents(s, "C", "D")))
        check("6-31gd: no p shell on hydrogen", exponents(s, "H", "P") == [])
        s = shells(texts["6-31gdp"])
        check("6-31gdp: hydrogen's p exponent 1.1", near(exponents(s, "H", "P"), [1.1]), str(exponents(s, "H", "P")))
        s = shells(texts["cc-pvdz"])
        check("cc-pvdz: hydrogen's p exponent 0.727", near(exponents(s, "H", "P"), [0.727]),
              str(exponents(s, "H", "P")))
        kinds = [l for l in texts["cc-pvdz"].splitlines() if l and l[0] != "!"][:1]
        check("cc-pvdz: spherical functions", kinds == ["spherical"], str(kinds))
        check("6-31gd: cartesian functions",
              [l for l in texts["6-31gd"].splitlines() if l and l[0] != "!"][:1] == ["cartesian"])
    finally:
        shutil.rmtree(d)


GOOD = "spherical\n\n! made up\n****\nH     0\nS   2   1.00\n  3.0  0.5\n  0.5  0.6\n****\n"
# an ECP block as def2 sets carry them, after the basis blocks
ECP = ("RB     0\nRB-ECP     1     28\nd-ul potential\n  1\n2      3.8   -12.3\n"
       "s-ul potential\n  2\n2      5.0    89.5\n2      1.9    0.49\n")
BROKEN = {
    "a shell missing a row": "spherical\n****\nH     0\nS   3   1.00\n  3.0  0.5\n  0.5  0.6\n****\n",
    "no kind line": "****\nH     0\nS   1   1.00\n  3.0  0.5\n****\n",
    "a row that is no number": "cartesian\n****\nH     0\nS   1   1.00\n  3.0  x\n****\n",
    "an ECP part missing a term": GOOD + "RB     0\nRB-ECP     0     28\ns-ul potential\n  2\n2  5.0  89.5\n",
}


def from_made_up_sources():
    for what, text in BROKEN.items():
        src, d = tempfile.mkdtemp(), tempfile.mkdtemp()
        try:
            for i, n in enumerate(SOURCES):
                with open(os.path.join(src, n + ".gbs"), "w") as f:
                    f.write(text if i == 3 else (GOOD + ECP if i == 9 else GOOD))
            with open(os.path.join(d, "mine.bas"), "w") as f:
                f.write("a user's own set\n")
            with open(os.path.join(d, "6-31gd.bas"), "w") as f:
                f.write("the set before\n")
            p = run(src, d)
            check("%s: refused with status 1 and its name" % what,
                  p.returncode == 1 and "6-31gd not written" in p.stderr, p.stderr)
            check("%s: the set before stays" % what,
                  open(os.path.join(d, "6-31gd.bas")).read() == "the set before\n")
            check("%s: the other sets written, the ECP kept" % what,
                  all(os.path.exists(os.path.join(d, n + ".bas")) for n in NAMES) and
                  "RB-ECP" in open(os.path.join(d, "def2-svp.bas")).read())
            check("%s: a user's own file stays" % what,
                  open(os.path.join(d, "mine.bas")).read() == "a user's own set\n")
            check("%s: no temporary left" % what, sorted(os.listdir(d)) == sorted(["mine.bas"] +
                                                                                 [n + ".bas" for n in NAMES]))
        finally:
            shutil.rmtree(src)
            shutil.rmtree(d)
    d = tempfile.mkdtemp()
    try:
        p = run(os.path.join(d, "nosuch"), os.path.join(d, "BASDIR"))
        check("no source directory: status 1, psi4-data named",
              p.returncode == 1 and "psi4-data" in p.stderr and not os.path.exists(os.path.join(d, "BASDIR")),
              p.stderr)
    finally:
        shutil.rmtree(d)


def main():
    psi4 = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/psi4/basis"
    from_the_package(psi4)
    from_made_up_sources()
    failed = results.count(False)
    print("%d passed, %d failed" % (len(results) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
