#!/usr/bin/env python3
"""Secure messaging's peer protocol on the wire: a Python peer speaks the ten
"smsg" commands to a test-only node. The handshake, a message asked for and
delivered through smsgInv, smsgShow, smsgHave, smsgWant and smsgMsg, stored
byte for byte and then matched; every fault that costs a peer one point; and
the bounds on smsgShow, made-up bucket times and bunches whose stated sizes
run past their data. A node started with -nosmsg starts no messaging thread
and answers none of the commands.

Messages are made and solved here from their byte layout alone (see
smsg_peer.py).
"""

import os
import re
import struct
import time

import tavrin_p2p as p2p
from smsg_peer import BUCKET, MessagingPeer, bucket_hash, bucket_of, bunch, inv, new_message, show, tokens, unvch, vch
from testonly_node import TestOnlyNode, check, parse_args


def count_log(node, pattern):
    return len(re.findall(pattern, node.log()))


def test_no_messaging(builddir):
    node = TestOnlyNode(builddir, "nosmsg", extra_args=["-nosmsg", "-debug=smessage"])
    try:
        node.start()
        node.wait_for_log(r"Secure messaging not started\.\n")
        names = node.thread_names()
        check("tavrin-smsg" not in names and "tavrin-smsg-pow" not in names, "messaging threads: %s" % names)
        peer = MessagingPeer(node)
        got = [c for c, _ in peer.sync()]
        for command in ("smsgPing", "smsgInv"):
            got += [c for c, _ in peer.answers(command, None if command == "smsgPing" else inv([]))]
        got += [c for c, _ in peer.sync()]
        check(not any(c.startswith("smsg") for c in got), "a node without messaging sent %s" % got)
        check("SecureMsgReceiveData()" not in node.log(), "the handlers were called")
        peer.close()
    finally:
        check(node.stop_and_cleanup() == 0, "the node did not stop cleanly")


