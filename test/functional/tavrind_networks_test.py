#!/usr/bin/env python3
"""Both networks from one default data directory, as run-node.sh leaves it:
the tavrin.conf the first start writes is read by both, so it must not pin
the RPC port. A main-network node and a test-network node run side by side
on their own default RPC ports (31944 and 33233), and each client command
reaches its own network's node only: -testnet getinfo answers from the test
network, -testnet stop stops that node alone."""

import fcntl
import os
import socket
import sys
import tempfile

from tavrind_node import Tavrind, check, parse_args, wait_until

BUILDDIR = parse_args().builddir
MAIN_RPC_PORT, TEST_RPC_PORT = 31944, 33233


def port_taken(port):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            return True
    return False


class DefaultDirNode(Tavrind):
    """tavrind with HOME in its own temporary directory and no -datadir, so
    its data go to the default data directory there; RPC on the network's
    default port, peers on a free one."""

    def __init__(self, builddir, name, testnet, home=None):
        super().__init__(builddir, name, conf_lines=None)
        if home is not None:
            self.home = home
        self.testnet = testnet
        self.datadir = os.path.join(self.home, "Library", "Application Support", "Tavrinvx")
        self.rpcport = TEST_RPC_PORT if testnet else MAIN_RPC_PORT

    @property
    def netdir(self):
        return os.path.join(self.datadir, "testnet") if self.testnet else self.datadir

    def network(self):
        return ["-testnet"] if self.testnet else []

    def args(self, extra=()):
        return ([self.binary] + self.network() + ["-bind=127.0.0.1", "-port=%d" % self.port, "-dnsseed=0",
                                                  "-upnp=0", "-discover=0"] + list(extra))

    def client(self, *command, extra=(), timeout=60.0):
        return self.run(args=[self.binary] + self.network() + list(extra) + list(command), timeout=timeout)


def default_ports_held():
    """A lock every copy of this test on the machine takes first (other
    checkouts run their suites beside this one): they need the same fixed
    ports, so they take turns."""
    handle = open(os.path.join(tempfile.gettempdir(), "tavrin-default-rpc-ports.lock"), "w")

    def taken():
        try:
            fcntl.flock(handle, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return True
        except BlockingIOError:
            return False
    wait_until(taken, 600, "the other runs of this test to end")
    return handle


def main():
    lock = default_ports_held()
    for port in (MAIN_RPC_PORT, TEST_RPC_PORT):
        if port_taken(port):
            print("tavrind_networks_test: the default RPC port %d is in use here; skipped" % port)
            lock.close()
            return 77
    main_node = DefaultDirNode(BUILDDIR, "mainnet", False)
    test_node = DefaultDirNode(BUILDDIR, "testnet", True, home=main_node.home)
    try:
        # The first start writes the shared tavrin.conf and stops.
        code, _, err = main_node.run()
        check(code == 1 and "you must set a rpcpassword" in err, "first start: %s %r" % (code, err[-500:]))
        conf = open(os.path.join(main_node.datadir, "tavrin.conf")).read()
        check("rpcpassword=" in conf and "rpcport" not in conf, "the written tavrin.conf: %r" % conf)

        main_node.start()
        test_node.start()
        for node, testnet in ((main_node, False), (test_node, True)):
            code, out, err = node.client("getinfo")
            check(code == 0 and ('"testnet" : %s' % ("true" if testnet else "false")) in out,
                  "getinfo%s: %s %r %r" % (" -testnet" if testnet else "", code, out[-300:], err))

        # Stopping the test network's node leaves the main network's running.
        code, out, _ = test_node.client("stop")
        check(code == 0 and out.strip() == "Tavrin server stopping", "-testnet stop: %s %r" % (code, out))
        check(test_node.wait(timeout=120) == 0, "the test network's node did not stop cleanly")
        check(main_node.process.poll() is None, "-testnet stop stopped the main network's node")
        code, _, err = test_node.client("getinfo")
        check(code != 0 and "couldn't connect to server" in err, "-testnet getinfo after its stop: %s %r" % (code, err))
        code, out, _ = main_node.client("getinfo")
        check(code == 0 and '"testnet" : false' in out, "the main network's node stopped answering")
        check(main_node.stop(timeout=120) == 0, "the main network's node did not stop cleanly")
    finally:
        test_node.cleanup()
        main_node.cleanup()
        lock.close()
    print("tavrind_networks_test: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
