#!/usr/bin/python3
"""The README's "A first session" on the installed suite, as a new user
meets it:

  first_session.py --map MODULE --module MODULE... [--without WHAT] BUILD

installs BUILD into a new tree in /tmp (removed after) and makes a new
account (removed after) whose login shells see that tree as a machine sees
its installed suite: in a mount namespace of their own the tree is
/usr/local and the installed profile file is the vel.sh of /etc/profile.d;
nothing else of the account's environment is set (env -i), so PATH,
VEL_ROOT and the paths of the tree come from the system's login profile and
that file alone. Each program starts in such a login shell, on the display
of this process; what it writes on standard output and standard error is
kept and checked for warnings.

The installed `velmol --view` (on the installed example, the path of the
README) and `velmol --build` are clicked where a user clicks: the test asks
the programs where their widgets lie (MODULE, widget_map.cpp, loaded
through GTK_MODULES; it only looks) and presses the mouse there with
xdotool, and types the file name of Save As; quickdeck's form, which the
builder starts, gets Hartree-Fock and the installed 6-31gd from its combos'
lists. velsubmit's window is pressed by its probe (MODULE...): Submit Job
on the SGE tab. Every message box is read before it is pressed. Each check reads the screen, the files or the process table, not the
suite's code: the example's atoms at the pixels the viewer's camera puts
them (projected here from the job's output), the HOMO's positive and
negative lobes on the sides its coefficients in the job's orbital file give
them, the potential red at the hydrogens, the built methanol's bonds in the
saved file, the deck, the jobs' outputs, the queue job in qstat with an
engine process on each of its slots, and Visualize Output's view of the
job's atoms. The Grid Engine must be up (CTest's gridengine fixture).

--without profile|basis|example takes that part out of the installed tree
before the session (the test must then fail). --serial-only leaves out the
parallel job (for a machine without the Grid Engine). Prints one line per step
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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from basis_sets_test import exponents, near, shells  # noqa: E402  (the .bas reader of the basis sets' test)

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
        # a home as useradd -m makes it, from the system's skeleton
        subprocess.run(["useradd", "-M", "-d", self.home, "-s", "/bin/bash", self.name], check=True)
        shutil.copytree("/etc/skel", self.home, symlinks=True)
        self.tree, self.profile_dir, self.keep = tree, profile_dir, keep
        self.logs = os.path.join(work, "logs")
        os.makedirs(self.logs)
        self.started = []

    def env(self, extra):
        return ["HOME=" + self.home, "USER=" + self.name, "LOGNAME=" + self.name] + self.keep + extra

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
        # stdbuf preloads its library ahead of a sanitizer build's runtime,
        # which that runtime would otherwise refuse
        extra = list(extra)
        if os.environ.get("ASAN_OPTIONS"):
            extra.append("ASAN_OPTIONS=%s:verify_asan_link_order=0" % os.environ["ASAN_OPTIONS"])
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
        # every message box pressed: (title, icon, text), in order, and
        # how many of them were expected
        self.boxes, self.notices = [], 0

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

    def dismiss(self):
        """Answers the message boxes a user reads and closes: OK or Close in a
        window without a view (not the deck's or the submitter's window).
        The box is read first: its title and the text of its labels go to
        boxes (and are printed)."""
        ws = self.widgets(limit=30)
        views = {w["title"] for w in ws if w["type"] == "GtkDrawingArea"}
        for w in ws:
            if w["type"] == "GtkButton" and w["text"] in ("OK", "Close", "gtk-ok", "gtk-close") and \
                    w["title"] not in views and w["title"] not in ("Job Parameters", "VEL Job Submission"):
                mine = [l for l in ws if l["title"] == w["title"] and l["pid"] == w["pid"]]
                text = "\n".join(l["text"] for l in mine if l["type"] == "GtkLabel" and
                                 l["text"] not in ("OK", "Close"))
                icon = ([l["text"] for l in mine if l["type"] == "GtkImage" and l["text"].startswith("gtk-dialog")]
                        or [""])[0]
                self.boxes.append((w["title"], icon, text))
                print("note box %r %s: %r" % (w["title"], icon, text), flush=True)
                self.click(w)
                return True
        return False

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


def final_energy(path):
    """The last SCF energy an engine output gives: its last " Total Energy ="
    line, or within an optimisation its cycles' "Energy is" lines; None
    without one."""
    last, opt = None, False
    for line in open(path, errors="replace"):
        if "** " in line and " OPTIMIZATION " in line:
            opt = True
        for mark in (" Total Energy =",) + (("Energy is",) if opt else ()):
            k = line.find(mark)
            if k >= 0:
                w = line[k + len(mark):].split()
                try:
                    last = float(w[0].replace("D", "E"))
                except (IndexError, ValueError):
                    pass
                break
    return last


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

    # 1: Window/Info, whose heading gives the job's final energy; closed again
    energy = final_energy(job + ".out")
    check("1 the example's output gives a final energy", energy is not None)
    if energy is not None and walk_menu(screen, area["title"], "Window", "Info", popup=None):
        want = "Final Energy=%.6f Eh" % energy
        info = screen.find(type="GtkTextView", text=re.compile(re.escape(want)), pid=area["pid"], limit=60)
        shown = [w["text"] for w in screen.widgets(limit=30) if w["type"] == "GtkTextView"]
        check("1 the info text's heading: " + want, info is not None, shown)
        walk_menu(screen, area["title"], "Window", "Info", popup=None)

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

def purple(r, g, b):
    # an open valence of the builder
    return r > 40 and r > 1.4 * g and b > 1.3 * g


def blobs(shot, like):
    """The centres of the connected groups of pixels like, largest first:
    [(x, y, size)]."""
    w, h, data, _ = shot
    seen, out = bytearray(w * h), []
    for start in range(w * h):
        if seen[start] or not like(*data[3 * start:3 * start + 3]):
            continue
        stack, pts = [start], []
        seen[start] = 1
        while stack:
            k = stack.pop()
            pts.append(k)
            x = k % w
            for n in (k - 1 if x else -1, k + 1 if x + 1 < w else -1, k - w, k + w):
                if 0 <= n < w * h and not seen[n] and like(*data[3 * n:3 * n + 3]):
                    seen[n] = 1
                    stack.append(n)
        out.append((sum(k % w for k in pts) / len(pts), sum(k // w for k in pts) / len(pts), len(pts)))
    return sorted(out, key=lambda b: -b[2])


def vlb_atoms(path):
    """The atoms of a build file's $coord section: [(symbol, x, y, z)] in Angstrom."""
    atoms, inside, factor = [], False, 1.0
    for line in open(path, errors="replace"):
        if line.startswith("$coord"):
            inside, w = True, line.split()
            factor = float(w[1]) if len(w) > 1 else 1.0
            continue
        if line.startswith("$"):
            inside = False
        elif inside:
            w = line.split()
            if len(w) >= 4:
                atoms.append((w[3].lower(), float(w[0]) * factor, float(w[1]) * factor, float(w[2]) * factor))
    return atoms


