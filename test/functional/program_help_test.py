#!/usr/bin/env python3
"""Every program the build makes, asked for help as someone trying one by
hand would: -?, -h, -help and --help print the usage on standard output and
exit (1 for the node and the window, whose callers know that code, else 0),
also after arguments that would start work, and make nothing: no
folder or file in the working directory, the home, the temporary or the
runtime directory. The GoogleTest and Google Benchmark programs answer their own
--help. Called wrongly, each helper prints the same usage on standard error,
fails and makes nothing. A program of the build missing from the table
fails the test, so a new one is not forgotten."""

import os
import shutil
import subprocess
import tempfile

from tavrind_node import check, parse_args

BUILDDIR = os.path.abspath(parse_args().builddir)
HELP_OPTIONS = ("-?", "-h", "-help", "--help")
GUI_HELP_START = "Tavrin-Qt version "
TAVRIND_HELP_START = "Options:\n  -?  "
TESTNODE_USAGE = "Usage: tavrin-testnode [options]\n"

# Program (under the build's src), how its help starts, the whole help when
# it is fixed, arguments that would make it work (put before the help
# option), and its exit code when called wrongly (None: without arguments it
# works, a node starts).
PROGRAMS = [
    ("tavrind", TAVRIND_HELP_START, None, ["-testnet", "-printtoconsole"], None),
    ("tavrin-qt", GUI_HELP_START, None, ["-testnet", "-min", "-splash=0"], None),
    ("test/tavrin-testnode", TESTNODE_USAGE, None, ["-fullnode", "-testparams"], None),
    ("test/tavrin-qt-testnode", GUI_HELP_START, None, ["-testparams", "-min"], None),
    ("test/tavrin-chaingen", None,
     "Usage: tavrin-chaingen -out=<file> -blocks=<n> [-txperblock=<k>] [-hashes=<file>]\n",
     ["-out=chain.dat", "-blocks=1", "-hashes=hashes.txt"], 1),
    ("test/tavrin-gen-fixture-chain", None, "Usage: tavrin-gen-fixture-chain <output directory> [blocks]\n",
     ["fixture", "1"], 2),
    ("test/tavrin-qt-screenshots", None, "Usage: tavrin-qt-screenshots <dir>\n", ["shots"], 2),
]
# The node's and the window's help ends with exit code 1, as it always has
# (tavrin-qt-testnode is the window); every other program's with 0.
HELP_EXIT_CODES = {"tavrind": 1, "tavrin-qt": 1, "test/tavrin-qt-testnode": 1}
# What Qt keeps until exit, which the test programs have built in and
# tavrin-qt has not.
QT_LEAKS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "test", "gui", "lsan.supp")
# Their libraries' own help, for --help.
GTEST_HELP = "--gtest_filter="
BENCHMARK_HELP = "--benchmark_filter="


def is_program(path):
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


def built_programs():
    """Every executable the build made under src, relative to it."""
    root = os.path.join(BUILDDIR, "src")
    found = []
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = [d for d in dirnames if d != "CMakeFiles"]
        for name in filenames:
            path = os.path.join(dirpath, name)
            if ".so" not in name and os.access(path, os.X_OK) and is_program(path):
                found.append(os.path.relpath(path, root))
    return sorted(found)


def run_in_fresh_dirs(args):
    """Runs args in an empty working directory with an empty home, temporary
    and runtime directory; returns the exit code, both outputs and whatever
    the run left in any of them."""
    base = tempfile.mkdtemp(prefix="tavrin_program_help_")
    try:
        dirs = {name: os.path.join(base, name) for name in ("cwd", "home", "tmp", "runtime")}
        for d in dirs.values():
            os.mkdir(d, 0o700)
        # A desktop session's runtime directory: without one Qt makes its own
        # in the temporary directory as soon as an application exists.
        env = dict(os.environ, HOME=dirs["home"], TMPDIR=dirs["tmp"], XDG_RUNTIME_DIR=dirs["runtime"],
                   QT_QPA_PLATFORM="offscreen", LSAN_OPTIONS="suppressions=" + os.path.abspath(QT_LEAKS))
        env.pop("XDG_CONFIG_HOME", None)
        proc = subprocess.run(args, cwd=dirs["cwd"], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=300)
        left = {name: sorted(os.listdir(d)) for name, d in dirs.items() if os.listdir(d)}
        return proc.returncode, proc.stdout, proc.stderr, left
    finally:
        shutil.rmtree(base, ignore_errors=True)


