#!/usr/bin/python3
"""The README's "A first session" on the installed suite, as a new user
meets it:

  first_session.py --map MODULE --driver PROGRAM --module MODULE... [--without WHAT] BUILD

installs BUILD into a new tree in /tmp (removed after) and makes a new
account (removed after) whose login shells see that tree as a machine sees
its installed suite: in a mount namespace of their own the tree is
/usr/local and the installed profile file is the vel.sh of /etc/profile.d;
nothing else of the account's environment is set (env -i), so PATH,
VEL_ROOT and the paths of the tree come from the system's login profile and
that file alone. Each program starts in such a login shell, on the display
of this process; what it writes on standard output and standard error is
kept and checked for warnings.

Steps 1 to 3 run the installed `velmol --view` on the installed example
(the path of the README) and click where a user clicks: the test asks the
program where its widgets lie (MODULE, widget_map.cpp, loaded through
GTK_MODULES; it only looks) and presses the mouse there with xdotool. Each
check reads the screen: the example's atoms at the pixels the viewer's
camera puts them (projected here from the job's output), the HOMO's
positive and negative lobes on the sides its coefficients in the job's
orbital file give them, the potential red at the hydrogens.

Steps 4 to 6 are PROGRAM (first_session.cpp) run by the account in such a
login shell: the builder window, Calculation/New with the installed
quickdeck (Hartree-Fock with the installed 6-31gd), the installed serial
engine, velsubmit with the real Grid Engine, Visualize Output in the
installed viewer. The programs it starts load the GTK modules (MODULE...)
that press their buttons. The Grid Engine must be up (CTest's gridengine
fixture).

--without profile|basis|example takes that part out of the installed tree
before the session (the test must then fail). Prints one line per step
("ok  <step>" or "FAIL <step>") and ends with "N passed, N failed"; exit
status 1 when a step failed. Needs root (to make the account and the
namespace); without it the test is skipped (status 77)."""
import argparse
import math
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
# A loaded machine can take minutes per window step under software GL; the
# queue job waits for the scheduler. Only safety limits.
LIMIT = 1500
STEP = 600
SKIPPED = 77  # CTest's SKIP_RETURN_CODE for this test
BOHR = 1.88972666351  # bohr per Angstrom
# What a start that lacks a variable or a file says, and the toolkit's and
# the programs' warnings.
WARNING = re.compile(r"(?i)warning|environmental variable|trying default|critical")

results = []


def check(name, ok, detail=""):
    results.append(ok)
    print("%s %s%s" % ("ok  " if ok else "FAIL", name, "" if ok or not detail else ": " + str(detail)[-3000:]))
    sys.stdout.flush()
    return ok


def wait(what, limit=STEP, every=0.5, stop=None):
    """what() until it gives something true, at most limit seconds or until
    stop() is true."""
    end = time.time() + limit
    while True:
        got = what()
        if got or time.time() > end or (stop and stop()):
            return got
        time.sleep(every)