def apart(a, b):
    if len(a) != len(b) or not a or any(x[0] != y[0] for x, y in zip(a, b)):
        return 1e9
    return max(abs(x[k] - y[k]) for x, y in zip(a, b) for k in (1, 2, 3))


def user_processes(uid, name):
    n = 0
    for pid in os.listdir("/proc"):
        try:
            if pid.isdigit() and os.stat("/proc/" + pid).st_uid == uid and \
                    open("/proc/%s/comm" % pid).read().strip() == name:
                n += 1
        except OSError:
            pass
    return n


def walk_menu(screen, title, *path, popup=""):
    """Clicks through the menu bar's item and the items of the menus it
    opens (pop-ups with the title popup: none for the builder's, the item
    factory's of the viewer have theirs; popup=None takes any), as a user
    does: a menu that did
    not open, or closed before its item was clicked (a click the loaded
    program took for a quick press and release on the bar), is closed
    with Escape and the walk begins again, three times at most."""
    def item_of(k, limit):
        where = {"title": title if k == 0 else popup} if k == 0 or popup is not None else {}
        return screen.find(limit=limit, type=re.compile("MenuItem$"), text=path[k], **where)
    for attempt in range(3):
        screen.dismiss()
        k = 0
        while k < len(path):
            # an open menu maps its items when the loaded machine gets to it:
            # wait for the item (bounded) rather than a fixed pause
            w = item_of(k, 60 if k == 0 else 20)
            if not w:
                break
            screen.click(w)
            time.sleep(0.3)
            k += 1
        if k == len(path):
            return True
        if k == 0:
            break
        print("note %s did not show %s: the walk begins again" % ("/".join(path[:k]), path[k]), flush=True)
        subprocess.run(["xdotool", "key", "Escape"], check=False)
        time.sleep(0.5)
        subprocess.run(["xdotool", "key", "Escape"], check=False)
        time.sleep(0.5)
    return check("the menu item " + "/".join(path[:k + 1]), False)


