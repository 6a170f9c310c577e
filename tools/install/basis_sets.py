#!/usr/bin/python3
"""The basis sets installed with the engine: writes the common sets into the
installation tree's BASDIR as .bas files, from the Gaussian 94 files (.gbs)
of Debian's psi4-data.

  basis_sets.py --from /usr/share/psi4/basis --to <tree>/BASDIR [--origin TEXT]

A .bas file is the source's basis set in the Gaussian 94 format, under a
header of comment lines ("!") that names the set, the source file and its
origin (TEXT, by default the version of the installed psi4-data):

  ! <name>: <description>
  ! from <source file> (<origin>)
  spherical|cartesian            the kind of the d and higher functions
  ****
  <El>     0                     one block per element, ending in ****
  <L>   <n>   <scale>            a shell: L one of S P D F G H I or SP,
  <exponent> <coefficient>...    then n rows (SP: two coefficients)
  ****
  <El>     0                     then, for sets with core potentials, the
  <EL>-ECP <lmax> <core>         ECP blocks, each followed by lmax+1
  <comment>                      parts: a comment line, the number of
  <n>                            terms, and n rows of power, exponent
  <power> <exponent> <coeff>     and coefficient

A source that does not follow this layout is refused (nothing is written for
it, and the exit status is 1). Only the files of the sets listed below are
written, each to a temporary name and renamed, so the other files of BASDIR
(a user's own sets) stay as they are. The names are those the decks give
the engine; the catalogue of quickdeck lists them."""
import argparse
import os
import re
import subprocess
import sys
import tempfile

# name in BASDIR -> (psi4-data file, description)
SETS = [
    ("sto-3g", "sto-3g.gbs", "STO-3G"),
    ("3-21g", "3-21g.gbs", "3-21G"),
    ("6-31g", "6-31g.gbs", "6-31G"),
    ("6-31gd", "6-31gs.gbs", "6-31G* (6-31G(d))"),
    ("6-31gdp", "6-31gss.gbs", "6-31G** (6-31G(d,p))"),
    ("6-311gdp", "6-311gss.gbs", "6-311G** (6-311G(d,p))"),
    ("cc-pvdz", "cc-pvdz.gbs", "cc-pVDZ"),
    ("cc-pvtz", "cc-pvtz.gbs", "cc-pVTZ"),
    ("aug-cc-pvdz", "aug-cc-pvdz.gbs", "aug-cc-pVDZ"),
    ("def2-svp", "def2-svp.gbs", "def2-SVP"),
    ("def2-tzvp", "def2-tzvp.gbs", "def2-TZVP"),
]

SHELL = re.compile(r"^(S|P|D|F|G|H|I|SP)\s+(\d+)\s+(\S+)$", re.I)
ELEMENT = re.compile(r"^([A-Za-z]{1,3})\s+0$")
ECP = re.compile(r"^([A-Za-z]{1,3})-ECP\s+(\d+)\s+(\d+)$", re.I)


class BadSource(Exception):
    pass


def numbers(line, count, where):
    words = line.replace("D", "E").replace("d", "e").split()
    if len(words) != count:
        raise BadSource("%s: %d numbers expected: %s" % (where, count, line))
    try:
        return [float(w) for w in words]
    except ValueError:
        raise BadSource("%s: not a number: %s" % (where, line))