class Account:
    """A new ordinary account whose login shells see the installed tree as the
    machine's own (see the module's text)."""

    def __init__(self, work, tree, profile_dir, keep):
        self.name = "vfs%d" % os.getpid()
        self.home = os.path.join(work, "home")
        subprocess.run(["useradd", "-M", "-d", self.home, "-s", "/bin/bash", self.name], check=True)
        os.makedirs(self.home)
        self.tree, self.profile_dir, self.keep = tree, profile_dir, keep
        self.logs = os.path.join(work, "logs")
        os.makedirs(self.logs)
        self.started = []

    def env(self, extra):
        return ["HOME=" + self.home, "USER=" + self.name, "LOGNAME=" + self.name, "LANG=C.UTF-8"] + \
            self.keep + extra

    def argv(self, command, extra=()):
        # the tree as /usr/local and the profile files with the installed one
        # as /etc/profile.d, for this shell and what it starts
        inside = ("mount --bind \"$0\" /usr/local && mount --bind \"$1\" /etc/profile.d && "
                  "exec runuser -u \"$2\" -- \"${@:3}\"")
        return ["unshare", "-m", "--propagation", "private", "bash", "-c", inside, self.tree, self.profile_dir,
                self.name, "env", "-i"] + self.env(list(extra)) + \
            ["bash", "-l", "-c", "cd \"$HOME\" && " + command]

    def start(self, name, command, extra=()):
        """A program (command: "exec program ...") started from a new login
        shell; its output to logs/name, line by line as a terminal would
        show it (stdbuf), so that what it said is there when it is ended."""
        out = open(os.path.join(self.logs, name), "w")
        command = command.replace("exec ", "exec stdbuf -oL -eL ", 1)
        p = subprocess.Popen(self.argv(command, extra), stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                             start_new_session=True)
        self.started.append((name, p))
        return p

    def run(self, command):
        p = subprocess.run(self.argv(command), capture_output=True, text=True, errors="replace", timeout=STEP)
        return p.returncode, p.stdout, p.stderr

    def log(self, name):
        try:
            return open(os.path.join(self.logs, name), errors="replace").read()
        except OSError:
            return ""

    @staticmethod
    def end(p):
        if p.poll() is None:
            try:
                os.killpg(p.pid, signal.SIGTERM)
            except OSError:
                pass
            try:
                p.wait(timeout=30)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()

    def remove(self):
        for _, p in self.started:
            self.end(p)
        uid = int(subprocess.run(["id", "-u", self.name], capture_output=True, text=True).stdout or -1)
        if uid > 0:
            # what the account left running (a daemon of its PVM, a viewer)
            for pid in os.listdir("/proc"):
                try:
                    if pid.isdigit() and os.stat("/proc/" + pid).st_uid == uid:
                        os.kill(int(pid), signal.SIGKILL)
                except OSError:
                    pass
            for f in ("/tmp/pvmd.%d" % uid, "/tmp/pvml.%d" % uid):
                if os.path.exists(f):
                    os.unlink(f)
        subprocess.run(["userdel", self.name], capture_output=True)


class Screen:
    """The windows of the programs that load the widget map, and the mouse."""

    def __init__(self, base):
        self.base, self.serial = base, 0

    def widgets(self, limit=STEP):
        """The widgets of every answering program: dicts of type, text, x, y,
        w, h, title, active, tip, pid."""
        self.serial += 1
        with open(self.base + ".ask.tmp", "w") as f:
            f.write("%d\n" % self.serial)
        os.chmod(self.base + ".ask.tmp", 0o644)
        os.rename(self.base + ".ask.tmp", self.base + ".ask")
        d, prefix = os.path.dirname(self.base), os.path.basename(self.base) + "."

        def answers():
            got = []
            for f in os.listdir(d):
                if not f.startswith(prefix) or not f[len(prefix):].isdigit():
                    continue
                try:
                    lines = open(os.path.join(d, f), errors="replace").read().splitlines()
                except OSError:
                    continue
                if lines[:1] != ["serial %d" % self.serial]:
                    continue
                for line in lines[1:]:
                    w = line.split("\t")
                    if len(w) == 9:
                        got.append(dict(type=w[0], text=w[1], x=int(w[2]), y=int(w[3]), w=int(w[4]),
                                        h=int(w[5]), title=w[6], active=w[7] == "1", tip=w[8], pid=f[len(prefix):]))
            return got
        return wait(answers, limit, 0.2) or []

    def find(self, limit=STEP, **want):
        """The first shown widget with the given fields (a field's value may
        be a compiled pattern), waiting for it to be shown."""
        def one():
            for w in self.widgets(limit=30):
                if all(v.search(w[k]) if hasattr(v, "search") else w[k] == v for k, v in want.items()) \
                        and w["w"] > 0 and w["h"] > 0:
                    return w
            return None
        return wait(one, limit, 0.5)

    @staticmethod
    def click_at(x, y, button=1):
        subprocess.run(["xdotool", "mousemove", "--sync", str(int(x)), str(int(y))], check=True)
        time.sleep(0.1)
        subprocess.run(["xdotool", "click", str(button)], check=True)

    def click(self, w):
        self.click_at(w["x"] + w["w"] / 2, w["y"] + w["h"] / 2)

    def press(self, step, **want):
        """Clicks the widget find(**want) gives, as the check of step."""
        w = self.find(**want)
        if check(step, w is not None, want):
            self.click(w)
        return w

    @staticmethod
    def grab(area):
        """The area's pixels as the screen shows them: (width, height, rgb bytes)."""
        from PIL import ImageGrab
        img = ImageGrab.grab(bbox=(area["x"], area["y"], area["x"] + area["w"], area["y"] + area["h"]),
                             xdisplay=os.environ["DISPLAY"]).convert("RGB")
        return img.size[0], img.size[1], img.tobytes(), img