def builder_steps(acct, screen, extra, serial_only=False):
    jobs = os.path.join(acct.home, "session", "jobs")
    reports = os.path.join(acct.home, "session")
    vs_report = os.path.join(reports, "velsubmit.report")
    p = acct.start("velmol-build", "cd session/jobs && exec velmol --build",
                   list(extra) + ["VS_PROBE_REPORT=" + vs_report])
    title = re.compile(r"^VELMol: ")

    def menu(*path):
        return walk_menu(screen, title, *path)

    def area():
        areas = [w for w in screen.widgets(limit=30) if w["type"] == "GtkDrawingArea" and
                 w["title"].startswith("VELMol: untitled") and w["w"] > 0]
        return max(areas, key=lambda w: w["w"] * w["h"]) if areas else None
    view = wait(area, STEP, 0.5, lambda: p.poll() is not None)
    if not check("4 velmol --build opens", view is not None, acct.log("velmol-build")):
        return
    # a carbon with its open valences, then a bent oxygen on one of them
    if not (screen.press("4 the C button", type="GtkButton", text="C", title=title) and
            screen.press("4 the Add/Attach/Connect tool", type="GtkRadioButton", text="Add/Attach/Connect")):
        return
    screen.click_at(view["x"] + view["w"] / 2, view["y"] + view["h"] / 2)
    valences = wait(lambda: (lambda b: b if len(b) >= 4 else None)(
        [v for v in blobs(screen.grab(view), purple) if v[2] > 20]), STEP, 1)
    if not check("4 the carbon placed with four open valences", valences and len(valences) == 4, valences):
        return
    if not (screen.press("4 the O button", type="GtkButton", text="O", title=title) and
            screen.press("4 the Bent hybrid", type="GtkToggleButton", tip="Bent")):
        return
    # the valence farthest from the others' middle: nothing in front of it
    mx, my = sum(v[0] for v in valences) / 4, sum(v[1] for v in valences) / 4
    v = max(valences, key=lambda v: math.hypot(v[0] - mx, v[1] - my))
    screen.click_at(view["x"] + v[0], view["y"] + v[1])
    oxygen = wait(lambda: [b for b in blobs(screen.grab(view), red) if b[2] > 20], STEP, 1)
    if not check("4 the oxygen attached", bool(oxygen)):
        return
    menu("Build", "Hydrogen Fill")
    time.sleep(1)
    menu("Optimize", "Optimize", "Quick")
    done = screen.find(type="GtkLabel", text=re.compile(r"^Done in "), title=title)
    check("4 Optimize/Quick ends with Done in ... in the status bar", done is not None)
    build = os.path.join(jobs, "methanol.vlb")
    menu("File", "Save As...")
    name = screen.find(type=re.compile("Entry$"), title="Save As")
    if not check("4 the Save As dialog", name is not None):
        return
    screen.click(name)
    subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+a"], check=True)
    subprocess.run(["xdotool", "type", "--delay", "20", build], check=True)
    subprocess.run(["xdotool", "key", "Return"], check=True)
    saved = wait(lambda: os.path.exists(build) and vlb_atoms(build), STEP)
    atoms = vlb_atoms(build) if saved else []
    check("4 methanol saved: C, O and four H", sorted(a[0] for a in atoms) == ["c", "h", "h", "h", "h", "o"], atoms)
    if len(atoms) != 6:
        return
    c = [a for a in atoms if a[0] == "c"][0]
    o = [a for a in atoms if a[0] == "o"][0]
    dist = lambda a, b: math.sqrt(sum((a[k] - b[k]) ** 2 for k in (1, 2, 3)))
    # UFF's methanol: C-O near 1.42 A, the C-H bonds near 1.1 A
    check("4 the cleaned C-O bond is UFF's", abs(dist(c, o) - 1.42) < 0.06, dist(c, o))
    ch = sorted(dist(c, a) for a in atoms if a[0] == "h")[:3]
    check("4 the cleaned C-H bonds are UFF's", all(abs(r - 1.10) < 0.06 for r in ch), ch)

    # 5: Calculation/New, quickdeck's form: Hartree-Fock and 6-31gd chosen
    # from the combos' lists, then Save
    deck = os.path.join(jobs, "methanol.inp")
    menu("Calculation", "New")
    form = "Job Parameters"
    if not (check("5 quickdeck's form opens", screen.find(type="window", text=form) is not None) and
            choose(screen, form, "Single Point Energy", "Hartree-Fock", "5 the method") and
            choose(screen, form, "Basis Set:", "6-31gd", "5 the basis set") and
            screen.press("5 Save", type="GtkButton", text="Save", title=form)):
        return
    ils = os.path.join(jobs, "methanol.ils")
    wrote = wait(lambda: os.path.exists(deck) and os.path.exists(ils) and open(ils).read() == "methanol.inp\n", STEP, 1)
    text = open(deck).read() if wrote else ""
    check("5 quickdeck's deck: Hartree-Fock with 6-31gd", text.startswith("GEOM=VLB FILE=methanol.vlb\n") and
          "\nBASIS=6-31gd\nSCF" in text, text)
    if not wrote:
        return
    # the set the deck names, as the installed tree holds it: 6-31G* for
    # the molecule's elements (Hehre, Ditchfield and Pople 1972; Hariharan
    # and Pople 1973)
    name = re.search(r"(?m)^BASIS=(\S+)$", text)
    bas = os.path.join(acct.tree, "share", "VEL", "BASDIR", (name.group(1) if name else "") + ".bas")
    sets = shells(open(bas, errors="replace").read()) if os.path.isfile(bas) else {}
    want = {("H", "S"): [0.1612778, 0.6401217, 2.8253937, 18.731137], ("H", "P"): [],
            ("C", "S"): [0.1687144, 0.5442493, 1.8812885, 3.163927, 7.8682724, 9.286663, 29.210155, 103.94869,
                         457.36951, 3047.5249],
            ("C", "P"): [0.1687144, 0.5442493, 1.8812885, 7.8682724], ("C", "D"): [0.8], ("O", "D"): [0.8],
            ("O", "S"): [0.2700058, 1.0137618, 3.5999336, 5.7996353, 15.539616, 16.89757, 52.9645, 188.04696,
                         825.23495, 5484.6717]}
    # an s or p exponent stands in an S or P shell or in an SP shell beside it
    got = {(e, L): sorted(sum((exponents(sets, e, k) for k in (L, "SP") if L != "D" or k == L), []))
           for e, L in want}
    check("5 the deck's basis file %s holds 6-31G* for H, C and O" % os.path.basename(bas),
          all(near(got[k], v) for k, v in want.items()), got)

    # 6: Submit Serial Job, then Visualize Output
    out = os.path.join(jobs, "methanol.out")
    if not menu("Calculation", "methanol.inp", "Submit Serial Job"):
        return
    ended = wait(lambda: os.path.exists(out) and re.search(r"(?m)^Termination on ", open(out).read()), STEP)
    check("6 the serial job ends", bool(ended), open(out).read() if os.path.exists(out) else "no output")
    check("6 its output holds the built molecule", apart(output_atoms_angstrom(out), atoms) < 1e-4,
          output_atoms_angstrom(out))
    visualize(acct, screen, menu, out, "6 serial")
    if serial_only:
        return

    # the parallel job through velsubmit's SGE tab on the real Grid Engine,
    # held running until the queue and the process table have been read
    hold = os.path.join(jobs, "methanol.hold")
    open(hold, "w").close()
    try:
        os.unlink(out)
        if not menu("Calculation", "methanol.inp", "Submit Parallel Job"):
            return
        said = wait(lambda: os.path.exists(vs_report) and "----" in open(vs_report).read(), STEP)
        said = open(vs_report).read() if said else ""
        if not check("6 velsubmit queues the job", "message: VEL job methanol queued for execution on " in said,
                     said):
            return
        script = [f for f in os.listdir(jobs) if f.startswith("SGE.methanol.") and f.endswith(".job")]
        slots = re.search(r"(?m)^#\$ -pe vel (\d+)", open(os.path.join(jobs, script[0])).read()) if script else None
        if not check("6 the queue script asks for slots", slots is not None, script):
            return
        slots = int(slots.group(1))

        def state():
            rc, listing, _ = acct.run("qstat")
            rows = [l.split() for l in listing.splitlines() if " methanol" in l]
            return rows[0][4] if rows and len(rows[0]) > 4 else ("gone" if rc == 0 else None)
        check("6 qstat shows the job running", wait(lambda: state() == "r", STEP, 1))
        uid = int(subprocess.run(["id", "-u", acct.name], capture_output=True, text=True).stdout)
        check("6 an engine process on every slot (%d)" % slots,
              wait(lambda: user_processes(uid, "vel_pvm.x") == slots, STEP, 1), user_processes(uid, "vel_pvm.x"))
    finally:
        if os.path.exists(hold):
            os.unlink(hold)
    check("6 the job leaves the queue", wait(lambda: state() == "gone", STEP, 1))
    ended = wait(lambda: os.path.exists(out) and re.search(r"(?m)^Termination on ", open(out).read()), STEP)
    check("6 the parallel job ends", bool(ended), open(out).read() if os.path.exists(out) else "no output")
    check("6 its output holds the built molecule", apart(output_atoms_angstrom(out), atoms) < 1e-4,
          output_atoms_angstrom(out))
    visualize(acct, screen, menu, out, "6 parallel")