def check(lines, name):
    """Checks the Gaussian 94 layout of a source's lines (comments and blank
    lines taken out); returns the kind line and the elements with a basis."""
    body = [(i + 1, l.strip()) for i, l in enumerate(lines) if l.strip() and not l.lstrip().startswith("!")]
    if not body or body[0][1].lower() not in ("spherical", "cartesian"):
        raise BadSource("%s: the first line is neither spherical nor cartesian" % name)
    kind, rows, k = body[0][1].lower(), body[1:], 0
    elements = []
    if not rows or rows[0][1] != "****":
        raise BadSource("%s: no **** before the first element" % name)
    k = 1
    while k < len(rows):
        no, text = rows[k]
        where = "%s line %d" % (name, no)
        m = ELEMENT.match(text)
        if not m:
            raise BadSource("%s: an element line expected: %s" % (where, text))
        if k + 1 < len(rows) and ECP.match(rows[k + 1][1]):
            k = ecp_block(rows, k + 1, name)
            continue
        elements.append(m.group(1).capitalize())
        k += 1
        shells = 0
        while k < len(rows) and rows[k][1] != "****":
            no, text = rows[k]
            s = SHELL.match(text)
            if not s:
                raise BadSource("%s line %d: a shell line expected: %s" % (name, no, text))
            n = int(s.group(2))
            width = 3 if s.group(1).upper() == "SP" else 2
            if n < 1 or k + n >= len(rows):
                raise BadSource("%s line %d: the shell's %d rows are missing" % (name, no, n))
            for r in range(1, n + 1):
                numbers(rows[k + r][1], width, "%s line %d" % (name, rows[k + r][0]))
            k += n + 1
            shells += 1
        if k >= len(rows) or shells == 0:
            raise BadSource("%s: the block of %s has no shell or no closing ****" % (name, elements[-1]))
        k += 1
    if not elements:
        raise BadSource("%s: no element" % name)
    return kind, elements


def ecp_block(rows, k, name):
    """Checks one core potential starting at rows[k] (its -ECP line);
    returns the index after it."""
    lmax = int(ECP.match(rows[k][1]).group(2))
    k += 1
    for _ in range(lmax + 1):
        if k + 1 >= len(rows):
            raise BadSource("%s: a core potential ends early" % name)
        try:
            n = int(rows[k + 1][1])
        except ValueError:
            raise BadSource("%s line %d: a term count expected: %s" % (name, rows[k + 1][0], rows[k + 1][1]))
        if n < 1 or k + 1 + n >= len(rows):
            raise BadSource("%s line %d: the part's %d terms are missing" % (name, rows[k + 1][0], n))
        for r in range(n):
            numbers(rows[k + 2 + r][1], 3, "%s line %d" % (name, rows[k + 2 + r][0]))
        k += 2 + n
    return k


def package_version():
    try:
        return "psi4-data " + subprocess.run(["dpkg-query", "-W", "-f", "${Version}", "psi4-data"],
                                             capture_output=True, text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "psi4-data"


def bas_text(name, description, source, origin):
    with open(source, encoding="ascii", errors="strict") as f:
        lines = f.read().splitlines()
    check(lines, os.path.basename(source))
    head = ["! %s: %s" % (name, description), "! from %s (%s)" % (source, origin)]
    return "\n".join(head + [l.rstrip() for l in lines]).rstrip("\n") + "\n"


def write_atomic(path, text):
    fd, tmp = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".", dir=os.path.dirname(path))
    try:
        with os.fdopen(fd, "w") as f:
            f.write(text)
        os.chmod(tmp, 0o644)
        os.rename(tmp, path)
    except BaseException:
        os.unlink(tmp)
        raise


def main():
    ap = argparse.ArgumentParser(description="Writes the common basis sets into BASDIR from psi4-data's files.")
    ap.add_argument("--from", dest="source", required=True, help="psi4-data's basis directory")
    ap.add_argument("--to", dest="basdir", required=True, help="the installation tree's BASDIR")
    ap.add_argument("--origin", help="what the header names as the files' origin")
    a = ap.parse_args()
    if not os.path.isdir(a.source):
        print("basis sets: %s is not a directory; the basis sets come from Debian's psi4-data "
              "(apt-get install psi4-data)" % a.source, file=sys.stderr)
        return 1
    origin = a.origin or package_version()
    os.makedirs(a.basdir, exist_ok=True)
    failed = 0
    for name, gbs, description in SETS:
        try:
            text = bas_text(name, description, os.path.join(a.source, gbs), origin)
        except (OSError, UnicodeError, BadSource) as e:
            print("basis sets: %s not written: %s" % (name, e), file=sys.stderr)
            failed += 1
            continue
        path = os.path.join(a.basdir, name + ".bas")
        write_atomic(path, text)
        print("-- Installing: " + path)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
