"""Secure messaging's peer commands as a Python peer speaks them to a node:
the payloads of smsgInv, smsgShow, smsgHave (and smsgWant) and smsgMsg,
messages made and solved from their byte layout alone (see
src/test/smsg/smsg_check.py), the bucket hash, a peer of a test-only node
that delivers a message the way the node asks for it, and the node's inbox
as its RPC commands show it.

Tests import it as `import smsg_peer`; only files named *_test.py are run.
"""

import os
import secrets
import socket
import struct
import sys

import tavrin_p2p as p2p
from tavrind_node import check

sys.path.insert(0, os.path.join(p2p.SOURCE_DIR, "src", "test", "smsg"))
import smsg_check  # noqa: E402,F401 (re-exported)

import xxhash  # noqa: E402
from cryptography.hazmat.primitives.asymmetric import ec  # noqa: E402
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat  # noqa: E402

BUCKET = 600
RETENTION = 172800
ADDRESS_VERSION = 0  # only signed messages carry it; these are anonymous


def vch(data):
    """One byte vector as the commands carry it."""
    return p2p.var_bytes(data)


def unvch(payload):
    data, pos = p2p.read_var_bytes(payload, 0)
    check(pos == len(payload), "a byte vector with %d bytes after it" % (len(payload) - pos))
    return data


def bucket_of(t):
    return t // BUCKET * BUCKET


def inv(entries):
    """smsgInv of (bucket time, count, hash) entries."""
    return struct.pack("<I", len(entries)) + b"".join(struct.pack("<qII", t, n, h) for t, n, h in entries)


def show(times):
    return struct.pack("<I", len(times)) + b"".join(struct.pack("<q", t) for t in times)


def tokens(bucket, messages):
    """smsgHave or smsgWant of the messages: their times and samples."""
    return struct.pack("<q", bucket) + b"".join(token(m) for m in messages)


def token(message):
    """A message's time and sample, 16 bytes as the commands list them."""
    sample = message[104:112] if len(message) >= 112 else bytes(8)
    return message[7:15] + sample


def bunch(bucket, messages, count=None):
    return struct.pack("<Iq", len(messages) if count is None else count, bucket) + b"".join(messages)


def new_key():
    """(private key, compressed public key bytes) of a fresh key."""
    key = ec.generate_private_key(ec.SECP256K1())
    return key, key.public_key().public_bytes(Encoding.X962, PublicFormat.CompressedPoint)


def new_message(text, stamp, pubkey=None):
    """An anonymous message to the public key (bytes; a fresh key's when
    None), solved."""
    if pubkey is None:
        pubkey = new_key()[1]
    return smsg_check.with_proof_of_work(smsg_check.encrypt(pubkey.hex(), "anon", ADDRESS_VERSION, text, stamp))


def raw_message(stamp, payload):
    """A message of the payload's bytes as they are (no encryption), stamped,
    solved: valid to every peer, though no one can read it."""
    header = b"\0" * 4 + b"\x01\x01\x00" + struct.pack("<q", stamp) + secrets.token_bytes(16 + 33 + 32) + \
        b"\0" * 4 + struct.pack("<I", len(payload))
    return smsg_check.with_proof_of_work(header + payload)


def bucket_hash(messages):
    """The hash a node holding exactly these messages gives their bucket."""
    samples = sorted(set(token(m) for m in messages))
    return xxhash.xxh32(b"".join(t[8:] for t in samples), seed=1).intdigest()


class MessagingPeer(p2p.Peer):
    """A peer of a test-only node (-testparams) that has done the base
    handshake, its version stamped `timestamp` (now when None)."""

    IGNORED = ("ping", "getblocks", "smsgPing", "smsgInv")

    def __init__(self, node, source=None, timestamp=None, rcvbuf=None):
        """From the address source (127.0.0.x) when given. rcvbuf: a receive
        buffer set before connecting, so that once this peer stops reading
        what the node sends waits in the node's own queue."""
        if rcvbuf is None:
            super().__init__(node.port, magic=p2p.TESTPARAMS_MAGIC, source=source)
        else:
            self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
            self.sock.settimeout(10.0)
            self.sock.bind((source or "127.0.0.1", 0))
            self.sock.connect(("127.0.0.1", node.port))
            self.buffer = b""
            self.magic = p2p.TESTPARAMS_MAGIC
        self.handshake(timestamp=timestamp)

    def enable(self):
        """Answers the node's smsgPing, which marks this peer as running
        messaging."""
        self.expect("smsgPing")
        self.send("smsgPong")

    def answers(self, command, payload=None):
        """Sends a command and returns what the node sent before answering
        the ping that follows it (its own smsgPing and smsgInv left out)."""
        self.send(command, b"" if payload is None else vch(payload))
        return self.sync(ignore=self.IGNORED)

    def deliver(self, node, message):
        """Offers the message (one more in its bucket than this peer has told
        of), is asked to show, list and send it, and checks that the node's
        bucket file then holds it."""
        bucket = bucket_of(struct.unpack_from("<q", message, 7)[0])
        got = self.answers("smsgInv", inv([(bucket, 1, bucket_hash([message]))]))
        check(got == [("smsgShow", vch(show([bucket])))], "the offer was answered %s" % got)
        got = self.answers("smsgHave", tokens(bucket, [message]))
        check(got == [("smsgWant", vch(tokens(bucket, [message])))], "the list was answered %s" % got)
        check(self.answers("smsgMsg", bunch(bucket, [message])) == [], "the bunch was answered")
        with open(os.path.join(node.netdir, "smsgStore", "%d_01.dat" % bucket), "rb") as f:
            check(message in f.read(), "the message is not in its bucket file")


def messages(reply):
    """The values of the "message" members of a mailbox listing, and the
    closing result."""
    check(reply[-1][0] == "result", "no closing result: %r" % reply)
    check(all(name == "message" for name, _ in reply[:-1]), "members: %r" % reply)
    return [value for _, value in reply[:-1]], reply[-1][1]


def inbox_texts(node):
    """The texts of every message in the node's inbox (smsginbox all)."""
    shown, _ = messages(node.rpc_lists("smsginbox", "all"))
    return [dict(m)["text"] for m in shown if isinstance(m, list)]
