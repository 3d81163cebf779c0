#!/usr/bin/env python3
"""tavrind's command line and start-up errors as a user meets them: every
help-like option prints the help and starts nothing, -regtest and port
options outside 1-65535 are refused by node and client with the option named,
an unwritable data directory and a configuration file with a bad line give
one clear line and exit code 1, "Done loading" appears only for a start that
succeeded, and the first-start helper of run-node.sh says it wrote
tavrin.conf only when it did."""

import ctypes
import os
import socket
import stat
import subprocess

from tavrind_node import Tavrind, check, parse_args

BUILDDIR = parse_args().builddir
FIRST_START = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "contrib", "first-start.sh")
PORT_RULE = "a port is a number from 1 to 65535"
DONE_LOADING = "init message: Done loading"


def without_file_override():
    """For a child run as root: drops the capabilities that let root write
    through a directory's mode, so a read-only directory is read-only."""
    if os.geteuid() != 0:
        return
    libc = ctypes.CDLL(None, use_errno=True)
    pr_capbset_drop, cap_dac_override, cap_dac_read_search = 24, 1, 2
    for cap in (cap_dac_override, cap_dac_read_search):
        if libc.prctl(pr_capbset_drop, cap, 0, 0, 0) != 0:
            raise OSError(ctypes.get_errno(), "prctl(PR_CAPBSET_DROP)")


def run_restricted(node, args, timeout=60):
    proc = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, text=True, env=node.env(),
                          timeout=timeout, cwd=node.root, preexec_fn=without_file_override)
    return proc.returncode, proc.stdout, proc.stderr


def one_error_line(err, expected, what):
    lines = [line for line in err.splitlines() if line.strip()]
    check(lines == ["Error: " + expected], "%s: stderr %r, expected one line %r" % (what, err, expected))


def test_help_like_options():
    node = Tavrind(BUILDDIR, "help")
    try:
        for option in ("-?", "-h", "-help", "--help", "-version", "--version"):
            code, out, err = node.run([option], timeout=60)
            check(code == 1 and out.startswith("Options:\n  -?  "), "%s: %s %r %r" % (option, code, out[:60], err))
            check("-regtest" in out and "-rpcport=<port>" in out, "%s: not the whole help" % option)
        # Nothing was started: no network directory, log or lock.
        check(os.listdir(node.datadir) == ["tavrin.conf"], "a help request made %s" % os.listdir(node.datadir))
    finally:
        node.cleanup()


def test_refused_options():
    node = Tavrind(BUILDDIR, "options")
    regtest = "-regtest is not supported: there is no regression test network, only the main network and the test " \
              "network (-testnet)"
    try:
        cases = [(["-regtest"], regtest), (["-regtest=1"], regtest)]
        for option, value in (("-port", "99999"), ("-port", "abc"), ("-port", "0"), ("-rpcport", "abc"),
                              ("-rpcport", "0"), ("-rpcport", "-1"), ("-rpcport", "65536")):
            cases.append((["%s=%s" % (option, value)], "Invalid port in %s=%s: %s" % (option, value, PORT_RULE)))
        for extra, expected in cases:
            code, _, err = node.run(extra)
            check(code == 1 and "Error: " + expected in err, "%s: %s %r" % (extra, code, err))
        check(not os.path.exists(os.path.join(node.netdir, "wallet.dat")), "a refused start went as far as the wallet")

        # The client refuses them too, before it sends anything.
        code, _, err = node.client("getinfo", extra=["-regtest"])
        one_error_line(err, regtest, "client -regtest")
        check(code == 1, "client -regtest exited with %s" % code)
        for value in ("abc", "0", "-1", "70000"):
            code, _, err = node.client("getinfo", extra=["-rpcport=" + value])
            check(code == 87 and err.strip() == "error: Invalid port in -rpcport=%s: %s" % (value, PORT_RULE),
                  "client -rpcport=%s: %s %r" % (value, code, err))
    finally:
        node.cleanup()


