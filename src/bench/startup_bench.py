#!/usr/bin/env python3
"""tavrind's and tavrin-qt's start-up and shutdown, in a fresh data directory
and holding the stored fixture chain.

  startup_bench.py --builddir <build> [--runs N]

Figures, each as a ratio to its floor from the same start: the time from
launch to "Done loading" and the time of the teardown (from the RPC command
stop to the process's exit), each against the " block index ...ms" figure
the same start logs. "fresh" is a first start (genesis block, new wallet and
its key pool); "fixture" a restart onto the 601 entries of the fixture chain
imported before. Then the window: tavrin-qt (as tavrin-qt-testnode, which is
tavrin-qt with a line on standard error when the window is shown) on the test
network under the offscreen platform, the time from launch to the window
shown and from stop to its exit, each as a ratio to tavrind's same start and
stop in the same run (the floors); and the time to the window shown with the
splash screen against the same start with -splash=0. Use a build without
sanitizers (the tests must be built, for tavrin-qt-testnode). Only 127.0.0.1
is used."""

import argparse
import os
import re
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "test", "functional"))
import tavrind_node  # noqa: E402
from tavrind_node import Tavrind  # noqa: E402

INDEX_RE = r" block index +(\d+)ms\n"


def timed_start(node, extra=()):
    """(seconds to "Done loading", the block index's seconds) of one start."""
    logged = len(node.log())
    start = time.monotonic()
    node.launch(extra)
    while "init message: Done loading\n" not in node.log()[logged:]:
        if node.process.poll() is not None:
            raise SystemExit("tavrind ended: %s" % node.stderr())
        time.sleep(0.002)
    done = time.monotonic() - start
    index_ms = int(re.search(INDEX_RE, node.log()[logged:]).group(1))
    return done, max(index_ms, 1) / 1000.0


def timed_stop(node):
    tavrind_node.wait_until(lambda: node.call("help")[0] == 200, 60, "the RPC server")
    start = time.monotonic()
    node.call("stop")
    code = node.wait(120)
    if code != 0:
        raise SystemExit("tavrind ended with %s" % code)
    return time.monotonic() - start


class WindowNode(Tavrind):
    """tavrin-qt on the test network (-server), offscreen, in its own
    directories."""

    def __init__(self, builddir, name):
        super().__init__(builddir, name)
        self.binary = os.path.join(builddir, "src", "test", "tavrin-qt-testnode")
        tmp = os.path.join(self.root, "tmp")
        os.makedirs(tmp, mode=0o700)
        self.env_extra.update({"QT_QPA_PLATFORM": "offscreen", "TMPDIR": tmp, "XDG_RUNTIME_DIR": tmp,
                               "DBUS_SESSION_BUS_ADDRESS": "disabled:"})
        self.extra_args.append("-server")


def timed_window(node):
    """Seconds from launch to the window shown."""
    start = time.monotonic()
    node.launch()
    while "window: shown\n" not in node.stderr():
        if node.process.poll() is not None:
            raise SystemExit("tavrin-qt ended: %s" % node.stderr())
        time.sleep(0.002)
    return time.monotonic() - start


def measure_window(builddir, runs, fixture):
    """Medians of (window shown / tavrind's Done loading, tavrin-qt's stop /
    tavrind's stop), each pair from one run."""
    shows, stops = [], []
    for _ in range(runs):
        daemon, window = Tavrind(builddir, "benchd"), WindowNode(builddir, "benchqt")
        try:
            for node in (daemon, window):
                if fixture:
                    node.start_with_fixture()
                    node.call("stop")
                    node.wait(120)
            done, _ = timed_start(daemon)
            daemon_stop = timed_stop(daemon)
            shown = timed_window(window)
            window_stop = timed_stop(window)
            shows.append(shown / done)
            stops.append(window_stop / daemon_stop)
        finally:
            daemon.cleanup()
            window.cleanup()
    return statistics.median(shows), statistics.median(stops)


def measure_splash(builddir, runs):
    """Median of (window shown with the splash screen / window shown with
    -splash=0), each pair from two fresh starts of one run."""
    ratios = []
    for _ in range(runs):
        shown = {}
        for splash in (True, False):
            window = WindowNode(builddir, "benchsplash")
            if not splash:
                window.extra_args.append("-splash=0")
            try:
                shown[splash] = timed_window(window)
                timed_stop(window)
            finally:
                window.cleanup()
        ratios.append(shown[True] / shown[False])
    return statistics.median(ratios)


def measure(builddir, runs, fixture):
    loads, stops = [], []
    for _ in range(runs):
        node = Tavrind(builddir, "bench")
        try:
            if fixture:
                node.start_with_fixture()
                node.call("stop")
                node.wait(120)
            done, index = timed_start(node)
            stop = timed_stop(node)
            loads.append(done / index)
            stops.append(stop / index)
        finally:
            node.cleanup()
    return statistics.median(loads), statistics.median(stops)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--builddir", required=True)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    for name, fixture in (("fresh", False), ("fixture", True)):
        load, stop = measure(os.path.abspath(args.builddir), args.runs, fixture)
        print("%-8s Done loading %8.1f x block index   Shutdown %8.1f x block index" % (name, load, stop))
    for name, fixture in (("fresh", False), ("fixture", True)):
        shown, stop = measure_window(os.path.abspath(args.builddir), args.runs, fixture)
        print("%-8s tavrin-qt window shown %6.2f x tavrind Done loading   stop to exit %6.2f x tavrind's"
              % (name, shown, stop))
    print("fresh    tavrin-qt window shown with the splash %6.2f x with -splash=0"
          % measure_splash(os.path.abspath(args.builddir), args.runs))
    return 0


if __name__ == "__main__":
    sys.exit(main())
