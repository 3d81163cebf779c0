#!/usr/bin/env python3
"""Network start and stop of tavrin-testnode: DNS seeding off, the files
StopNode writes (peers.dat always, banlist.dat only when the bans changed;
both read by independent readers), a ban list written here that drops our
peer, a second bind of one address, the fixed-seed line once on a mock clock,
and -addnode."""

import os
import re
import subprocess
import sys
import time

import tavrin_p2p as p2p

PEERS_DAT = os.path.join(p2p.SOURCE_DIR, "src", "test", "net", "peers_dat.py")
BANLIST_DAT = os.path.join(p2p.SOURCE_DIR, "src", "test", "net", "banlist_dat.py")
MAGIC = p2p.TESTNET_MAGIC.hex()


def tool(script, *args):
    result = subprocess.run([sys.executable, script] + list(args), stdout=subprocess.PIPE, text=True)
    return result.returncode, result.stdout.splitlines()


def stop(node):
    code = node.stop()
    assert code == 0, "exit code %s" % code


def files_and_bans(builddir):
    node = p2p.TestNode(builddir, "files")
    peers = os.path.join(node.net_dir, "peers.dat")
    bans = os.path.join(node.net_dir, "banlist.dat")
    try:
        node.start()
        node.wait_for_log(r"DNS seeding disabled")
        node.wait_for_log(r"Invalid or missing banlist\.dat; recreating")
        stop(node)
        assert "dnsseed thread start" not in node.log()
        code, lines = tool(PEERS_DAT, "check", peers, "--magic", MAGIC)
        assert code == 0 and lines[0].startswith("OK"), lines
        assert not os.path.exists(bans), "banlist.dat written though no ban changed"

        # A ban of our own address, and one that ended long ago.
        now = int(time.time())
        tool(BANLIST_DAT, "write", bans, "--magic", MAGIC, "--ban", "10.0.0.0/8:%d:%d:2" % (now - 1000, now - 500),
             "--ban", "127.0.0.1/32:%d:%d:2" % (now, now + 86400))
        node.start()
        peer = p2p.Peer(node.port)
        assert peer.closed_by_node(), "a banned peer was kept"
        peer.close()
        node.wait_for_log(r"connection from 127\.0\.0\.1:\d+ dropped \(banned\)")
        stop(node)
        # The ended ban was swept, so the list changed and was written.
        code, lines = tool(BANLIST_DAT, "read", bans, "--magic", MAGIC)
        assert code == 0 and lines == ["BAN 127.0.0.1/32 %d %d 2" % (now, now + 86400), "OK 1"], lines

        # Loaded and left alone: not written again.
        old = os.stat(bans).st_mtime - 100
        os.utime(bans, (old, old))
        node.start()
        stop(node)
        assert os.stat(bans).st_mtime == old, "an unchanged banlist.dat was written"
    finally:
        node.cleanup()


def second_bind(builddir):
    first = p2p.TestNode(builddir, "bind1")
    second = p2p.TestNode(builddir, "bind2")
    second.port = first.port
    try:
        first.start()
        second.start(wait_bound=False, stderr=subprocess.PIPE)
        _, err = second.process.communicate(timeout=20)
        assert second.process.returncode == 1, second.process.returncode
        second.process = None
        expected = ("Unable to bind to 127.0.0.1:%d on this computer. Tavrin is probably already running."
                    % first.port)
        assert expected in err.decode(), err
        stop(first)
    finally:
        first.cleanup()
        second.cleanup()


def fixed_seeds_once(builddir):
    # A seed node nobody listens on: the connection thread dials it at the
    # start of every round and keeps it for the next, and the line it logs
    # carries the mock time that round saw, while the address manager stays
    # empty.
    unreachable = "127.0.0.1:%d" % p2p.free_port()
    node = p2p.TestNode(builddir, "seeds", extra_args=["-seednode=" + unreachable])
    start = 1700000000
    clock = p2p.MockClock(node, start)
    line = r"Adding fixed seed nodes as DNS doesn't seem to be available\."

    def two_rounds_at(t):
        """Waits until two rounds began at mock time t: the first of them
        then made its fixed-seed check at t."""
        dialled = r"%s trying connection %s " % (p2p.log_stamp(t), re.escape(unreachable))
        p2p.wait_until(lambda: node.count_log(dialled) >= 2, 30, "two rounds at mock time %d" % t)

    with p2p.running(node):
        clock.advance(30)
        two_rounds_at(start + 30)
        assert node.count_log(line) == 0, "added before a minute had passed"
        clock.advance(31)
        node.wait_for_log(line)
        # The test network has no fixed seeds: the manager stays empty, and
        # a second empty minute adds nothing.
        clock.advance(120)
        two_rounds_at(start + 181)
        assert node.count_log(line) == 1, node.count_log(line)


def added_node(builddir):
    with p2p.dialling(builddir, "-addnode", ("target", "adder")):
        pass


def main():
    args = p2p.parse_args()
    files_and_bans(args.builddir)
    second_bind(args.builddir)
    fixed_seeds_once(args.builddir)
    added_node(args.builddir)
    print("p2p_netstart_test: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
