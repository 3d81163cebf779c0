"""The desktop program for functional tests: tavrin-qt-testnode, which is
tavrin-qt's whole run (splash, window, AppInit2, event loop, Shutdown) on the
test-only parameter set (-testparams), under Qt's offscreen platform, in a
fresh data directory and HOME of its own, with the loopback options. It
writes one line to standard error for each notification, modal box, handed
payment URI, installed translator, splash and window state; tests wait for
those lines (wait_for_stderr).

    from gui_node import GuiNode, parse_args
    node = GuiNode(parse_args().builddir, "gui").start(["-server"])
    try:
        node.wait_for_stderr(r"window: shown")
        node.rpc("stop")
    finally:
        node.stop_and_cleanup()

Its local hand-off socket lies in the node's own temporary folder (TMPDIR),
where hand_off_socket() finds it.

Tests import it as `import gui_node`; only files named *_test.py are run.
"""

import glob
import os
import re
import signal

from testonly_node import OrderedRPC
from tavrind_node import Tavrind, check, parse_args, wait_until  # noqa: F401 (re-exported)


class GuiNode(OrderedRPC, Tavrind):
    """tavrin-qt-testnode -testparams in a fresh data directory; peer and RPC
    ports free ports of 127.0.0.1, its own tavrin.conf (credentials and
    conf_lines)."""

    def __init__(self, builddir, name="gui", extra_args=(), conf_lines=(), **kwargs):
        super().__init__(builddir, name, extra_args=extra_args, conf_lines=conf_lines, **kwargs)
        self.binary = os.path.join(builddir, "src", "test", "tavrin-qt-testnode")
        self.tmpdir = os.path.join(self.root, "tmp")
        os.makedirs(self.tmpdir, mode=0o700)
        self.env_extra.update({
            "QT_QPA_PLATFORM": "offscreen",
            "LC_ALL": "C.UTF-8",
            "TZ": "UTC",
            "TMPDIR": self.tmpdir,
            "XDG_RUNTIME_DIR": self.tmpdir,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            # No session bus of the machine: the recording desktop takes the
            # notifications.
            "DBUS_SESSION_BUS_ADDRESS": "disabled:",
        })

    @property
    def netdir(self):
        return os.path.join(self.datadir, "unittest")

    def args(self, extra=()):
        args = super().args(extra)
        args.remove("-testnet")
        args.insert(2, "-testparams")
        return args

    def start(self, extra=(), timeout=90.0, args=None, cwd=None):
        """Starts it and waits until the window is shown and the RPC server
        answers (give -server)."""
        super().start(extra, timeout=timeout, args=args, cwd=cwd)
        self.wait_for_stderr(r"window: (shown|minimized)", timeout)
        return self

    def wait_for_stderr(self, pattern, timeout=60.0, start=0):
        """Waits until standard error (from character start on) matches the
        regular expression; returns the match."""
        found = []

        def seen():
            m = re.search(pattern, self.stderr()[start:])
            if m:
                found.append(m)
            return bool(m)
        wait_until(seen, timeout, "%r on the standard error of %s" % (pattern, self.binary))
        return found[0]

    def stderr_lines(self, prefix):
        """The texts of the lines beginning with prefix, in order."""
        return [line[len(prefix):] for line in self.stderr().splitlines() if line.startswith(prefix)]

    def hand_off_socket(self):
        """The path of the local socket a running instance listens on."""
        found = glob.glob(os.path.join(self.tmpdir, "tavrinQt*"))
        check(len(found) == 1, "hand-off sockets in %s: %r" % (self.tmpdir, found))
        return found[0]

    def stop_and_cleanup(self):
        """SIGTERM, a wait for the exit code (returned), then the directory is
        removed."""
        code = None
        if getattr(self, "process", None) is not None and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            code = self.process.wait(timeout=60)
        self.cleanup()
        return code