def test_every_program_listed():
    listed = {name for name, _, _, _, _ in PROGRAMS}
    unlisted = [p for p in built_programs() if p not in listed and not os.path.basename(p).startswith("test_")
                and p != "bench/bench_tavrin"]
    check(not unlisted, "programs of the build without a row here: %s" % unlisted)


def test_help_options():
    helps = {}
    for name, start, whole, work_args, _ in PROGRAMS:
        program = os.path.join(BUILDDIR, "src", name)
        check(os.path.exists(program), "%s was not built" % program)
        first = None
        for option in HELP_OPTIONS:
            for before in ([], work_args):
                code, out, err, left = run_in_fresh_dirs([program] + before + [option])
                what = "%s %s" % (name, " ".join(before + [option]))
                check(code == HELP_EXIT_CODES.get(name, 0), "%s: exit %s %r" % (what, code, err[-2000:]))
                check(out == whole if whole else out.startswith(start), "%s: help %r" % (what, out[:200]))
                check("window:" not in err and "splash:" not in err, "%s: a window came up: %s" % (what, err))
                check(not left, "%s made %s" % (what, left))
                # tavrin-qt-testnode's own test-only options follow only some of them.
                if not name.endswith("tavrin-qt-testnode"):
                    check(first is None or out == first, "%s printed another text: %r" % (what, out[:200]))
                first = first or out
        helps[name] = first
    # The test node takes every option tavrind takes; its own come after them.
    testnode = helps["test/tavrin-testnode"]
    tavrind_at = testnode.find(helps["tavrind"])
    check(tavrind_at > 0, "tavrin-testnode's help lacks tavrind's: %r" % testnode[:400])
    own = testnode[tavrind_at + len(helps["tavrind"]):]
    check(own.startswith("\nTest-only options:\n  -fullnode "), "test-only options: %r" % own[:200])
    for option in ("-testparams", "-mocktimefile=<path>", "-fogweaveseed=<n>", "-smsgdbfullfile=<path>"):
        check("\n  %s " % option in own, "tavrin-testnode's help lacks %s: %r" % (option, own))
    gui = helps["tavrin-qt"]
    check("-datadir=<dir>" in gui and "UI options:\n  -lang=<lang>" in gui, "tavrin-qt's help: %r" % gui[-400:])


def test_wrong_calls():
    for name, _, usage, _, wrong_code in PROGRAMS:
        if wrong_code is None:
            continue
        code, out, err, left = run_in_fresh_dirs([os.path.join(BUILDDIR, "src", name)])
        check(code == wrong_code and out == "" and err == usage, "%s: %s %r %r" % (name, code, out[:200], err[-2000:]))
        check(not left, "%s without arguments made %s" % (name, left))


def test_library_help():
    programs = [(p, GTEST_HELP) for p in built_programs() if os.path.basename(p).startswith("test_")]
    check(len(programs) >= 10, "unit test programs: %s" % programs)
    if os.path.exists(os.path.join(BUILDDIR, "src", "bench", "bench_tavrin")):
        programs.append(("bench/bench_tavrin", BENCHMARK_HELP))
    for name, expected in programs:
        code, out, err, left = run_in_fresh_dirs([os.path.join(BUILDDIR, "src", name), "--help"])
        check(code == 0 and expected in out, "%s --help: %s %r %r" % (name, code, out[:200], err[-2000:]))
        check(not left, "%s --help made %s" % (name, left))


def main():
    for test in (test_every_program_listed, test_help_options, test_wrong_calls, test_library_help):
        test()
        print(test.__name__, "passed")


if __name__ == "__main__":
    main()