def test_unusable_directory_and_configuration():
    node = Tavrind(BUILDDIR, "unwritable")
    try:
        # A read-only data directory: the main network writes straight into
        # it, the test network cannot make its subdirectory there.
        os.chmod(node.datadir, stat.S_IRUSR | stat.S_IXUSR)
        main_args = [a for a in node.args() if a != "-testnet"]
        code, _, err = run_restricted(node, main_args)
        one_error_line(err, "Cannot write to data directory %s: Permission denied" % node.datadir, "main network")
        check(code == 1, "main network: exit code %s" % code)
        code, _, err = run_restricted(node, node.args())
        one_error_line(err, "Cannot create data directory %s: Permission denied" % node.netdir, "test network")
        check(code == 1, "test network: exit code %s" % code)
        os.chmod(node.datadir, stat.S_IRWXU)

        # A line without "=".
        conf = os.path.join(node.datadir, "tavrin.conf")
        with open(conf, "a") as f:
            f.write("debug\n")
        for args in (node.args(), node.args() + ["getinfo"]):
            code, _, err = node.run(args=args)
            one_error_line(err, "Cannot read configuration file %s: the options configuration file contains an "
                                "invalid line 'debug'" % conf, args[-1])
            check(code == 1, "%s: exit code %s" % (args[-1], code))
    finally:
        os.chmod(node.datadir, stat.S_IRWXU)
        node.cleanup()


def test_done_loading_only_after_success():
    # The first start, without credentials: it writes tavrin.conf and stops.
    first = Tavrind(BUILDDIR, "firststart", conf_lines=None)
    try:
        code, _, err = first.run()
        check(code == 1 and "you must set a rpcpassword" in err, "first start: %s %r" % (code, err[-500:]))
        check(os.path.getsize(os.path.join(first.datadir, "tavrin.conf")) > 0, "no tavrin.conf was written")
        check("Shutdown : done" in first.log(), "the first start did not end in order")
        check(DONE_LOADING not in first.log(), "the first start logged Done loading")
    finally:
        first.cleanup()

    # The RPC port is taken, on both loopback addresses the server tries.
    node = Tavrind(BUILDDIR, "portinuse")
    holders = []
    try:
        for family, host in ((socket.AF_INET, "127.0.0.1"), (socket.AF_INET6, "::1")):
            try:
                holder = socket.socket(family, socket.SOCK_STREAM)
                holders.append(holder)
                holder.bind((host, node.rpcport))
                holder.listen(1)
            except OSError:
                if family == socket.AF_INET:
                    raise
        code, _, err = node.run()
        check(code == 1 and "An error occurred while setting up the RPC port %d" % node.rpcport in err,
              "port in use: %s %r" % (code, err[-500:]))
        check("Shutdown : done" in node.log(), "the refused start did not end in order")
        check(DONE_LOADING not in node.log(), "a start whose RPC port was taken logged Done loading")
        for holder in holders:
            holder.close()
        node.start()
        check(node.log().count(DONE_LOADING) == 1, "the good start did not log Done loading once")
        check(node.stop() == 0, "tavrind did not stop cleanly")
    finally:
        for holder in holders:
            holder.close()
        node.cleanup()


def test_first_start_helper():
    node = Tavrind(BUILDDIR, "helper", conf_lines=None)
    conf = os.path.join(node.datadir, "tavrin.conf")
    try:
        proc = subprocess.run([FIRST_START, node.binary, node.datadir] + node.args()[1:], capture_output=True,
                              text=True, env=node.env(), timeout=120)
        check(proc.returncode == 0 and proc.stdout == "wrote %s with fresh RPC credentials\n" % conf,
              "helper: %s %r %r" % (proc.returncode, proc.stdout, proc.stderr))
        check(proc.stderr == "", "the helper showed the expected refusal: %r" % proc.stderr)
        check("rpcpassword=" in open(conf).read(), "the written file holds no password")

        # Where the file cannot be written it says so, with what tavrind said.
        os.remove(conf)
        os.chmod(node.datadir, stat.S_IRUSR | stat.S_IXUSR)
        proc = subprocess.run([FIRST_START, node.binary, node.datadir] + node.args()[1:], capture_output=True,
                              text=True, env=node.env(), timeout=120, preexec_fn=without_file_override)
        check(proc.returncode == 1 and "wrote" not in proc.stdout, "helper: %s %r" % (proc.returncode, proc.stdout))
        check(proc.stderr.startswith("the first start of tavrind did not write %s (exit code 1):\nError: " % conf),
              "the helper hid the first start's error: %r" % proc.stderr[:300])
    finally:
        os.chmod(node.datadir, stat.S_IRWXU)
        node.cleanup()


def main():
    for test in (test_help_like_options, test_refused_options, test_unusable_directory_and_configuration,
                 test_done_loading_only_after_success, test_first_start_helper):
        test()
        print(test.__name__, "passed")


if __name__ == "__main__":
    main()