def pixel(shot, x, y):
    w, h, data, _ = shot
    x, y = int(round(x)), int(round(y))
    if not (0 <= x < w and 0 <= y < h):
        return (0, 0, 0)
    i = 3 * (y * w + x)
    return tuple(data[i:i + 3])


def around(shot, x, y, like, r=2):
    """Whether most pixels within r of (x, y) are like."""
    pts = [pixel(shot, x + dx, y + dy) for dx in range(-r, r + 1) for dy in range(-r, r + 1)]
    return sum(1 for p in pts if like(*p)) * 2 > len(pts)


def red(r, g, b):
    return r > 90 and r > 2 * g and r > 2 * b


def blue(r, g, b):
    return b > 90 and b > 2 * r and b > 1.5 * g


def white(r, g, b):
    return min(r, g, b) > 110 and max(r, g, b) - min(r, g, b) < 40


def dark(r, g, b):
    return max(r, g, b) < 40


# ------------------------------------------------------------ the job's files

def output_atoms(path):
    """The last geometry block of an engine output: [(symbol, x, y, z)] in bohr."""
    atoms, block = [], None
    for line in open(path, errors="replace"):
        w = line.split()
        if line.strip().startswith("ATOM") and "X" in w:
            block = []
            continue
        if block is not None:
            if len(w) == 5 and w[0].isdigit():
                block.append((w[1].lower(), float(w[2]) * BOHR, float(w[3]) * BOHR, float(w[4]) * BOHR))
                continue
            if block:
                atoms = block
            block = None
    return atoms


