#!/usr/bin/env python3
"""The desktop program's start-up, shutdown and single-instance hand-off,
with tavrin-qt-testnode under the offscreen platform, loopback only:

- "-?" (and -h, -help, --help, -version, --version) prints the help and
  exits 1, with no window and nothing written in the data directory; a
  missing -datadir gives one box and exit 1;
- a start shows the window after "Done loading", -splash=0 shows no splash but
  logs every start-up message, -lang=de_DE tries its four translators in
  order; "stop" over RPC ends the event loop and the process with 0, and
  "Shutdown : done" is logged once; -min starts minimised without splash;
- a second process with payment URIs hands them over (in order) and exits 0
  before it reads any configuration file; one without URIs brings the first
  one's window to the front and exits 0, and the hand-off still reaches the
  first instance after it; a message written to the socket by hand arrives; a
  connection that stalls is dropped, and the socket is the user's only;
  a directory others may write, or another user's socket, gets no URI;
- the splash screen goes once the window is shown.
"""

import os
import socket
import stat
import struct
import sys
import threading
import time

from gui_node import GuiNode, check, parse_args, wait_until

ADDRESS_URI = "tavrin:TXa5CGhmzr6kSUGZTwRZYfxRVkBgwbRiHe?amount=1"


def qstring(text):
    """A QDataStream string: its UTF-16BE byte count (32 bits) and bytes."""
    data = text.encode("utf-16-be")
    return struct.pack(">I", len(data)) + data


def test_help(builddir):
    node = GuiNode(builddir, "guihelp", conf_lines=None)
    try:
        before = sorted(os.listdir(node.datadir))
        # Every help-like option tavrind knows prints the same and starts no
        # node.
        first = None
        for option in ("-?", "-h", "-help", "--help", "-version", "--version"):
            code, out, err = node.run([option], timeout=120)
            check(code == 1, "%s exited with %d: %s" % (option, code, err))
            check("window:" not in err and "splash:" not in err, "%s: a window or splash came up: %s" % (option, err))
            check(first is None or out == first, "%s printed another text: %r" % (option, out[:200]))
            first = out
        check(out.startswith("Tavrin-Qt version "), "help starts %r" % out[:60])
        check("\nUsage:\n  tavrin-qt [command-line options]" + " " * 21 + "\n" in out, "usage line: %r" % out[:200])
        check("-datadir=<dir>" in out, "core options missing")
        check("UI options:\n  -lang=<lang>           Set language, for example \"de_DE\" (default: "
              "system locale)\n  -min                   Start minimized\n  -splash                Show "
              "splash screen on startup (default: 1)\n\nTest-only options:\n  -testparams  " in out,
              "UI and test-only options: %r" % out[-600:])
        check(out.endswith("  -answerboxes           Answer every modal box with its default button\n"),
              "help ends %r" % out[-300:])
        check("window:" not in err and "splash:" not in err, "a window or splash came up: %s" % err)
        check(sorted(os.listdir(node.datadir)) == before, "the data directory changed: %r" % os.listdir(node.datadir))
    finally:
        node.cleanup()


def test_missing_datadir(builddir):
    node = GuiNode(builddir, "guinodir", conf_lines=None)
    try:
        missing = os.path.join(node.root, "missing")
        args = [node.binary, "-datadir=" + missing, "-answerboxes"]
        code, _, err = node.run(args=args, timeout=120)
        check(code == 1, "exit %d" % code)
        boxes = [line for line in err.splitlines() if line.startswith("box: ")]
        check(boxes == ['box: Tavrin | Error: Specified data directory "%s" does not exist.' % missing],
              "boxes %r" % boxes)
        check(not os.path.exists(missing), "the missing directory was made")
        check(not os.path.exists(os.path.join(node.datadir, "tavrin.conf")), "a tavrin.conf was written")
    finally:
        node.cleanup()


