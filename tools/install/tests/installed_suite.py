#!/usr/bin/python3
"""The installed suite as a new user meets it: every check runs in a login
shell started with an empty environment (`env -i HOME=... bash -l`), so that
PATH and VEL_ROOT come from the system's profile alone.

  installed_suite.py --system BUILD
      checks what `cmake --install` put under /usr/local and /etc/profile.d
  installed_suite.py --destdir DIR|tmp BUILD
      installs BUILD with DESTDIR=DIR (tmp: a new directory in /tmp, removed
      after) first, no root needed; the login shell
      then takes the tree from DIR: its .bash_profile does for DIR what the
      profile file does for the system's tree (VEL_ROOT, and VELMOL_CONF and
      VEL_BASDIR for the fixed paths of the default tree)

BUILD holds the probe of the configuration (bin/conf_probe). Window checks
need a display (DISPLAY is handed to the login shell). Prints one line per
check and ends with "N passed, N failed"; exit status 1 when one failed."""
import argparse
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
FIXTURES = os.path.join(SOURCE, "testdata", "install")
WATER = [("O", 0.0, 0.0, 0.1173), ("H", 0.0, 0.7572, -0.4692), ("H", 0.0, -0.7572, -0.4692)]
PROGRAMS = ["velmol", "velpoint", "logsift", "GEOMRELAX", "quickdeck", "velsubmit"]
FORMATS = ["xyz", "pdb", "mol", "sdf", "mol2", "cml", "inp"]
# A loaded machine can take minutes to start a program under software GL;
# nothing here waits for a time, only up to it.
LIMIT = 600
# what the programs say when the login shell left a variable out
WARNING = re.compile(r"environmental variable (is )?not set|Trying default")
# the common sets the install writes into BASDIR (tools/install/basis_sets.py)
BASIS_SETS = ["sto-3g", "3-21g", "6-31g", "6-31gd", "6-31gdp", "6-311gdp", "cc-pvdz", "cc-pvtz", "aug-cc-pvdz",
              "def2-svp", "def2-tzvp"]

results = []


def check(name, ok, detail=""):
    results.append(ok)
    print("%s %s%s" % ("ok  " if ok else "FAIL", name, ("" if ok or not detail else ": " + detail)))
    sys.stdout.flush()


class Shell:
    """Login shells of one user with a home of their own."""

    def __init__(self, home):
        self.home = home
        self.env = ["HOME=" + home, "USER=" + os.environ.get("USER", "root"), "LANG=C.UTF-8"]
        # the display, and the switches of a sanitizer build's programs
        for keep in ("DISPLAY", "XAUTHORITY", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if os.environ.get(keep):
                self.env.append("%s=%s" % (keep, os.environ[keep]))

    def argv(self, command):
        return ["env", "-i"] + self.env + ["bash", "-l", "-c", command]

    def run(self, command, stdin=None):
        try:
            p = subprocess.run(self.argv(command), cwd=self.home, capture_output=True, text=True,
                               timeout=LIMIT, stdin=subprocess.DEVNULL if stdin is None else None,
                               input=stdin, errors="replace")
            return p.returncode, p.stdout, p.stderr
        except subprocess.TimeoutExpired as e:
            return -1, e.stdout or "", "no end within %d s" % LIMIT

    def until_end(self, command, failures):
        """Runs a window program to its end; a failure text in its output
        (the program then waits in a message box) ends it early.
        (exit status or None, output)"""
        log = tempfile.TemporaryFile(mode="w+")
        p = subprocess.Popen(self.argv("exec " + command), cwd=self.home, stdout=log, stderr=log,
                             stdin=subprocess.DEVNULL, start_new_session=True)
        rc = None
        for _ in range(LIMIT * 4):
            rc = p.poll()
            log.seek(0)
            text = log.read()
            if rc is not None or any(f in text for f in failures):
                break
            time.sleep(0.25)
        self.end(p)
        log.seek(0)
        return rc, log.read()

    @staticmethod
    def end(p):
        if p.poll() is None:
            os.killpg(p.pid, signal.SIGTERM)
        try:
            p.wait(timeout=60)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()

    def window(self, command, title):
        """Starts a window program (exec: the shell becomes the program) and
        waits for its top-level named title; then ends it. (found, output)
        A program that could not even open the display runs once more, as
        tools/gui-run does for the window tests: on a loaded machine the
        server has been seen to refuse one connection among many."""
        found, text = self.window_once(command, title)
        if not found and re.search(r"(?i)(cannot|can't|unable to|failed to) open (the )?display", text):
            time.sleep(1)
            found, again = self.window_once(command, title)
            text += "(could not open the display; run once more)\n" + again
        return found, text

    def window_once(self, command, title):
        log = tempfile.TemporaryFile(mode="w+")
        p = subprocess.Popen(self.argv("exec " + command), cwd=self.home, stdout=log, stderr=log,
                             stdin=subprocess.DEVNULL, start_new_session=True)
        found = False
        try:
            # polled, not --sync: a program that ends without its window
            # ends the wait at once
            for _ in range(LIMIT * 4):
                q = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(p.pid),
                                    "--name", "^" + title + "$"], capture_output=True, text=True)
                found = q.returncode == 0 and q.stdout.strip() != ""
                if found or p.poll() is not None:
                    break
                time.sleep(0.25)
        finally:
            self.end(p)
        log.seek(0)
        return found, log.read()


