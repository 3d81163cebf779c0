#!/usr/bin/env python3
"""The message store of a test-only node against damage, restarts and a full
disk, with Python peers (smsg_peer.py) and a second node:

- A stored message one of whose payload bits flipped on disk is dropped when
  the index is built: a node that syncs with this one fetches what it holds
  whole and then matches, never receiving the damaged message (each copy of
  which would cost the node a point, every time the peer asked).
- A valid message with a payload of 5 bytes is indexed after a restart as it
  was when it arrived: the bucket's count and hash stay, and offered again it
  is held, not appended a second time.
- While the message database's writes fail (tavrin-testnode's
  -smsgdbfullfile), a message for an own address is stored but not filed; a
  send says why it failed. Once the writes work, the next housekeeping pass
  files it, and one left unfiled at a stop is filed at the next start.
"""

import os
import re
import time

import tavrin_p2p as p2p
from smsg_peer import MessagingPeer, bucket_hash, bucket_of, inbox_texts, inv, new_message, raw_message
from testonly_node import TestOnlyNode, check, parse_args

# A housekeeping pass runs every 30 s; three of them under a loaded machine.
HOUSEKEEPING = 90


def messaging_node(builddir, name, extra=()):
    return TestOnlyNode(builddir, name, extra_args=["-debug=smessage"] + list(extra))


def bucket_stats(node, bucket):
    """(message count, hash) of the bucket as smsgbuckets shows it."""
    for name, value in node.rpc_lists("smsgbuckets", "stats"):
        fields = dict(value)
        if name == "bucket" and fields["bucket"] == str(bucket):
            return fields["no. messages"], fields["hash"]
    return None


def test_damaged_record(builddir):
    now = int(time.time())
    whole = new_message(b"kept whole", now - 1200)
    damaged = bytearray(new_message(b"one bit flips on disk", now - 2400))
    damaged[104 + 20] ^= 0x10
    holder = messaging_node(builddir, "smsgdamaged")
    asker = None
    try:
        store = os.path.join(holder.netdir, "smsgStore")
        os.makedirs(store)
        paths = {}
        for message in (whole, bytes(damaged)):
            paths[message] = os.path.join(store, "%d_01.dat" % bucket_of(int.from_bytes(message[7:15], "little")))
            with open(paths[message], "wb") as f:
                f.write(message)
        holder.start()
        asker = messaging_node(builddir, "smsgasker", ["-connect=127.0.0.1:%d" % holder.port])
        asker.start()

        def matched():
            check("Misbehaving" not in asker.log(), "the holder was scored:\n%s" %
                  "\n".join(re.findall(r".*Misbehaving.*", asker.log())))
            return ("SecureMsg added to bucket %d." % bucket_of(now - 1200)) in asker.log() and \
                "Peer buckets matched at" in holder.log()
        p2p.wait_until(matched, 90, "the asker to fetch the whole message and match")
        holder.wait_for_log(r"ERROR: SecureMsgBuildBucketSet\(\): %s holds no valid record at byte 0, " %
                            re.escape(os.path.basename(paths[bytes(damaged)])))
        check(os.path.getsize(paths[bytes(damaged)]) == 0, "the damaged record was not cut off")
        check(not os.path.exists(os.path.join(asker.netdir, "smsgStore", os.path.basename(paths[bytes(damaged)]))),
              "the asker stored the damaged bucket")
    finally:
        for node in (asker, holder):
            if node is not None:
                check(node.stop_and_cleanup() == 0, "a node did not stop cleanly")


def test_short_payload(builddir):
    node = messaging_node(builddir, "smsgshort")
    try:
        node.start()
        now = int(time.time())
        short = raw_message(now, os.urandom(5))
        bucket = bucket_of(now)
        path = os.path.join(node.netdir, "smsgStore", "%d_01.dat" % bucket)
        peer = MessagingPeer(node)
        peer.deliver(node, short)
        peer.close()
        before, size = bucket_stats(node, bucket), os.path.getsize(path)
        check(before == ("1", str(bucket_hash([short]))), "stats %r" % (before,))

        check(node.stop() == 0, "the node did not stop cleanly")
        node.start()
        check(bucket_stats(node, bucket) == before, "after the restart: %r" % (bucket_stats(node, bucket),))
        peer = MessagingPeer(node)
        got = peer.answers("smsgInv", inv([(bucket, 1, bucket_hash([short]))]))
        check([c for c, _ in got] == ["smsgMatch"], "offered again, it was answered %s" % got)
        check(os.path.getsize(path) == size, "the bucket file grew from %d to %d bytes" % (size, os.path.getsize(path)))
        peer.close()
    finally:
        check(node.stop_and_cleanup() == 0, "the node did not stop cleanly")


def test_full_disk(builddir):
    node = messaging_node(builddir, "smsgfull")
    full = os.path.join(node.root, "disk-full")
    node.extra_args.append("-smsgdbfullfile=" + full)
    try:
        node.start()
        address = node.rpc("getnewaddress")
        pubkey = bytes.fromhex(node.rpc("validateaddress", address)["pubkey"])
        peer = MessagingPeer(node)
        now = int(time.time())
        unfiled = r"the message could not be filed; it waits in its wallet locked file\.\n"

        open(full, "w").close()
        first = b"First, while the disk is full."
        peer.deliver(node, new_message(first, now, pubkey))
        node.wait_for_log(unfiled)
        check(inbox_texts(node) == [], "filed on a full disk")
        reply = node.rpc_lists("smsgsendanon", address, "not queued")
        check(reply == [["result", "Send failed."], ["error", "Could not write DB: IO error: No space left on device"]],
              "the send answered %r" % reply)

        os.remove(full)
        p2p.wait_until(lambda: inbox_texts(node) == [first.decode()], HOUSEKEEPING, "the first message filed")

        open(full, "w").close()
        second = b"Second, stored before a stop."
        logged = len(node.log())
        peer.deliver(node, new_message(second, now, pubkey))
        node.wait_for_log(unfiled, start=logged)
        peer.close()
        check(node.stop() == 0, "the node did not stop cleanly")
        os.remove(full)
        node.start()
        check(sorted(inbox_texts(node)) == sorted([first.decode(), second.decode()]), "the inbox after the start: %r" %
              inbox_texts(node))
    finally:
        check(node.stop_and_cleanup() == 0, "the node did not stop cleanly")


def main():
    args = parse_args()
    test_damaged_record(args.builddir)
    test_short_payload(args.builddir)
    test_full_disk(args.builddir)
    print("smsg_store_test: OK")


if __name__ == "__main__":
    main()
