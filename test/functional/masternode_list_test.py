#!/usr/bin/env python3
"""The masternode list between two test-only nodes, A on 127.0.0.2 and B on
127.0.0.3 (B connected to A), on one mock clock. Masternodes are played here:
each has a 70,000-coin collateral paid from A's wallet to a key dumpprivkey
gives, a masternode key of its own, and listens on the address it announces
(127.0.0.5, .6, .9), so the nodes' probes find it reachable. Announcements,
pings, votes and list requests are built, signed and read here with the
shared codec and signer; the refusals are checked by their log lines and
scores, the list by what "fweg" returns."""

import re
import secrets
import time

import message_signing
import tavrin_p2p as p2p
from funded_node import FundedNode, check, parse_args, wait_for_height, wait_until
from testonly_node import TestOnlyNode

BUILDDIR = parse_args().builddir
COIN = 100000000
A_HOST, B_HOST = "127.0.0.2", "127.0.0.3"
OBSERVER, REFUSED, VOTER, B_OBSERVER = "127.0.0.7", "127.0.0.8", "127.0.0.10", "127.0.0.11"
NODE_ARGS = ["-debug=net", "-debug=masternode", "-banscore=100000"]


class Clock:
    """The mock clock of both nodes, moved together; each move waits until
    both nodes' replies carry the new time."""

    def __init__(self, nodes, start):
        self.nodes = nodes
        self.clocks = [p2p.MockClock(node, start) for node in nodes]
        self.now = start

    def set(self, t):
        for clock in self.clocks:
            clock.set(t)
        self.now = t
        for node in self.nodes:
            wait_until(lambda: node.node_time() == t, 30, "the node's clock at %d" % t)


class Net:
    """The two nodes, the clock, and the peers played here."""

    def __init__(self, a, b, clock):
        self.a, self.b, self.clock = a, b, clock

    def peer(self, node, source):
        peer = p2p.Peer(node.port, magic=p2p.TESTPARAMS_MAGIC, host=node.host, source=source, timeout=30.0)
        peer.handshake(timestamp=self.clock.now)
        return peer


def entries(peer, vin=None):
    """The "fwee"s the node answers a list request with (vin None: the whole
    list)."""
    peer.send("fweg", p2p.list_request(vin))
    return [p2p.Announcement.decode(payload) for command, payload in peer.sync() if command == "fwee"]


def commands(peer):
    return [command for command, _ in peer.sync() if command in ("fwee", "fweep", "mvote", "fweg")]


def each_got(sender, peers):
    """The masternode commands each of the peers received, once the node has
    handled what the sender sent."""
    got = {id(sender): commands(sender)}
    return [got[id(peer)] if id(peer) in got else commands(peer) for peer in peers]


def test_refusals(net, mn, score):
    """Each refused announcement or ping: its log line and the score it
    costs the sender. Returns the sender's score after them."""
    now = net.clock.now
    peer = net.peer(net.a, REFUSED)
    stranger = secrets.randbelow(message_signing.N - 1) + 1
    rows = [
        ("signed 3601 s ahead", mn.announcement(now + 3601), r"fwee - Signature rejected, too far into the future", 0),
        ("percentage 101", mn.announcement(now, reward_percentage=101), r"fwee - reward percentage out of range 101\n",
         0),
        ("percentage -1", mn.announcement(now, reward_percentage=-1), r"fwee - reward percentage out of range -1\n", 0),
        ("protocol 60009", mn.announcement(now, protocol=60009),
         r"fwee - ignoring outdated masternode CTxIn\(.*\) protocol version 60009\n", 0),
        ("a signature script", mn.announcement(now, vin=p2p.TxIn(mn.vin.txid, mn.vin.n, b"\x51")),
         r"fwee - Ignore Not Empty ScriptSig", 0),
        ("a bad signature", p2p.Announcement(mn.vin, mn.host, mn.port, now, mn.pubkey, mn.pubkey2,
                                             signature=message_signing.sign(stranger, b"other text")).encode(),
         r"fwee - Got bad masternode address signature\n", 100),
        ("key and input mismatched", p2p.Announcement(mn.vin, mn.host, mn.port, now,
                                                      message_signing.public_key(stranger), mn.pubkey2)
         .sign(stranger).encode(), r"fwee - Got mismatched pubkey and vin\n", 100),
        ("collateral 5 blocks old", mn.announcement(now), r"fwee - Input must have least 6 confirmations\n", 20),
    ]
    for name, payload, line, cost in rows:
        logged = p2p.announced_until_logged(net.a, peer, payload, line)
        if cost:
            check(re.search(p2p.misbehaving_line(peer, score, score + cost), logged), "%s: no score %d -> %d" %
                  (name, score, score + cost))
            score += cost
        else:
            check("Misbehaving" not in logged, "%s: scored" % name)
    check(entries(peer) == [], "a refused announcement was listed")
    peer.close()
    return score


