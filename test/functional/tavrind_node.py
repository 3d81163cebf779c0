"""Shared helpers of the functional tests that run tavrind itself: a node in a
temporary data directory (its own HOME too, so nothing lands in the user's),
started and stopped by the process id this object holds, and JSON-RPC calls
to it over http.client.

Tests import it as `import tavrind_node`; only files named *_test.py are run.
"""

import base64
import email.utils
import http.client
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading

from tavrin_p2p import NodeProcess, free_port, parse_args, private_env, wait_until  # noqa: F401 (re-exported)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "test", "wallet"))
import walletdump  # noqa: E402,F401 (re-exported: wallet files from their record formats)

RPC_USER = "functional"
RPC_PASSWORD = "functional-test-password-0123456789"

# The stored test-network chain (src/test/data/fixture) and its size.
FIXTURE_BLOCKS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "test", "data", "fixture",
                              "chain.dat")
FIXTURE_HEIGHT = 600

BEST_RE = r"SetBestChain: new best=([0-9a-f]{64})  height=(\d+)"
IMPORTED_RE = r"Loaded (\d+) blocks from external file in \d+ms"


class Tavrind(NodeProcess):
    """One tavrind on the test network in a fresh data directory, listening
    for peers and RPC on free ports of 127.0.0.1. conf_lines go into its
    tavrin.conf (None: no file is written, the node makes its default one)."""

    def __init__(self, builddir, name="node", extra_args=(), conf_lines=(), credentials=True, password=RPC_PASSWORD,
                 host="127.0.0.1"):
        self.binary = os.path.join(builddir, "src", "tavrind")
        self.root = tempfile.mkdtemp(prefix="tavrind_%s_" % name)
        self.home = os.path.join(self.root, "home")
        self.datadir = os.path.join(self.root, "data")
        os.makedirs(self.home)
        os.makedirs(self.datadir)
        # The loopback address the node listens for peers on (127.0.0.x).
        self.host = host
        self.port = free_port()
        self.rpcport = free_port()
        self.extra_args = list(extra_args)
        self.env_extra = {}
        self.password = password
        self.stderr_path = os.path.join(self.root, "stderr")
        self.stdout_path = os.path.join(self.root, "stdout")
        if conf_lines is not None:
            with open(os.path.join(self.datadir, "tavrin.conf"), "w") as conf:
                if credentials:
                    conf.write("rpcuser=%s\nrpcpassword=%s\n" % (RPC_USER, password))
                for line in conf_lines:
                    conf.write(line + "\n")

    @property
    def netdir(self):
        return os.path.join(self.datadir, "testnet")

    @property
    def log_path(self):
        return os.path.join(self.netdir, "debug.log")

    def stderr(self):
        with open(self.stderr_path, "r", errors="replace") as f:
            return f.read()

    def args(self, extra=()):
        return [self.binary, "-datadir=" + self.datadir, "-testnet", "-bind=" + self.host, "-port=%d" % self.port,
                "-rpcport=%d" % self.rpcport, "-dnsseed=0", "-upnp=0", "-discover=0"] + self.extra_args + list(extra)

    def env(self):
        return private_env(self.home, self.env_extra)

    def launch(self, extra=(), cwd=None, args=None):
        """Starts the process without waiting for anything."""
        with open(self.stdout_path, "w") as out, open(self.stderr_path, "w") as err:
            self.process = subprocess.Popen(args if args is not None else self.args(extra), stdin=subprocess.DEVNULL,
                                            stdout=out, stderr=err, env=self.env(), cwd=cwd or self.root)
        return self

    def start(self, extra=(), timeout=60.0, args=None, cwd=None):
        """Starts the node and waits until its start-up has ended and its RPC
        port takes connections. (A stop requested while start-up runs makes
        the node end with 1, as a failed start does.)"""
        logged = len(self.log())
        self.launch(extra, cwd=cwd, args=args)

        def listening():
            assert self.process.poll() is None, "tavrind exited with %s: %s" % (self.process.returncode, self.stderr())
            try:
                socket.create_connection(("127.0.0.1", self.rpcport), timeout=1).close()
                return True
            except OSError:
                return False
        wait_until(listening, timeout, "the RPC port of tavrind")
        # Start-up logs that line only after its last look at the stop
        # request, so a stop from here on is an orderly one.
        self.wait_for_log(r"init message: Done loading\n", timeout, start=logged)
        # The wallet's flush thread is created just before and names itself
        # once it runs; tests that count threads or stop at once want it up.
        argv = args if args is not None else self.args(extra)
        if not any(a.startswith("-disablewallet") and a not in ("-disablewallet=0", "-nodisablewallet") for a in argv):
            wait_until(lambda: "tavrin-wallet" in self.thread_names(), timeout, "the wallet's flush thread")
        return self

    def thread_names(self):
        """The names of the running process's threads."""
        names = []
        task_dir = "/proc/%d/task" % self.process.pid
        try:
            tasks = os.listdir(task_dir)
        except OSError:
            return names
        for task in tasks:
            # A thread that ends between the listing and the read leaves no
            # name; the others still count.
            try:
                with open(os.path.join(task_dir, task, "comm")) as comm:
                    names.append(comm.read().strip())
            except OSError:
                pass
        return names

    def run(self, extra=(), timeout=60.0, args=None, cwd=None):
        """Runs a process that is expected to end by itself; returns
        (exit code, stdout, stderr)."""
        proc = subprocess.run(args if args is not None else self.args(extra), stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, env=self.env(), timeout=timeout, cwd=cwd or self.root)
        return proc.returncode, proc.stdout, proc.stderr

    def client(self, *command, extra=(), timeout=60.0):
        """The command-line client mode against this node."""
        args = [self.binary, "-datadir=" + self.datadir, "-testnet", "-rpcport=%d" % self.rpcport] + list(extra) + \
            list(command)
        return self.run(args=args, timeout=timeout)

    def signal(self, sig):
        self.process.send_signal(sig)

    def signal_pending(self, sig):
        """Whether the kernel still holds the signal for the process, not yet
        taken by any of its threads."""
        pid = self.process.pid
        paths = ["/proc/%d/status" % pid] + ["/proc/%d/task/%s/status" % (pid, t)
                                             for t in os.listdir("/proc/%d/task" % pid)]
        for path in paths:
            try:
                with open(path) as f:
                    for line in f:
                        if line.startswith(("ShdPnd:", "SigPnd:")) and int(line.split()[1], 16) >> (sig - 1) & 1:
                            return True
            except OSError:
                pass  # a thread that ended meanwhile holds nothing
        return False

    def start_with_fixture(self, extra=(), timeout=600.0):
        """Starts the node importing the stored fixture chain and waits until
        the import has ended on its tip; returns the tip's (hash, height)."""
        logged = len(self.log())
        self.start(["-loadblock=" + os.path.abspath(FIXTURE_BLOCKS)] + list(extra), timeout=timeout)
        self.wait_for_log(IMPORTED_RE, timeout, start=logged)
        best = self.best()
        check(best[1] == FIXTURE_HEIGHT, "the import ended at %s" % (best,))
        return best

    def best(self):
        """The last best block the log names: (hash, height); None before one."""
        found = re.findall(BEST_RE, self.log())
        return (found[-1][0], int(found[-1][1])) if found else None

    def node_time(self):
        """The node's clock (its mock time, when one is set), as the Date of
        its RPC replies shows it."""
        _, _, response = self.call("getblockcount")
        return int(email.utils.parsedate_to_datetime(response.getheader("Date")).timestamp())

    def rpc(self, method, *params):
        """The result of one JSON-RPC call; AssertionError on an error reply."""
        status, reply, _ = self.call(method, params)
        check(reply is not None and reply.get("error") is None, "%s: HTTP %s, %s" % (method, status, reply))
        return reply["result"]

    def cleanup(self):
        self.kill()
        shutil.rmtree(self.root, ignore_errors=True)

    # `with Tavrind(...) as node:` cleans up however the block ends.
    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.cleanup()
        return False

    # -- RPC -------------------------------------------------------------

    def auth_header(self, user=RPC_USER, password=None):
        password = self.password if password is None else password
        return "Basic " + base64.b64encode(("%s:%s" % (user, password)).encode()).decode()

    def connection(self, timeout=40.0):
        return http.client.HTTPConnection("127.0.0.1", self.rpcport, timeout=timeout)

    def call(self, method, params=(), conn=None, headers=None):
        """One JSON-RPC call; returns (HTTP status, decoded reply, response)."""
        own = conn is None
        conn = conn or self.connection()
        hdrs = {"Authorization": self.auth_header(), "Content-Type": "application/json"}
        hdrs.update(headers or {})
        body = json.dumps({"method": method, "params": list(params), "id": 1})
        conn.request("POST", "/", body, hdrs)
        response = conn.getresponse()
        data = response.read()
        if own:
            conn.close()
        return response.status, json.loads(data) if data else None, response


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def run_on_nodes(builddir, name, runs):
    """Runs each (test, args) of runs as test(node, *args) on a fresh Tavrind
    of its own, all at the same time (their waits overlap); cleans every node
    up and raises one AssertionError that names every run that failed."""
    nodes = [Tavrind(builddir, "%s%d" % (name, i)) for i in range(len(runs))]
    failures = []

    def run(test, node, args):
        try:
            test(node, *args)
        except Exception as e:  # reported below, with the others
            failures.append("%s%r: %s" % (test.__name__, tuple(args), e))

    try:
        threads = [threading.Thread(target=run, args=(test, node, args)) for (test, args), node in zip(runs, nodes)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    finally:
        for node in nodes:
            node.cleanup()
    check(not failures, "\n".join(failures))