def choose(screen, form, beside, text, step):
    """In the window form, the combo box on the row of the widget whose text
    is beside: its list opened with a click on its arrow, the row text
    clicked, and the combo then showing text."""
    ws = screen.widgets(limit=30)
    mark = [w for w in ws if w["title"] == form and w["text"] == beside and w["w"] > 0]
    combos = [w for w in ws if w["title"] == form and w["type"].startswith("GtkComboBox") and w["w"] > 0]
    if not check(step + ": the form shows " + beside, bool(mark and combos), [w["type"] for w in ws]):
        return False
    m = mark[0]
    combo = min((c for c in combos if c["x"] > m["x"]),
                key=lambda c: abs(c["y"] + c["h"] / 2 - m["y"] - m["h"] / 2), default=None)
    if not check(step + ": the combo beside " + beside, combo is not None, combos):
        return False
    for _ in range(3):
        screen.click_at(combo["x"] + combo["w"] - 8, combo["y"] + combo["h"] / 2)
        item = screen.find(type=re.compile("MenuItem$"), text=text, title="", limit=20)
        if item:
            screen.click(item)
            break
        subprocess.run(["xdotool", "key", "Escape"], check=False)
        time.sleep(0.5)
    shows = wait(lambda: [w for w in screen.widgets(limit=30) if w["title"] == form and w["x"] == combo["x"] and
                          w["y"] == combo["y"] and w["type"] == combo["type"] and w["text"] == text], 60, 0.5)
    return check(step + ": %s chosen from the list" % text, bool(shows), combo)


