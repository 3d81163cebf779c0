#!/usr/bin/env python3
"""Two test-only nodes on 127.0.0.1 sync their message stores. A signed
message for a new address of node B (getnewaddress, which puts it on B's
messaging list), written here into node A's bucket store before A starts,
reaches B within a few passes; B's bucket file then holds the same bytes.
After B stops, its message database (read with plyvel) holds the inbox
record, which decrypts here to the original text and sender; B's smsg.ini
lists the address with the flags of the new-address options.

Messages are made, solved and opened from their byte layout alone (see
src/test/smsg/smsg_check.py).
"""

import os
import secrets
import struct
import sys
import time

import tavrin_p2p as p2p
from chain_oracle import base58check, base58check_decode, hash160
from testonly_node import TestOnlyNode, check, parse_args

sys.path.insert(0, os.path.join(p2p.SOURCE_DIR, "src", "test", "smsg"))
import smsg_check  # noqa: E402

import crypter_check  # noqa: E402 (beside smsg_check: the curve arithmetic)
import plyvel  # noqa: E402

TEXT = b"From one test node to the other, through the bucket store."


def compact(data, pos):
    length, pos = p2p.read_compact_size(data, pos)
    return data[pos:pos + length], pos + length


def inbox_records(path):
    """(key, time received, status, address to, outbox address, message) of
    every "im" record."""
    db = plyvel.DB(path, create_if_missing=False)
    try:
        records = []
        for key, value in db.iterator(prefix=b"im"):
            received, status, folder = struct.unpack_from("<qBH", value, 0)
            to, pos = compact(value, 11)
            outbox, pos = compact(value, pos)
            message, pos = compact(value, pos)
            check(pos == len(value) and folder == 0, "an inbox record of another form")
            records.append((key, received, status, to.decode(), outbox.decode(), message))
        return records
    finally:
        db.close()


def main():
    builddir = parse_args().builddir
    node_b = TestOnlyNode(builddir, "smsg_b", extra_args=["-debug=smessage"])
    node_a = None
    try:
        node_b.start()
        address = node_b.rpc("getnewaddress")
        pubkey = node_b.rpc("validateaddress", address)["pubkey"]
        version, _ = base58check_decode(address)
        _, secret = base58check_decode(node_b.rpc("dumpprivkey", address))
        check(len(secret) == 33 and secret[32] == 1, "not a compressed key's secret")

        sender_secret = secrets.token_bytes(32)
        sender = base58check(version, hash160(crypter_check.public_key(sender_secret, True)))
        now = int(time.time())
        message = smsg_check.with_proof_of_work(smsg_check.encrypt(pubkey, sender_secret.hex(), version, TEXT, now))
        bucket_file = "%d_01.dat" % (now // 600 * 600)

        node_a = TestOnlyNode(builddir, "smsg_a", extra_args=["-debug=smessage",
                                                              "-connect=127.0.0.1:%d" % node_b.port])
        os.makedirs(os.path.join(node_a.netdir, "smsgStore"))
        with open(os.path.join(node_a.netdir, "smsgStore", bucket_file), "wb") as f:
            f.write(message)
        node_a.start()
        node_a.wait_for_log(r"Processed 1 files, loaded 1 buckets containing 1 messages\.\n")
        node_b.wait_for_log(r"SecureMsg saved to inbox, received with %s\.\n" % address, timeout=90)
        with open(os.path.join(node_b.netdir, "smsgStore", bucket_file), "rb") as f:
            check(f.read() == message, "B's bucket file differs from A's")
        names = node_b.thread_names()
        check("tavrin-smsg" in names and "tavrin-smsg-pow" in names, "threads: %s" % names)

        started = time.time()
        check(node_b.stop() == 0, "B did not stop cleanly")
        check(time.time() - started < 30, "B took %.0f s to stop" % (time.time() - started))
        records = inbox_records(os.path.join(node_b.netdir, "smsgDB"))
        check(len(records) == 1, "%d inbox records" % len(records))
        key, received, status, to, outbox, stored = records[0]
        check(key == b"im" + message[7:15] + message[104:112], "the record's key")
        check(stored == message and to == address and outbox == "" and status == 1, "the record")
        check(abs(received - now) < 600, "received at %d" % received)
        sent, sender_read, text = smsg_check.decrypt(secret[:32].hex(), version, stored)
        check((sent, sender_read, text) == (now, sender, TEXT), "decrypted %r" % ((sent, sender_read, text),))

        with open(os.path.join(node_b.netdir, "smsg.ini")) as f:
            ini = f.read()
        check("key=%s|1|1\n" % address in ini, "smsg.ini: %r" % ini)
    finally:
        for node in (node_a, node_b):
            if node is not None:
                node.stop_and_cleanup()
    print("smsg_sync_test: OK")


if __name__ == "__main__":
    main()