def probe_files(out):
    """The probe's molecules: path -> [(symbol, x, y, z)]."""
    files, current = {}, None
    for line in out.splitlines():
        w = line.split()
        if w[:1] == ["file"]:
            current = files.setdefault(w[1], [])
        elif w[:1] == ["atom"] and current is not None:
            current.append((w[1], float(w[2]), float(w[3]), float(w[4])))
    return files


def same_water(atoms):
    return len(atoms) == 3 and all(
        a[0] == b[0] and all(abs(a[k] - b[k]) < 1.5e-3 for k in (1, 2, 3)) for a, b in zip(atoms, WATER))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--system", action="store_true")
    ap.add_argument("--destdir")
    ap.add_argument("build")
    a = ap.parse_args()
    if a.system == bool(a.destdir):
        ap.error("one of --system and --destdir")
    build = os.path.realpath(a.build)
    probe = os.path.join(build, "bin", "conf_probe")
    work = tempfile.mkdtemp(prefix="vel-installed-")
    cleanup = [work]
    home = os.path.join(work, "home")
    os.makedirs(home)
    for f in os.listdir(FIXTURES):
        shutil.copy(os.path.join(FIXTURES, f), home)
    prefix = "/usr/local"
    if a.destdir:
        # a short name: the converter table holds commands of 79 characters
        dest = tempfile.mkdtemp(prefix="vel-", dir="/tmp") if a.destdir == "tmp" else os.path.realpath(a.destdir)
        shutil.rmtree(dest, ignore_errors=True)
        if a.destdir == "tmp":
            cleanup.append(dest)
        env = dict(os.environ, DESTDIR=dest)
        p = subprocess.run(["cmake", "--install", build], env=env, capture_output=True, text=True)
        check("cmake --install with DESTDIR", p.returncode == 0, p.stderr[-2000:])
        if p.returncode != 0:
            return finish(*cleanup)
        root = dest + prefix + "/share/VEL"
        profile = open(os.path.join(dest, "etc/profile.d/vel.sh")).read()
        check("profile file names the tree", "VEL_ROOT='/usr/local/share/VEL'" in profile, profile)
        for name, value in (("VELMOL_CONF", "/VELMOL/data/velmol.conf"),
                            ("VELSUBMIT_CONF", "/VELMOL/data/velsubmit.conf"), ("VEL_BASDIR", "/BASDIR")):
            q = subprocess.run(["env", "-i", "sh", "-c", '. "$0"; echo "$%s"' % name,
                                os.path.join(dest, "etc/profile.d/vel.sh")], capture_output=True, text=True)
            check("profile file gives %s" % name, q.stdout.strip() == "/usr/local/share/VEL" + value,
                  q.stdout + q.stderr)
        vel_sh = os.path.join(dest, "etc/profile.d/vel.sh")
        for before, after in (("", "/usr/local/share/VEL"), ("VEL_ROOT=/elsewhere", "/elsewhere")):
            q = subprocess.run("env -i %s sh -c '. \"$0\"; echo \"$VEL_ROOT\"' '%s'" % (before, vel_sh),
                               shell=True, capture_output=True, text=True)
            check("profile file with %s" % (before or "no VEL_ROOT"), q.stdout.strip() == after, q.stdout + q.stderr)
        with open(os.path.join(home, ".bash_profile"), "w") as f:
            f.write("export VEL_ROOT='%s'\nexport VELMOL_CONF=\"$VEL_ROOT/VELMOL/data/velmol.conf\"\n"
                    "export VELSUBMIT_CONF=\"$VEL_ROOT/VELMOL/data/velsubmit.conf\"\n"
                    "export VEL_BASDIR=\"$VEL_ROOT/BASDIR\"\nPATH='%s/bin':\"$PATH\"\n" % (root, dest + prefix))
    else:
        root = prefix + "/share/VEL"
    sh = Shell(home)

    # the environment a login shell gets
    rc, out, err = sh.run('echo "$VEL_ROOT"')
    check("login shell has VEL_ROOT", out.strip() == root, "%r %s" % (out, err))
    for p in PROGRAMS:
        rc, out, err = sh.run("readlink -f \"$(command -v %s)\"" % p)
        check("%s on PATH" % p, out.strip() == root + "/VELMOL/bin/" + p, out + err)
    rc, out, err = sh.run("VEL_ROOT=/elsewhere bash -lc 'echo \"$VEL_ROOT\"'")
    if a.system:
        check("VEL_ROOT set before the login stays", out.strip() == "/elsewhere", out + err)

    # what the builder and the viewer find through the installed configuration
    files = [os.path.join(home, "water." + e) for e in FORMATS]
    rc, out, err = sh.run("'%s' %s" % (probe, " ".join("'%s'" % f for f in files)))
    lines = out.splitlines()
    check("configuration found", any(l == "conf " + root + "/VELMOL/data/velmol.conf" for l in lines)
          or (a.system and "conf /usr/local/share/VEL/VELMOL/data/velmol.conf" in lines), out + err)
    for l in lines:
        w = l.split(None, 2)
        if w[0] == "path":
            # a program, or the help file and the icon
            file = shlex.split(w[2])[0] if len(w) > 2 else ""
            mode = os.R_OK if w[1] in ("help", "icon") else os.X_OK
            check("configured %s is there" % w[1], os.path.isfile(file) and os.access(file, mode), l)
    check("22 hybrid buttons with their icons", "templates 22 icons 44" in lines, out)
    check("carbon's element blocks", "carbon ff 0 offered 0" not in lines and "carbon ff 1 offered 0" not in lines
          and any(l.startswith("carbon ff 1 offered") for l in lines), out)
    seg = [l for l in lines if l.startswith("carbon hybrid 17 segment atoms")]
    check("carbon's default hybrid gives a segment", bool(seg) and int(seg[0].split()[-1]) >= 2, out)
    pages = [l.split("\t") for l in lines if l.startswith("page\t")]
    library = [p for p in pages if p[1] != "USER LIB."]
    check("fragment pages, then USER LIB.", len(library) >= 2 and pages[-1][1] == "USER LIB." and
          all(int(p[2]) > 0 and int(p[4]) > 0 for p in library), out)
    got = probe_files(out)
    for f, e in zip(files, FORMATS):
        check("water.%s read through its converter" % e, same_water(got.get(f, [])), "%s %s" % (got.get(f), err))

    # the command-line programs
    # the installed example and basis sets
    rc, out, err = sh.run("logsift \"$VEL_ROOT\"/examples/example.out | tail -1")
    check("logsift writes the installed example's stream", out.strip() == "$end", out + err)
    sets = sorted(f[:-4] for f in os.listdir(os.path.join(root, "BASDIR")) if f.endswith(".bas"))
    check("basis sets in BASDIR", all(b in sets for b in BASIS_SETS), " ".join(sets))
    relax = os.path.join(SOURCE, "testdata", "geomrelax", "bench_50.in")
    rc, out, err = sh.run("GEOMRELAX < '%s' | grep -c '^!'" % relax)
    check("GEOMRELAX optimises", rc == 0 and int(out.strip() or 0) > 0, out + err)
    water = os.path.join(SOURCE, "testdata", "reference", "water", "water")
    rc, out, err = sh.run("cd \"$HOME\" && velpoint '%s' -xp 6 -yp 6 -zp 6 -path \"$HOME\" -den -end && "
                          "ls \"$HOME\"/*-den*.grid" % water)
    check("velpoint writes a grid", rc == 0 and ".grid" in out, out + err)
    if a.system:
        rc, out, err = sh.run("vel_pvm -np 1 nosuch")
        check("vel_pvm starts the parallel engine", "vel_pvm.x: cannot read nosuch.inp" in out, out + err)
    rc, out, err = sh.run("velmol --help")
    check("velmol --help", "--view" in out + err and "--build" in out + err, out + err)

    # the windows, started as a user would
    if not os.environ.get("DISPLAY"):
        check("a display for the window checks", False, "DISPLAY is not set")
        return finish(*cleanup)
    jpg = os.path.join(home, "water.jpg")
    rc, log = sh.until_end("env LIBGL_ALWAYS_SOFTWARE=1 VELMOL_CAPTURE='%s' velmol --view water.xyz" % jpg,
                           ["Cannot read molecule file", "Unable to"])
    check("velmol --view opens water.xyz", rc == 0 and "Image captured to file" in log and
          os.path.exists(jpg) and os.path.getsize(jpg) > 0, log)
    check("velmol --view starts without a warning", not WARNING.search(log), log)
    found, log = sh.window("env LIBGL_ALWAYS_SOFTWARE=1 velmol --build", "VELMol: untitled")
    check("velmol --build opens without a warning", found and not WARNING.search(log), log)
    found, log = sh.window("quickdeck -none water.inp", "Job Parameters")
    check("quickdeck opens on a deck without a warning", found and not WARNING.search(log), log)
    found, log = sh.window("velsubmit water.inp", "VEL Job Submission")
    check("velsubmit opens on a deck without a warning", found and not WARNING.search(log), log)
    rc, out, err = sh.run("unset VEL_ROOT; velsubmit water.inp")
    check("velsubmit without VEL_ROOT stops with its message",
          "VEL_ROOT environmental variable not set. Aborting." in out + err, out + err)
    return finish(*cleanup)


def finish(*dirs):
    for d in dirs:
        shutil.rmtree(d, ignore_errors=True)
    failed = results.count(False)
    print("%d passed, %d failed" % (len(results) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