def test_start_and_hand_off(builddir):
    node = GuiNode(builddir, "guifirst")
    try:
        node.start(["-server", "-splash=0", "-lang=de_DE", "-answerboxes"])
        log = node.log()
        check(node.stderr_lines("splash: ") == ["none"], "splash %r" % node.stderr_lines("splash: "))
        check("init message: Done loading" in log, "no Done loading")
        check(log.index("init message: Loading wallet...") < log.index("init message: Done loading"),
              "start-up messages not logged in order")
        # Tried as qt_de, qt_de_DE (Qt's own translations), de, de_DE (the
        # program's). A name without a file of its own loads the one of its
        # language (Qt's fallback), so all four load here.
        check(node.stderr_lines("translator: ") == ["qt_de", "qt_de_DE", "de", "de_DE"], "translators %r" % node.stderr_lines("translator: "))

        sock_path = node.hand_off_socket()
        mode = os.stat(sock_path).st_mode
        check(stat.S_ISSOCK(mode) and mode & 0o077 == 0, "socket mode %o" % mode)

        # A second process with URIs: both arrive, in order; it reads no
        # configuration file (a first read would write the one it names).
        other_conf = os.path.join(node.root, "second.conf")
        second = [node.binary, "-datadir=" + node.datadir, "-testparams", "-conf=" + other_conf,
                  "tavrin:first?amount=x", ADDRESS_URI]
        code, _, err = node.run(args=second, timeout=120)
        check(code == 0, "the second process exited %d: %s" % (code, err))
        check(not os.path.exists(other_conf), "the second process read its configuration")
        wait_until(lambda: len(node.stderr_lines("uri: ")) >= 2, 30, "two handed URIs")
        check(node.stderr_lines("uri: ")[:2] == ["tavrin:first?amount=x", ADDRESS_URI], "%r" % node.stderr_lines("uri: "))
        # The invalid one is refused with the warning notification.
        node.wait_for_stderr(r"notification: URI handling \| URI can not be parsed! This can be caused by an invalid "
                             r"Tavrin address or malformed URI parameters\.")

        # A second start without URIs brings the first one's window to the
        # front and exits 0, before any configuration file or lock; the
        # first keeps its socket.
        raised = "Window brought to the front at another start's request"
        log_before = node.log().count(raised)
        plain = node.args(["-server", "-answerboxes", "-conf=" + other_conf])
        code, _, err = node.run(args=plain, timeout=120)
        check(code == 0, "the second instance exited %d: %s" % (code, err))
        check("box: " not in err and "window:" not in err, "the second instance came up: %s" % err)
        check(not os.path.exists(other_conf), "the second instance read its configuration")
        wait_until(lambda: node.log().count(raised) == log_before + 1, 30, "the first window raised")
        check(os.path.exists(sock_path), "the socket was removed")
        code, _, _ = node.run(args=[node.binary, "-datadir=" + node.datadir, "-testparams", "tavrin:third"],
                              timeout=120)
        check(code == 0, "the third process exited %d" % code)
        wait_until(lambda: "tavrin:third" in node.stderr_lines("uri: "), 30, "the third URI")

        # A message written here, in two pieces.
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.connect(sock_path)
            message = qstring("tavrin:by-hand")
            s.sendall(message[:3])
            time.sleep(0)  # the rest follows in a second write
            s.sendall(message[3:])
        wait_until(lambda: "tavrin:by-hand" in node.stderr_lines("uri: "), 30, "the hand-written URI")

        # A connection that sends 2 bytes and stalls is dropped; the window
        # still ends its loop on stop meanwhile.
        stalled = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        stalled.connect(sock_path)
        stalled.sendall(b"\x00\x00")
        opened = time.time()
        closed = []

        def watch():
            stalled.settimeout(60)
            closed.append((stalled.recv(1), time.time() - opened))
        watcher = threading.Thread(target=watch)
        watcher.start()

        logged = len(node.stderr())
        log_start = len(node.log())
        node.rpc("stop")
        node.wait_for_stderr(r"event loop: ended", 30, start=logged)
        code = node.wait(60)
        check(code == 0, "exit %d" % code)
        watcher.join(60)
        check(closed and closed[0][0] == b"", "the stalled connection was not dropped")
        done = node.log()[log_start:].count("Shutdown : done")
        check(done == 1, "Shutdown : done logged %d times" % done)
        stalled.close()
    finally:
        node.stop_and_cleanup()


