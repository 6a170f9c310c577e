#!/usr/bin/python3
"""The README's "A first session" on the installed suite, as a new user
meets it, driven through the windows:

  first_session.py --driver PROGRAM --module MODULE... BUILD

installs BUILD with DESTDIR into a new directory in /tmp (removed after),
gives the unprivileged user of the real-PVM tests (tools/services/pvm_user.sh;
PVM and so the queue's parallel job refuse root) a home of its own with a
copy of the bundled example job and a login profile for the installed tree,
adds a basis set to the tree's BASDIR (none is shipped), and runs PROGRAM
(first_session.cpp) as that user in a login shell started with an empty
environment, on the display of this process. The programs the builder starts
load the GTK modules (MODULE...) that press their buttons as a user would.
The Grid Engine must be up (CTest's gridengine fixture). Prints the driver's
report and one line per step ("ok  <step>" or "FAIL <step>"), and ends with
"N passed, N failed"; exit status 1 when a step failed. Needs root (to act
as the user); without it the test is skipped (status 77)."""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

SOURCE = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
# A loaded machine can take minutes per window step under software GL; the
# queue job waits for the scheduler. Only a safety limit.
LIMIT = 1500
SKIPPED = 77  # CTest's SKIP_RETURN_CODE for this test


def end_session_programs(marker):
    """Ends what the session started and left running (a viewer or a
    submitter whose window was not closed): the processes whose environment
    names this session's directory, and only those."""
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                env = f.read().split(b"\0")
        except OSError:
            continue
        if ("FS_WORK=" + marker).encode() in env:
            try:
                os.kill(int(pid), signal.SIGKILL)
            except OSError:
                pass


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--driver", required=True)
    ap.add_argument("--module", action="append", default=[])
    ap.add_argument("build")
    a = ap.parse_args()
    if os.geteuid() != 0:
        # as anyone else the queue job's PVM would be that user's own
        print("first session: skipped, it needs root to run the session as the test user")
        return SKIPPED
    if not os.environ.get("DISPLAY"):
        print("FAIL first session: DISPLAY is not set")
        return 1
    user = subprocess.run([os.path.join(SOURCE, "tools/services/pvm_user.sh"), "ensure"],
                          capture_output=True, text=True, check=True).stdout.strip()
    work = tempfile.mkdtemp(prefix="vel-first-")
    # a short name: the converter table holds commands of 79 characters
    dest = tempfile.mkdtemp(prefix="vel-", dir="/tmp")
    try:
        return run_session(a, user, work, dest)
    finally:
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(dest, ignore_errors=True)


def run_session(a, user, work, dest):
    os.chmod(work, 0o755)
    env = dict(os.environ, DESTDIR=dest)
    p = subprocess.run(["cmake", "--install", os.path.realpath(a.build)], env=env, capture_output=True, text=True)
    if p.returncode != 0:
        print("FAIL cmake --install with DESTDIR: " + p.stderr[-2000:])
        return 1
    prefix = dest + "/usr/local"
    root = prefix + "/share/VEL"
    open(os.path.join(root, "BASDIR", "sto-3g.bas"), "w").close()
    subprocess.run(["chmod", "-R", "a+rX", dest], check=True)

    # what the user runs, where the user can reach it
    bin_dir = os.path.join(work, "bin")
    os.makedirs(bin_dir)
    driver = shutil.copy(a.driver, bin_dir)
    modules = [shutil.copy(m, bin_dir) for m in a.module]
    home = os.path.join(work, "home")
    os.makedirs(home)
    shutil.copytree(os.path.join(SOURCE, "testdata", "jobs", "example"), os.path.join(home, "example"))
    os.makedirs(os.path.join(home, "session"))
    with open(os.path.join(home, ".bash_profile"), "w") as f:
        f.write("export VEL_ROOT='%s'\nexport VELMOL_CONF=\"$VEL_ROOT/VELMOL/data/velmol.conf\"\n"
                "export VEL_BASDIR=\"$VEL_ROOT/BASDIR\"\nPATH='%s/bin':\"$PATH\"\n" % (root, prefix))
    xauth = os.environ.get("XAUTHORITY")
    if xauth and os.path.exists(xauth):
        shutil.copy(xauth, os.path.join(home, ".Xauthority"))
    subprocess.run(["chmod", "-R", "a+rX", bin_dir], check=True)
    subprocess.run(["chown", "-R", user, home], check=True)

    keep = ["HOME=" + home, "USER=" + user, "LOGNAME=" + user, "LANG=C.UTF-8", "DISPLAY=" + os.environ["DISPLAY"],
            "XAUTHORITY=" + os.path.join(home, ".Xauthority"), "LIBGL_ALWAYS_SOFTWARE=1", "NO_AT_BRIDGE=1",
            "FS_WORK=" + os.path.join(home, "session"), "FS_EXAMPLE=" + os.path.join(home, "example", "example.out"),
            "FS_MODULES=" + ":".join(modules)]
    # the sanitizer build's switches, and a choice of steps (GTEST_FILTER)
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "GTEST_FILTER"):
        if os.environ.get(name):
            keep.append("%s=%s" % (name, os.environ[name]))
    argv = ["runuser", "-u", user, "--", "env", "-i"] + keep + \
        ["bash", "-l", "-c", "cd \"$HOME\" && exec \"$0\" --gtest_color=no", driver]
    p = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, errors="replace",
                         start_new_session=True)
    try:
        out, err = p.communicate(timeout=LIMIT)
        rc = p.returncode
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        out, err = p.communicate()
        rc, err = -1, err + "\nno end within %d s" % LIMIT
    end_session_programs(os.path.join(home, "session"))
    sys.stdout.write(out)
    if err:
        sys.stdout.write("--- standard error of the session:\n" + err)
    passed = re.findall(r"^\[       OK \] first_session\.(\w+)", out, re.M)
    failed = re.findall(r"^\[  FAILED  \] first_session\.(\w+) \(", out, re.M)
    for step in passed:
        print("ok   " + step)
    for step in failed:
        print("FAIL " + step)
    if rc != 0 and not failed:
        print("FAIL first session: the driver ended with status %s" % rc)
        failed.append("driver")
    print("%d passed, %d failed" % (len(passed), len(failed)))
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())