def output_atoms_angstrom(path):
    return [(a[0], a[1] / BOHR, a[2] / BOHR, a[3] / BOHR) for a in output_atoms(path)] if os.path.exists(path) else []


def visualize(acct, screen, menu, out, step):
    """Visualize Output: a viewer window on the output, its view read from
    the screen: the oxygen red, the carbon grey and the hydrogens white
    where the camera puts the output's atoms (those no nearer atom hides).
    The viewer is closed after."""
    before = len(screen.boxes)
    if not menu("Calculation", "methanol.inp", "Visualize Output"):
        return
    atoms = output_atoms(out)

    def shown():
        screen.dismiss()
        areas = [w for w in screen.widgets(limit=30) if w["type"] == "GtkDrawingArea" and
                 w["title"].startswith("VELMol: ") and w["title"].endswith("methanol.out") and w["w"] > 0]
        return max(areas, key=lambda w: w["w"] * w["h"]) if areas else None
    area = wait(shown, STEP)
    if not check(step + ": Visualize Output opens the viewer", area is not None):
        return
    dist = first_distance(atoms)
    grey = lambda r, g, b: min(r, g, b) > 50 and max(r, g, b) - min(r, g, b) < 45
    colour = {"o": red, "c": grey, "h": white}
    pos = [project(a, area, dist) for a in atoms]

    def hidden(k):
        # behind a nearer atom on the screen (within 1.2 bohr at its depth)
        scale = abs(project((None, 1.0, 0, atoms[k][3]), area, dist)[0] - project((None, 0, 0, atoms[k][3]), area,
                                                                                   dist)[0])
        return any(atoms[j][3] > atoms[k][3] and math.hypot(pos[j][0] - pos[k][0], pos[j][1] - pos[k][1]) <
                   1.2 * scale for j in range(len(atoms)) if j != k)
    shown_atoms = [k for k in range(len(atoms)) if atoms[k][0] in colour and not hidden(k)]

    def right(shot, flip=lambda x, y: (x, y)):
        return all(around(shot, *flip(*pos[k]), colour[atoms[k][0]]) for k in shown_atoms)
    shot = wait(lambda: (lambda s: s if right(s) else None)(screen.grab(area)), STEP, 1) or screen.grab(area)
    check(step + ": the viewer shows the job's O, C and unhidden H where the output puts them",
          right(shot) and {"o", "c", "h"} <= {atoms[k][0] for k in shown_atoms},
          [(a[0], k in shown_atoms, pos[k], pixel(shot, *pos[k])) for k, a in enumerate(atoms)])
    # the same atoms mirrored in the view's middle lines do not fit: the
    # check above would see a mirrored picture
    W, H = area["w"], area["h"]
    check(step + ": a mirrored view would not pass",
          not right(shot, lambda x, y: (W - x, y)) and not right(shot, lambda x, y: (x, H - y)))
    # the boxes it showed, all read: the viewer tells once, as information,
    # that it takes the bonds and types of the deck's build file
    for _ in range(5):
        time.sleep(1)
        if not screen.dismiss():
            break
    build = os.path.join(os.path.dirname(out), "methanol.vlb")
    notice = ("VELMol: Read", "gtk-dialog-info",
              "Using the equivalent %s file for connectivity and Force Field symbols." % build)
    told = [(t, i, x.replace("\\n", "\n").strip()) for t, i, x in screen.boxes[before:]]
    check(step + ": one box, the notice that the build file's bonds are used", told == [notice], told)
    screen.notices += len(screen.boxes) - before
    try:
        os.kill(int(area["pid"]), signal.SIGTERM)
    except OSError:
        pass


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--map", required=True)
    ap.add_argument("--module", action="append", default=[])
    ap.add_argument("--without", choices=["profile", "basis", "example"])
    ap.add_argument("--serial-only", action="store_true")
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
        widget_map = shutil.copy(a.map, bin_dir)
        modules = [shutil.copy(m, bin_dir) for m in a.module]
        session = os.path.join(work, "session")
        os.makedirs(session)
        subprocess.run(["chmod", "-R", "a+rX", work], check=True)
        # what a login on this display has, nothing of the test's own (its
        # software GL, its accessibility and language settings)
        keep = ["DISPLAY=" + os.environ["DISPLAY"]]
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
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
        builder_steps(acct, screen, ["GTK_MODULES=" + ":".join([widget_map] + modules), "FS_MAP=" + screen.base],
                      a.serial_only)
        check("no message box but those expected", len(screen.boxes) == screen.notices, screen.boxes)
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