def test_protocol(builddir):
    node = TestOnlyNode(builddir, "smsgpeer", extra_args=["-debug=smessage"])
    try:
        node.start()
        node.wait_for_log(r"Secure messaging starting\.\n")
        p2p.wait_until(lambda: {"tavrin-smsg", "tavrin-smsg-pow"} <= set(node.thread_names()), 20,
                       "both messaging threads")
        store = os.path.join(node.netdir, "smsgStore")

        # Handshake: the node pings at its first pass and answers a ping.
        peer = MessagingPeer(node)
        peer.expect("smsgPing")
        peer.send("smsgPong")
        check(("smsgPong", b"") in peer.answers("smsgPing"), "no smsgPong")

        # A message the node lacks: asked to see, listed, wanted, delivered.
        now = int(time.time())
        message = new_message(b"over the wire", now)
        bucket = bucket_of(now)
        got = peer.answers("smsgInv", inv([(bucket, 1, 12345)]))
        check(got == [("smsgShow", vch(show([bucket])))], "smsgInv answered %s" % got)
        got = peer.answers("smsgHave", tokens(bucket, [message]))
        check(got == [("smsgWant", vch(tokens(bucket, [message])))], "smsgHave answered %s" % got)
        got = peer.answers("smsgMsg", bunch(bucket, [message]))
        check(got == [], "smsgMsg answered %s" % got)
        path = os.path.join(store, "%d_01.dat" % bucket)
        with open(path, "rb") as f:
            check(f.read() == message, "the bucket file does not hold the message as sent")
        # Now the buckets match, and the node offers its own with the same hash.
        got = peer.answers("smsgInv", inv([(bucket, 1, bucket_hash([message]))]))
        check(len(got) == 1 and got[0][0] == "smsgMatch", "a matching inventory answered %s" % got)
        check(abs(struct.unpack("<q", unvch(got[0][1]))[0] - now) < 600, "the match time")
        offered = unvch(peer.expect("smsgInv", timeout=30))
        check(offered == inv([(bucket, 1, bucket_hash([message]))]), "the node offered %s" % offered.hex())

        # Every fault costs one point; the rest none.
        now = int(time.time())
        expired = bucket_of(now - 172800) - 1200
        future = bucket_of(now) + 1200
        bad = bytearray(new_message(b"spoilt", now))
        bad[110] ^= 1
        cases = [
            ("smsgInv of 3 bytes", "smsgInv", b"\1\0\0", 1),
            ("smsgInv of 290 entries", "smsgInv", inv([(bucket, 1, 1)] * 290), 1),
            ("smsgInv short of its entries", "smsgInv", struct.pack("<I", 2) + b"\0" * 20, 1),
            ("smsgInv of an expired bucket", "smsgInv", inv([(expired, 1, 1)]), 1),
            ("smsgInv of a future bucket", "smsgInv", inv([(future, 1, 1)]), 1),
            ("smsgInv of a time that is no bucket's", "smsgInv", inv([(bucket + 7, 1, 1)]), 0),
            ("smsgHave of a future bucket", "smsgHave", struct.pack("<q", future), 1),
            ("smsgHave of an expired bucket", "smsgHave", struct.pack("<q", expired), 0),
            ("smsgShow of 3 bytes", "smsgShow", b"\1\0\0", 0),
            ("smsgShow of 290 buckets", "smsgShow", show([bucket - BUCKET] * 290), 1),
            ("smsgWant of 7 bytes", "smsgWant", b"\0" * 7, 0),
            ("smsgMsg of no message", "smsgMsg", bunch(bucket, []), 1),
            ("smsgMsg of 501 messages", "smsgMsg", bunch(bucket, [], count=501), 1),
            ("smsgMsg of a bad message", "smsgMsg", bunch(bucket, [bytes(bad)]), 1),
            ("smsgMsg of a future bucket", "smsgMsg", bunch(future, [bytes(bad)]), 0),
            ("smsgMatch of 7 bytes", "smsgMatch", b"\0" * 7, 1),
            ("smsgIgnore of 7 bytes", "smsgIgnore", b"\0" * 7, 1),
        ]
        pattern = r"Misbehaving: 127\.0\.0\.1:%d " % peer.sock.getsockname()[1]
        score = 0
        for name, command, payload, points in cases:
            peer.answers(command, payload)
            score += points
            if points:
                node.wait_for_log(p2p.misbehaving_line(peer, score - 1, score))
            check(count_log(node, pattern) == score, "%s: %d points in all, %d expected" %
                  (name, count_log(node, pattern), score))

        # One bucket named 100,000 times is shown once, for one point.
        got = peer.answers("smsgShow", show([bucket] * 100000))
        check([c for c, _ in got] == ["smsgHave"], "a repeated bucket was shown %d times" % len(got))
        check(unvch(got[0][1]) == tokens(bucket, [message]), "smsgHave lists %s" % got[0][1].hex())
        score += 1
        node.wait_for_log(p2p.misbehaving_line(peer, score - 1, score))

        # Made-up bucket times are asked for but leave no bucket behind:
        # asked to show them, the node has none.
        made_up = [bucket - BUCKET * (20 + 3 * i) for i in range(50)]
        got = peer.answers("smsgInv", inv([(t, 1, 1) for t in made_up]))
        check(got == [("smsgShow", vch(show(made_up)))], "made-up buckets answered %s" % got)
        for t in made_up[:10]:
            peer.answers("smsgHave", struct.pack("<q", t))
        got = peer.answers("smsgShow", show(made_up))
        check(got == [], "buckets made by looking: %s" % [c for c, _ in got])

        # Stated sizes that run past the bunch (one wrapping 104 + size in 32
        # bits): nothing is read past it, the node goes on.
        for stated in (0xFFFFFFF0, 0xFFFFFF98):
            header = bytearray(new_message(b"short", now)[:104])
            header[100:104] = struct.pack("<I", stated)
            peer.answers("smsgMsg", bunch(bucket, [bytes(header)]))
        check(count_log(node, r"Error: not enough data sent, n = 12\.\n") == 2, "the bunches were read on")
        check(count_log(node, pattern) == score, "a short bunch cost points")
        peer.close()
    finally:
        started = time.time()
        code = node.stop_and_cleanup()
        check(code == 0, "the node exited with %s" % code)
        check(time.time() - started < 30, "the stop took %.0f s" % (time.time() - started))


def main():
    args = parse_args()
    test_no_messaging(args.builddir)
    test_protocol(args.builddir)
    print("smsg_protocol_test: OK")


if __name__ == "__main__":
    main()
