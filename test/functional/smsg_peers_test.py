#!/usr/bin/env python3
"""What one messaging peer can make a test-only node do to the others, with
Python peers on the wire (smsg_peer.py):

- smsgHave sent unasked, over and over, locks no bucket: an honest peer
  offering the bucket meanwhile is asked for its message, which is stored.
- A peer that stops reading and lists tens of thousands of messages it lacks
  in each bucket it is asked to show is asked for at most one bunch's worth
  (500) a bucket: the node queues kilobytes for it, not its own bytes back.
- A node whose clock is 90 s slow judges message times by the network's
  adjusted time: a peer stamping by the network's clock is neither scored nor
  refused.
"""

import re
import struct
import time

import tavrin_p2p as p2p
from smsg_peer import BUCKET, MessagingPeer, bucket_of, inv, new_message, show, tokens, unvch, vch
from testonly_node import TestOnlyNode, check, parse_args


def started(builddir, name, clock_offset=None):
    """A test-only node with messaging on and both its threads running; with
    clock_offset its clock is the mock time of now + clock_offset."""
    node = TestOnlyNode(builddir, name, extra_args=["-debug=smessage"])
    try:
        if clock_offset is not None:
            p2p.MockClock(node, int(time.time()) + clock_offset)
        node.start()
        p2p.wait_until(lambda: {"tavrin-smsg", "tavrin-smsg-pow"} <= set(node.thread_names()), 20,
                       "both messaging threads")
    except BaseException:
        node.stop_and_cleanup()
        raise
    return node


def points(node, peer):
    """The misbehaviour lines of the peer in the node's log."""
    return re.findall(r"Misbehaving: 127\.0\.0\.1:%d " % peer.sock.getsockname()[1], node.log())


def test_unasked_have(builddir):
    node = started(builddir, "smsghave")
    try:
        intruder, honest = MessagingPeer(node), MessagingPeer(node)
        now = int(time.time())
        lacking = new_message(b"never delivered", now)
        bucket = bucket_of(now)
        for _ in range(20):
            intruder.send("smsgHave", vch(tokens(bucket, [lacking])))
        got = intruder.sync(ignore=MessagingPeer.IGNORED)
        check(got == [], "unasked smsgHave answered %s" % [c for c, _ in got])
        node.wait_for_log(r"smsgHave of bucket %d, which peer \d+ was not asked to show\.\n" % bucket)

        # The bucket is not locked for the intruder: the honest peer delivers.
        honest.deliver(node, new_message(b"from an honest peer", now))
        check(not points(node, intruder) and not points(node, honest), "points were given")
        intruder.close()
        honest.close()
    finally:
        check(node.stop_and_cleanup() == 0, "the node did not stop cleanly")


def test_unread_want(builddir):
    node = started(builddir, "smsgwant")
    try:
        peer = MessagingPeer(node, rcvbuf=4096)
        now = int(time.time())
        buckets = [bucket_of(now) - BUCKET * (2 + i) for i in range(10)]
        got = peer.answers("smsgInv", inv([(t, 1, 1) for t in buckets]))
        check(got == [("smsgShow", vch(show(buckets)))], "the offer was answered %s" % got)

        # It reads nothing while it lists 50,000 messages the node lacks in
        # each bucket (800 KB a list).
        listed = {t: b"".join(struct.pack("<qQ", t + i % BUCKET, i) for i in range(50000)) for t in buckets}
        for t in buckets:
            peer.send("smsgHave", vch(struct.pack("<q", t) + listed[t]))
        got = peer.sync(ignore=MessagingPeer.IGNORED, timeout=60)
        wants = [unvch(payload) for command, payload in got if command == "smsgWant"]
        check(len(wants) == len(buckets), "%d smsgWant for %d buckets" % (len(wants), len(buckets)))
        for t, want in zip(buckets, wants):
            check(want == struct.pack("<q", t) + listed[t][:500 * 16],
                  "bucket %d: %d entries asked for" % (t, (len(want) - 8) // 16))
        peer.close()
    finally:
        check(node.stop_and_cleanup() == 0, "the node did not stop cleanly")


def test_skewed_clock(builddir):
    # The network's clock stands 10 s into a bucket; the node's is 90 s
    # behind it, where that bucket lies 80 s ahead.
    network = bucket_of(int(time.time())) + 10
    node = started(builddir, "smsgclock", clock_offset=network - 90 - int(time.time()))
    try:
        peer = MessagingPeer(node, timestamp=network)
        # With the peer above, three more of distinct addresses give the
        # median of five samples (the node's own 0 among them): +90.
        others = [MessagingPeer(node, source="127.0.0.%d" % i, timestamp=network) for i in (2, 3, 4)]
        node.wait_for_log(r"nTimeOffset = \+90 ")
        peer.deliver(node, new_message(b"stamped by the network's clock", network))
        check(not points(node, peer), "the peer was scored: %s" % points(node, peer))
        for p in others + [peer]:
            p.close()
    finally:
        check(node.stop_and_cleanup() == 0, "the node did not stop cleanly")


def main():
    args = parse_args()
    test_unasked_have(args.builddir)
    test_unread_want(args.builddir)
    test_skewed_clock(args.builddir)
    print("smsg_peers_test: OK")


if __name__ == "__main__":
    main()