def test_splash_goes_after_the_window(builddir):
    node = GuiNode(builddir, "guisplash")
    try:
        node.start(["-server", "-answerboxes"])
        node.wait_for_stderr(r"splash: finished")
        order = [line for line in node.stderr().splitlines() if line.startswith(("splash: ", "window: "))]
        check(order == ["splash: shown", "window: shown", "splash: finished"], "order %r" % order)
        node.rpc("stop")
        check(node.wait(60) == 0, "the node did not end with 0")
    finally:
        node.stop_and_cleanup()


def test_foreign_sockets_not_used(builddir):
    """A place another user could have prepared gets no URI: a directory
    others may write, or a socket of another user's (as root, where the test
    can make one)."""
    node = GuiNode(builddir, "guiforeign")
    try:
        node.start(["-server", "-min", "-answerboxes"])
        name = os.path.basename(node.hand_off_socket())
        places = []
        shared = os.path.join(node.root, "shared")
        os.makedirs(shared)
        os.chmod(shared, 0o777)
        places.append(("a directory others may write", shared, None))
        if os.geteuid() == 0:
            foreign = os.path.join(node.root, "foreign")
            os.makedirs(foreign, mode=0o700)
            places.append(("a socket of another user", foreign, 65534))
        for what, directory, owner in places:
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as trap:
                path = os.path.join(directory, name)
                trap.bind(path)
                trap.listen(4)
                if owner is not None:
                    os.chown(path, owner, owner)
                saved = dict(node.env_extra)
                # Both places a socket could be looked for.
                node.env_extra["XDG_RUNTIME_DIR"] = directory
                node.env_extra["TMPDIR"] = directory
                try:
                    args = [node.binary, "-datadir=" + node.datadir, "-testparams", "-answerboxes", "tavrin:trapped"]
                    code, _, err = node.run(args=args, timeout=120)
                finally:
                    node.env_extra = saved
                # Not handed over: it goes on as a first instance and stops
                # at the data directory's lock.
                check(code == 1, "%s: the second process exited %d: %s" % (what, code, err))
                check("Cannot obtain a lock on data directory" in err, "%s: %s" % (what, err))
                # The process has ended: a connection it made would be
                # waiting in the backlog now.
                trap.setblocking(False)
                try:
                    trap.accept()
                    check(False, "%s: the second process connected to it" % what)
                except BlockingIOError:
                    pass
        check("tavrin:trapped" not in node.stderr_lines("uri: "), "the URI arrived")
        node.rpc("stop")
        check(node.wait(60) == 0, "the node did not end with 0")
    finally:
        node.stop_and_cleanup()


def test_stalled_connection_dropped(builddir):
    node = GuiNode(builddir, "guistall")
    try:
        # Also without a wallet: the window comes up all the same.
        node.start(["-server", "-min", "-answerboxes", "-disablewallet"])
        check(node.stderr_lines("splash: ") == ["none"], "-min showed a splash")
        check(node.stderr_lines("window: ") == ["minimized"], "window %r" % node.stderr_lines("window: "))
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.connect(node.hand_off_socket())
            s.sendall(b"\x00\x00")
            opened = time.time()
            s.settimeout(60)
            check(s.recv(1) == b"", "data on a hand-off connection")
            # Dropped at the 5 s deadline, not at once, and not much later on
            # a loaded machine.
            check(time.time() - opened >= 4.0, "dropped after %.1f s" % (time.time() - opened))
        check("box: " not in node.stderr(), "a box came up: %s" % node.stderr())
        node.rpc("stop")
        check(node.wait(60) == 0, "the node did not end with 0")
    finally:
        node.stop_and_cleanup()


def main():
    builddir = parse_args().builddir
    failures = []

    def run(test):
        try:
            test(builddir)
        except Exception as e:
            failures.append("%s: %s" % (test.__name__, e))
    # Independent processes: their waits overlap.
    threads = [threading.Thread(target=run, args=(t,)) for t in
               (test_help, test_missing_datadir, test_start_and_hand_off, test_splash_goes_after_the_window,
                test_foreign_sockets_not_used, test_stalled_connection_dropped)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
