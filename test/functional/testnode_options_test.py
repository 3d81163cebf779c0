#!/usr/bin/env python3
"""tavrin-testnode as someone starting it by hand meets it: -?, -h and --help
print its usage and start nothing; without being told it stays on this
machine (no DNS seeding, no UPnP thread, listening on 127.0.0.1 only), in
both of its forms; a bind, a connection or a proxy beyond loopback, and
-rpcallowip, are refused."""

import os
import re
import shutil
import subprocess
import tempfile

import tavrin_p2p as p2p
from tavrind_node import RPC_PASSWORD, RPC_USER, check, parse_args
from testonly_node import TestOnlyNode

BUILDDIR = parse_args().builddir
BINARY = os.path.join(BUILDDIR, "src", "test", "tavrin-testnode")
REFUSAL = "Error: tavrin-testnode stays on this machine: "


def fresh_dir():
    """A new data directory with its tavrin.conf, a HOME beside it (home_of)
    in a temporary directory of their own (root_of)."""
    root = tempfile.mkdtemp(prefix="tavrin_testnode_options_")
    datadir = os.path.join(root, "data")
    os.makedirs(datadir)
    os.makedirs(home_of(datadir))
    with open(os.path.join(datadir, "tavrin.conf"), "w") as f:
        f.write("rpcuser=%s\nrpcpassword=%s\n" % (RPC_USER, RPC_PASSWORD))
    return datadir


def root_of(datadir):
    return os.path.dirname(datadir)


def home_of(datadir):
    return os.path.join(root_of(datadir), "home")


def run(datadir, args, timeout=60):
    proc = subprocess.run([BINARY, "-datadir=" + datadir] + args, stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=timeout, env=p2p.private_env(home_of(datadir)))
    return proc.returncode, proc.stdout, proc.stderr


def test_usage():
    datadir = fresh_dir()
    try:
        for option in ("-?", "-h", "--help"):
            for form in ([], ["-fullnode"]):
                code, out, err = run(datadir, form + [option])
                check(code == 0 and out.startswith("Usage: tavrin-testnode [options]\n") and err == "",
                      "%s %s: %s %r %r" % (form, option, code, out[:60], err))
        check(os.listdir(datadir) == ["tavrin.conf"], "a usage request made %s" % os.listdir(datadir))
    finally:
        shutil.rmtree(root_of(datadir), ignore_errors=True)


def test_refusals():
    datadir = fresh_dir()
    cases = [("-bind=0.0.0.0", "-bind=0.0.0.0 is not a loopback address"),
             ("-bind=10.1.2.3", "-bind=10.1.2.3 is not a loopback address"),
             ("-connect=10.1.2.3:1", "-connect=10.1.2.3:1 is not a loopback address"),
             ("-connect=peer.example", "-connect=peer.example is not a loopback address"),
             ("-addnode=[2001:db8::1]:5", "-addnode=[2001:db8::1]:5 is not a loopback address"),
             ("-seednode=8.8.8.8", "-seednode=8.8.8.8 is not a loopback address"),
             ("-proxy=10.0.0.1:9050", "-proxy=10.0.0.1:9050 is not a loopback address"),
             ("-rpcallowip=*", "-rpcallowip makes the RPC server listen on every interface")]
    try:
        for option, reason in cases:
            for form in ([], ["-fullnode", "-testparams"]):
                code, _, err = run(datadir, form + [option])
                check(code == 1 and err == REFUSAL + reason + "\n", "%s %s: %s %r" % (form, option, code, err))
        check(os.listdir(datadir) == ["tavrin.conf"], "a refused start made %s" % os.listdir(datadir))
    finally:
        shutil.rmtree(root_of(datadir), ignore_errors=True)


def bound_only_to_loopback(node, port):
    node.wait_for_log(r"Bound to 127\.0\.0\.1:%d\n" % port, timeout=120)
    node.wait_for_log(r"DNS seeding disabled", timeout=120)
    binds = re.findall(r"Bound to (\S+)\n", node.log())
    check(binds == ["127.0.0.1:%d" % port], "bound to %s" % binds)


def test_stays_local_by_default():
    # The peer-to-peer form, with nothing but a port.
    node = p2p.TestNode(BUILDDIR, "bydefault")
    try:
        node.process = subprocess.Popen([BINARY, "-datadir=" + node.datadir, "-port=%d" % node.port],
                                        stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=node.env())
        bound_only_to_loopback(node, node.port)
        check(node.stop(timeout=120) == 0, "the node did not stop cleanly")
    finally:
        node.cleanup()

    # tavrind's start-up on the test-only set, with nothing but its ports.
    full = TestOnlyNode(BUILDDIR, "fullbydefault")
    try:
        full.start(args=[BINARY, "-fullnode", "-testparams", "-datadir=" + full.datadir, "-port=%d" % full.port,
                         "-rpcport=%d" % full.rpcport, "-staking=0"], timeout=120)
        bound_only_to_loopback(full, full.port)
        check("tavrin-upnp" not in full.thread_names(), "the full node runs UPnP")
        code = full.stop(timeout=120)
        check(code == 0, "the full node did not stop cleanly: %s %s" % (code, full.stderr()[-2000:]))
    finally:
        full.cleanup()


def main():
    for test in (test_usage, test_refusals, test_stays_local_by_default):
        test()
        print(test.__name__, "passed")


if __name__ == "__main__":
    main()