def homo_coefficients(job):
    """The HOMO's coefficients in the job's orbital file (Fortran records:
    the orbital and set counts, the coefficients orbital by orbital, the
    energies), the HOMO being orbital $nalpha of the control file."""
    nalpha = int(re.search(r"\$nalpha\s+(\d+)", open(job + ".control").read()).group(1))
    data = open(job + ".mos", "rb").read()
    records, k = [], 0
    while k + 4 <= len(data):
        n = struct.unpack_from("<i", data, k)[0]
        records.append(data[k + 4:k + 4 + n])
        k += n + 8
    counts = struct.unpack("<ii" if len(records[0]) == 8 else "<qq", records[0])
    nmo = counts[0]
    coef = struct.unpack("<%dd" % (len(records[1]) // 8), records[1])
    nbasis = len(coef) // nmo
    return coef[(nalpha - 1) * nbasis:nalpha * nbasis]


def project(p, area, dist):
    """The viewer's first view of a world point (bohr): the camera at dist on
    the z axis, no rotation, a 45 degree field of view over the area."""
    W, H = area["w"], area["h"]
    f = 1.0 / math.tan(math.radians(22.5))
    ez = p[3] - dist
    return (W / 2 * (1 + f / (W / H) * p[1] / -ez), H / 2 * (1 - f * p[2] / -ez))


def first_distance(atoms):
    """The camera distance the viewer zooms out to: the larger half extent in
    x and y of the molecule, over the tangent of the half angle (22 degrees,
    as the viewer rounds it), plus 5, and at least 25."""
    e = max(max(abs(a[1]), abs(a[2])) for a in atoms)
    return max(25.0, e / math.tan(math.radians(22)) + 5)


# ------------------------------------------------------------ steps 1 to 3

def viewer_steps(acct, screen, extra):
    job = os.path.join(acct.tree, "share", "VEL", "examples", "example")
    # the README's command, from the user's home
    p = acct.start("velmol-view", "exec velmol --view \"$VEL_ROOT/examples/example.out\"", extra)

    def ended():
        # the viewer gone, or waiting in the box of a file it could not read
        return p.poll() is not None or "Cannot read molecule file" in acct.log("velmol-view")
    def gl_area(limit=STEP):
        # the main view: the larger drawing area of the viewer's window (the
        # potential's legend below it takes some of its height)
        def largest():
            areas = [w for w in screen.widgets(limit=30) if w["type"] == "GtkDrawingArea" and
                     w["title"].startswith("VELMol") and w["w"] > 0 and w["h"] > 0]
            return max(areas, key=lambda w: w["w"] * w["h"]) if areas else None
        return wait(largest, limit, 0.5, ended)

    def view(test):
        """A grab of the main view that passes test(shot, positions), or the last one."""
        last = [None, None]

        def once():
            area = gl_area(30)
            if not area:
                return None
            pos = [project(a, area, dist) for a in atoms]
            last[:] = [screen.grab(area), pos]
            return last if test(*last) else None
        return wait(once, STEP, 1.0, ended) or last

    area = gl_area()
    if not check("1 velmol --view opens the installed example", area is not None and not ended(),
                 acct.log("velmol-view")):
        return
    atoms = output_atoms(job + ".out")
    check("1 the example's output holds water", [a[0] for a in atoms] == ["o", "h", "h"], atoms)
    if len(atoms) != 3:
        return
    dist = first_distance(atoms)
    shot, pos = view(lambda s, p: around(s, *p[0], red))
    ox, oy = pos[0]
    # the oxygen red, the hydrogens white, nothing drawn beside the molecule
    check("1 the oxygen red where the output puts it", around(shot, ox, oy, red), "%s %s" % (pos, pixel(shot, ox, oy)))
    check("1 the hydrogens white where the output puts them",
          all(around(shot, x, y, white) for x, y in pos[1:]), [pixel(shot, x, y) for x, y in pos[1:]])
    side = abs(project((None, 3.0, 0, 0), gl_area(30), dist)[0] - gl_area(30)["w"] / 2)
    check("1 the view is empty beside the molecule",
          around(shot, ox + side, oy, dark) and around(shot, ox - side, oy, dark),
          (pixel(shot, ox + side, oy), pixel(shot, ox - side, oy)))

    # 2: Window/Orbitals, the HOMO's row
    if not (screen.press("2 the viewer's Window menu", type="GtkMenuItem", text="Window", title=area["title"]) and
            screen.press("2 Window/Orbitals", type="GtkCheckMenuItem", text="Orbitals")):
        return
    homo = " %d H" % int(re.search(r"\$nalpha\s+(\d+)", open(job + ".control").read()).group(1))
    if not screen.press("2 the orbital list marks the HOMO H",
                        type="row", text=re.compile("^" + re.escape(homo) + r"\s*$")):
        return
    c = homo_coefficients(job)
    big = max(c, key=abs)
    # water's HOMO is oxygen's out-of-plane p orbital: the molecule lies in
    # the y-z plane, so its lobes lie left and right of the oxygen, the
    # positive (red) one on the side of +x when the largest coefficient (of
    # that p function) is positive
    sign = 1 if big > 0 else -1

    def lobes(s, p):
        lobe = p[0][0] - project((None, -1.2 * sign, 0, atoms[0][3]), gl_area(30), dist)[0]
        return around(s, p[0][0] + lobe, p[0][1], red, 3) and around(s, p[0][0] - lobe, p[0][1], blue, 3)
    shot, pos = view(lobes)
    ox, oy = pos[0]
    lobe = ox - project((None, -1.2 * sign, 0, atoms[0][3]), gl_area(30), dist)[0]
    plus, minus = ox + lobe, ox - lobe
    check("2 the HOMO's positive lobe on the %s of the oxygen" % ("right" if big > 0 else "left"),
          around(shot, plus, oy, red, 3), pixel(shot, plus, oy))
    check("2 its negative lobe on the other side", around(shot, minus, oy, blue, 3), pixel(shot, minus, oy))

    # 3: "Elect. D." and "Display Potential"
    if not screen.press("3 the orbital list has Elect. D.", type="row", text="Elect. D."):
        return
    # sensitive once the density is chosen: clicked until it shows ticked
    def ticked():
        w = screen.find(type="GtkCheckButton", text="Display Potential", limit=30)
        if w and not w["active"]:
            screen.click(w)
            time.sleep(2)
            w = screen.find(type="GtkCheckButton", text="Display Potential", limit=30)
        return w if w and w["active"] else None
    ticked = wait(ticked, STEP, 1)
    check("3 Display Potential ticked", ticked is not None)
    # velpoint's potential on the density surface: red in front of the
    # hydrogens, the low end of the ramp (not red) in front of the oxygen
    shot, pos = view(lambda s, p: all(around(s, x, y, red) for x, y in p[1:]))
    ox, oy = pos[0]
    check("3 the potential red at the hydrogens", all(around(shot, x, y, red) for x, y in pos[1:]),
          [pixel(shot, x, y) for x, y in pos[1:]])
    check("3 and not red at the oxygen", not around(shot, ox, oy, red), pixel(shot, ox, oy))
    rc, out, err = acct.run("ls \"$HOME\"/.velmol/grids")
    check("3 velpoint's potential grid in the user's grids", "-ep" in out, out + err)
    acct.end(p)


# ------------------------------------------------------------ steps 4 to 6

def builder_steps(acct, a, extra):
    """first_session.cpp as the user; returns its cases' results."""
    bin_dir = os.path.join(os.path.dirname(acct.home), "bin")
    driver = os.path.join(bin_dir, os.path.basename(a.driver))
    p = acct.start("driver", "exec '%s' --gtest_color=no" % driver, extra)
    try:
        p.wait(timeout=LIMIT)
    except subprocess.TimeoutExpired:
        acct.end(p)
        check("the driver ended within %d s" % LIMIT, False)
    out = acct.log("driver")
    sys.stdout.write(out)
    passed = re.findall(r"^\[       OK \] first_session\.(\w+)", out, re.M)
    failed = re.findall(r"^\[  FAILED  \] first_session\.(\w+) \(", out, re.M)
    for step in passed:
        check(step, True)
    for step in failed:
        check(step, False)
    if p.returncode != 0 and not failed:
        check("the driver ended with status 0", False, p.returncode)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--map", required=True)
    ap.add_argument("--driver", required=True)
    ap.add_argument("--module", action="append", default=[])
    ap.add_argument("--without", choices=["profile", "basis", "example"])
    ap.add_argument("build")
    a = ap.parse_args()
    # a test ended by CTest's timeout still removes the account and the tree
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    if os.geteuid() != 0:
        print("first session: skipped, it needs root to make the account and its namespace")
        return SKIPPED
    if not os.environ.get("DISPLAY"):
        print("FAIL first session: DISPLAY is not set")
        return 1
    # a short name: the converter table holds commands of 79 characters
    work = tempfile.mkdtemp(prefix="vfs-", dir="/tmp")
    acct = None
    try:
        os.chmod(work, 0o755)
        tree = os.path.join(work, "t")
        dest = os.path.join(work, "d")
        p = subprocess.run(["cmake", "--install", os.path.realpath(a.build), "--prefix", tree],
                           env=dict(os.environ, DESTDIR=dest), capture_output=True, text=True)
        if not check("cmake --install", p.returncode == 0, p.stdout[-1500:] + p.stderr[-1500:]):
            return finish()
        os.rename(dest + tree, tree)
        # the system's login profile files, with the installed one as vel.sh
        profile_dir = os.path.join(work, "profile.d")
        os.makedirs(profile_dir)
        for f in os.listdir("/etc/profile.d"):
            if f != "vel.sh":
                shutil.copy(os.path.join("/etc/profile.d", f), profile_dir)
        shutil.copy(os.path.join(dest, "etc", "profile.d", "vel.sh"), profile_dir)
        root = os.path.join(tree, "share", "VEL")
        if a.without == "profile":
            os.unlink(os.path.join(profile_dir, "vel.sh"))
        elif a.without == "basis":
            for f in os.listdir(os.path.join(root, "BASDIR")):
                os.unlink(os.path.join(root, "BASDIR", f))
        elif a.without == "example":
            shutil.rmtree(os.path.join(root, "examples"))

        # what the test gives the programs: its modules, where they report
        bin_dir = os.path.join(work, "bin")
        os.makedirs(bin_dir)
        shutil.copy(a.driver, bin_dir)
        widget_map = shutil.copy(a.map, bin_dir)
        modules = [shutil.copy(m, bin_dir) for m in a.module]
        session = os.path.join(work, "session")
        os.makedirs(session)
        subprocess.run(["chmod", "-R", "a+rX", work], check=True)
        keep = ["DISPLAY=" + os.environ["DISPLAY"], "LIBGL_ALWAYS_SOFTWARE=1", "NO_AT_BRIDGE=1"]
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "GTEST_FILTER"):
            if os.environ.get(name):
                keep.append("%s=%s" % (name, os.environ[name]))
        acct = Account(work, tree, profile_dir, keep)
        xauth = os.environ.get("XAUTHORITY")
        if xauth and os.path.exists(xauth):
            shutil.copy(xauth, os.path.join(acct.home, ".Xauthority"))
            keep.append("XAUTHORITY=" + os.path.join(acct.home, ".Xauthority"))
        os.makedirs(os.path.join(acct.home, "session", "jobs"))
        subprocess.run(["chown", "-R", acct.name, acct.home], check=True)
        os.chown(session, int(subprocess.run(["id", "-u", acct.name], capture_output=True, text=True).stdout), -1)

        rc, out, err = acct.run("echo \"$VEL_ROOT\"; command -v velmol")
        check("the account's login shell has the installed tree",
              out.split() == [root, "/usr/local/bin/velmol"], out + err)
        screen = Screen(os.path.join(session, "map"))
        view = ["GTK_MODULES=" + widget_map, "FS_MAP=" + screen.base]
        viewer_steps(acct, screen, view)
        builder_steps(acct, a, ["FS_WORK=" + os.path.join(acct.home, "session"),
                                "FS_MODULES=" + ":".join(modules + [widget_map]), "FS_MAP=" + screen.base,
                                "QD_PROBE_BASIS=6-31gd"])
        for name, p in acct.started:
            acct.end(p)
            text = acct.log(name)
            said = [l for l in text.splitlines() if WARNING.search(l) and not l.startswith(("[", "ok ", "FAIL"))]
            check("no warning at the start of %s" % name, not said, "\n".join(said[:20]))
        return finish()
    finally:
        if acct:
            acct.remove()
        shutil.rmtree(work, ignore_errors=True)


def finish():
    failed = results.count(False)
    print("%d passed, %d failed" % (len(results) - failed, failed))
    return 1 if failed or not results else 0


if __name__ == "__main__":
    sys.exit(main())