def main():
    a = FundedNode(BUILDDIR, "mn_a", extra_args=NODE_ARGS, host=A_HOST)
    b = TestOnlyNode(BUILDDIR, "mn_b", extra_args=NODE_ARGS + ["-staking=0"], host=B_HOST)
    t0 = int(time.time())
    clock = Clock([a, b], t0)
    peers = []
    try:
        b.extra_args.append("-addnode=%s:%d" % (A_HOST, a.port))
        TestOnlyNode.start(a)
        b.start()
        # A node whose tip changed less than 15 s ago and is hours old counts
        # as downloading, and hands out no work: the clock moves on first.
        clock.set(t0 + 20)
        a.connect_peer()
        net = Net(a, b, clock)

        # Three collaterals confirmed at height h, then five blocks.
        a.fund(1)
        coins = a.collaterals(3)
        h = a.solve(1)[0].height
        a.solve(5)
        wait_for_height(b, h + 5)
        conf_time = a.rpc("getblock", a.rpc("getblockhash", h + 5))["time"]
        t1 = conf_time + 100
        clock.set(t1)
        mn1, mn2, mn3 = (p2p.Masternode(host, *coin)
                         for host, coin in zip(("127.0.0.5", "127.0.0.6", "127.0.0.9"), coins))

        # -- Refusals, the collateral still 5 blocks old; then old enough,
        # but signed before its sixth confirmation.
        score = test_refusals(net, mn1, 0)
        a.solve(1)
        wait_for_height(b, h + 6)
        peer = net.peer(a, REFUSED)
        logged = p2p.announced_until_logged(
            a, peer, mn1.announcement(conf_time - 1),
            r"fwee - Bad sigTime %d for masternode +127\.0\.0\.5:%d +CTxIn\(.*\) \(6 conf block is "
            r"at %d\)\n" % (conf_time - 1, mn1.port, conf_time))
        check("Misbehaving" not in logged, "Bad sigTime scored")
        peer.close()

        # -- A masternode announces itself and is listed: served to a second
        # peer with count, position and last-seen time; from 127/8 it is not
        # relayed.
        observer = net.peer(a, OBSERVER)
        peers.append(observer)
        own = net.peer(a, mn1.host)
        peers.append(own)
        start = len(a.log())
        p2p.announced_until_logged(a, own, mn1.announcement(t1), mn1.listed_line())
        a.wait_for_log(mn1.probed_line(), start=start)
        for _ in range(2):  # the test network answers every whole-list request
            got = entries(observer)
            check(len(got) == 1, "the list: %r" % got)
            e = got[0]
            check((e.vin, e.ip, e.port, e.sig_time, e.pubkey, e.pubkey2) ==
                  (mn1.vin, mn1.host, mn1.port, t1, mn1.pubkey, mn1.pubkey2), "the entry %r" % e)
            check((e.count, e.current, e.last_updated, e.protocol) == (1, 0, t1, 60010), "the entry %r" % e)
            check(message_signing.verify(mn1.pubkey, e.signature, e.signed_text()), "the entry's signature")
        single = entries(observer, mn1.vin)
        check([x.encode() for x in single] == [e.encode()], "the single entry %r" % single)
        check("fwee - Got NEW masternode entry" not in b.log(), "relayed from 127.0.0.5")

        # -- A list reply with a pay-to-script-hash reward and a last-seen time
        # in the future: listed with the reward cleared, and then never served,
        # since the cleared fields no longer match its signature (a receiver
        # would score the sender 100).
        p2sh = bytes([0xa9, 20]) + bytes(range(20)) + bytes([0x87])
        start = len(a.log())
        own2 = net.peer(a, mn2.host)
        peers.append(own2)
        p2p.announced_until_logged(a, own2, mn2.announcement(t1, count=5, current=2, last_updated=t1 + 5000,
                                                             reward_script=p2sh, reward_percentage=30),
                                   mn2.listed_line())
        a.wait_for_log(mn2.probed_line(), start=start)
        check(entries(observer, mn2.vin) == [], "the cleared mn2 served by itself")
        check([e.vin for e in entries(observer)] == [mn1.vin], "the cleared mn2 served in the list")

        # -- The edges of a ping's window, and of an announcement's: signed
        # exactly 3600 s ahead is processed.
        for sig_time, line in ((t1 - 3600, r"fweep - Signature rejected, too far into the past"),
                               (t1 + 3601, r"fweep - Signature rejected, too far into the future"),
                               (t1 - 3599, r"fweep - Got bad masternode address signature")):
            logged = p2p.sent_and_logged(a, own, "fweep", mn1.ping(sig_time, bad=True))
            check(re.search(line, logged), "ping at %+d: %r" % (sig_time - t1, logged[-1500:]))
        own3 = net.peer(a, mn3.host)
        peers.append(own3)
        start = len(a.log())
        replay = mn3.announcement(t1 + 3600)
        p2p.announced_until_logged(a, own3, replay, mn3.listed_line())
        a.wait_for_log(mn3.probed_line(), start=start)
        check([e.vin for e in entries(observer)] == [mn1.vin, mn3.vin],
              "the announcement signed 3600 s ahead was not listed")

        voter = net.peer(a, VOTER)
        peers.append(voter)
        b_observer = net.peer(b, B_OBSERVER)
        peers.append(b_observer)
        wait_until(lambda: b.rpc("getconnectioncount") >= 2, 30, "B's peers")

        def at(offset):
            clock.set(t1 + offset)
            # The same announcement again every 300 s keeps nothing alive.
            own3.send("fwee", replay)
            own3.sync()

        # -- Votes: the first is forwarded to every peer, the sender too.
        at(300)
        a_peers = [voter, observer, own, own2, own3]
        voter.send("mvote", mn1.vote(7))
        got = each_got(voter, a_peers)
        check(got == [["mvote"]] * 5, "the first vote not forwarded to every peer: %r" % got)
        at(600)
        at(900)

        # -- Pings: 1000 s after the refresh only the last ping time moves.
        at(1000)
        own.send("fweep", mn1.ping(t1 + 1000))
        got = each_got(own, a_peers)
        check(got == [[]] * 5, "a ping within 1800 s was relayed: %r" % got)
        check(entries(observer, mn1.vin)[0].last_updated == t1, "a ping within 1800 s refreshed")
        logged = p2p.sent_and_logged(a, own, "fweep", mn1.ping(t1 + 999, bad=True))
        check("Got bad masternode address signature" not in logged, "the last ping time did not move")
        logged = p2p.sent_and_logged(a, own, "fweep", mn1.ping(t1 + 1001, bad=True))
        check("Got bad masternode address signature" in logged, "a newer bad ping not refused")
        # B asks the sender of a ping for an entry it lacks, once in 1800 s.
        b_observer.send("fweep", mn2.ping(t1 + 1000))
        asked = [p2p.TxIn.decode(payload)[0] for command, payload in b_observer.sync() if command == "fweg"]
        check(asked == [mn2.vin], "B asked for %r" % asked)
        at(1200)
        b_observer.send("fweep", mn2.ping(t1 + 1200))
        check(commands(b_observer) == [], "asked again within 1800 s")
        at(1500)

        # -- At 1800 s the ping refreshes and is relayed; B asks A for the
        # entry once and lists it as A gives it.
        at(1800)
        start_b = len(b.log())
        own.send("fweep", mn1.ping(t1 + 1800))
        got = each_got(own, a_peers)
        check(got == [["fweep"]] * 5, "the refreshing ping not relayed to every peer: %r" % got)
        check(entries(observer, mn1.vin)[0].last_updated == t1 + 1800, "not refreshed")
        b.wait_for_log(mn1.probed_line(), start=start_b)
        got = entries(b_observer)
        check(len(got) == 1 and got[0].vin == mn1.vin and (got[0].count, got[0].current, got[0].last_updated) ==
              (1, 0, t1 + 1800), "B's list %r" % got)
        check(len(re.findall(r"fweep - Asking source node for missing entry %s\n" % re.escape(mn1.vin.text()),
                             b.log())) == 1, "B asked A more than once")

        # -- A stop ping: relayed, no longer served, removed at the next
        # clean-up.
        at(2100)
        own2.send("fweep", mn2.ping(t1 + 2100, stop=True))
        check(commands(own2) == ["fweep"], "the stop ping not relayed to its sender")
        relayed = [p2p.parse_ping(payload) for command, payload in observer.sync() if command == "fweep"]
        check(len(relayed) == 1 and relayed[0][3] is True and relayed[0][0] == mn2.vin, "the stop ping %r" % relayed)
        check([commands(peer) for peer in (voter, own, own3)] == [["fweep"]] * 3, "the stop ping not relayed to all")
        check(entries(observer, mn2.vin) == [], "a stopped masternode is served")
        stopped_at = len(a.log())
        for offset in range(2400, 3601, 300):
            at(offset)
        check(len(entries(observer)) == 2, "the replayed announcement was not served at 3600 s")

        # -- 3900 s after its last refresh the replayed masternode is no
        # longer served; a vote 3600 s after the last one is dropped, at 3601
        # s it is forwarded to every peer.
        at(3900)
        got = entries(observer)
        check([e.vin for e in got] == [mn1.vin], "served at 3900 s: %r" % got)
        voter.send("mvote", mn1.vote(8))
        got = each_got(voter, a_peers)
        check(got == [[]] * 5, "a vote within 3601 s forwarded: %r" % got)
        clock.set(t1 + 3901)
        voter.send("mvote", mn1.vote(9))
        got = each_got(voter, a_peers)
        check(got == [["mvote"]] * 5, "the vote at 3601 s not forwarded to every peer: %r" % got)
        b_observer.expect("mvote", timeout=30)

        a.wait_for_log(r"CMasternodeMan: Removing inactive masternode 127\.0\.0\.6:%d - \d+ now\n" % mn2.port,
                       timeout=150, start=stopped_at)
        check(score > 0, "no score")
        for peer in peers:
            peer.close()
        peers = []
        check(b.stop_and_cleanup() == 0, "B did not stop cleanly")
        check(a.stop_and_cleanup() == 0, "A did not stop cleanly")
    finally:
        for peer in peers:
            peer.close()
        b.stop_and_cleanup()
        a.stop_and_cleanup()
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
