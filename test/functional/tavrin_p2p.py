"""Shared helpers of the functional tests: starting and stopping nodes in
temporary data directories on 127.0.0.1, and an independent peer-to-peer
message codec (standard library only: socket, struct, hashlib).

Tests import it as `import tavrin_p2p`; only files named *_test.py are run.
"""

import argparse
import contextlib
import hashlib
import os
import random
import re
import secrets
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import time

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
TESTNET_MAGIC = bytes.fromhex("fbc0b6df")
# The genesis block of both networks, as its hash is shown (most significant
# byte first), and its time.
GENESIS_HASH_HEX = "0000aedef57e41b5cd944d5408485b34cc8c4bdd8e20776aa4ae135205653569"
GENESIS_TIME = 1522095587
MSG_TX, MSG_BLOCK = 1, 2
MSG_LOCK_REQUEST, MSG_LOCK_VOTE = 4, 5
MSG_SPORK, MSG_MASTERNODE_WINNER = 6, 7
# Most block announcements one "getblocks" is answered with.
GETBLOCKS_LIMIT = 500
# The test-only parameter set of the test programs (-testparams).
TESTPARAMS_MAGIC = bytes.fromhex("c37d5a19")
PROTOCOL_VERSION = 60010
NODE_NETWORK = 1


def parse_args():
    parser = argparse.ArgumentParser()
    # Absolute at once: tests change directory and hand the path to programs
    # that run elsewhere.
    parser.add_argument("--builddir", required=True, type=os.path.abspath)
    return parser.parse_args()


# Both networks' peer and RPC ports.
DEFAULT_PORTS = (31953, 31944, 33232, 33233)
# Claims on the ports this process took, held until it exits.
_claimed_ports = []


def free_port():
    """A TCP port on 127.0.0.1 that nothing listens on right now and that no
    other test on this machine has taken.

    A port the kernel hands out for bind(0) is one of its ephemeral ports,
    which any outgoing connection of a test running beside this one may take
    before our node binds it; so ports come from the ten thousand below that
    range, less the networks' default ports (tests of a default port take
    those). The claim is an abstract Unix socket: no file, and gone with the
    process."""
    with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
        ephemeral_low = int(f.read().split()[0])
    high = ephemeral_low - 1
    low = max(1024, high - 9999)
    rng = random.SystemRandom()
    for _ in range(2000):
        port = rng.randint(low, high)
        if port in DEFAULT_PORTS:
            continue
        claim = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            claim.bind("\0tavrin-test-port-%d" % port)
            with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
                s.bind(("127.0.0.1", port))
        except OSError:
            claim.close()
            continue
        _claimed_ports.append(claim)
        return port
    raise AssertionError("no free port between %d and %d" % (low, high))


def private_env(home, extra=None):
    """The environment for a program a test starts: this one's, with HOME at
    the test's own directory (and the extra variables)."""
    env = dict(os.environ)
    env["HOME"] = home
    env.update(extra or {})
    return env


def log_stamp(t):
    """The time a debug.log line begins with for Unix time t (a node on a
    mock clock stamps its lines with the mock time), as a regular expression."""
    return re.escape(time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(t)))


def wait_until(predicate, timeout=20.0, what="condition", interval=0.05):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if predicate():
            return
        time.sleep(interval)
    raise AssertionError("timed out waiting for " + what)


# ---------------------------------------------------------------------------
# Message codec
# ---------------------------------------------------------------------------

def dsha256(data):
    return hashlib.sha256(hashlib.sha256(data).digest()).digest()


def compact_size(n):
    if n < 253:
        return struct.pack("<B", n)
    if n <= 0xFFFF:
        return b"\xfd" + struct.pack("<H", n)
    if n <= 0xFFFFFFFF:
        return b"\xfe" + struct.pack("<I", n)
    return b"\xff" + struct.pack("<Q", n)


def read_compact_size(data, pos):
    first = data[pos]
    if first < 253:
        return first, pos + 1
    fmt, size = {253: ("<H", 2), 254: ("<I", 4), 255: ("<Q", 8)}[first]
    return struct.unpack_from(fmt, data, pos + 1)[0], pos + 1 + size


def frame(command, payload=b"", magic=TESTNET_MAGIC, checksum=None, size=None):
    """A whole message: header and payload. checksum and size override the
    header's fields to make broken frames."""
    if checksum is None:
        checksum = dsha256(payload)[:4]
    if size is None:
        size = len(payload)
    name = command.encode("ascii")
    return magic + name + b"\0" * (12 - len(name)) + struct.pack("<I", size) + checksum + payload


def inv_payload(entries):
    """An "inv", "getdata" or "notfound" payload of (type, 32-byte hash)."""
    return compact_size(len(entries)) + b"".join(struct.pack("<i", t) + h for t, h in entries)


def parse_inv(payload):
    count, pos = read_compact_size(payload, 0)
    entries = []
    for _ in range(count):
        entries.append((struct.unpack_from("<i", payload, pos)[0], payload[pos + 4:pos + 36]))
        pos += 36
    assert pos == len(payload), "trailing bytes after %d entries" % count
    return entries


def locator_payload(hashes, stop=bytes(32)):
    """A "getblocks" or "getheaders" payload: a locator of the hashes (as
    stored, least significant byte first), then the stop hash."""
    return struct.pack("<i", PROTOCOL_VERSION) + compact_size(len(hashes)) + b"".join(hashes) + stop


def block_hash(header):
    """The identity hash of an 80-byte header: scrypt (N 1024, r 1, p 1) below
    version 7, double SHA-256 from version 7 on; least significant byte
    first, as stored."""
    version = struct.unpack_from("<i", header, 0)[0]
    if version < 7:
        return hashlib.scrypt(header, salt=header, n=1024, r=1, p=1, dklen=32)
    return dsha256(header)


def hash_hex(h):
    """A stored 32-byte hash as it is shown."""
    return h[::-1].hex()


def parse_headers(payload):
    """The 80-byte headers of a "headers" payload, checking that each has no
    transactions and no signature (82 bytes)."""
    count, pos = read_compact_size(payload, 0)
    assert len(payload) - pos == 82 * count, "headers of %d bytes for %d entries" % (len(payload) - pos, count)
    headers = []
    for _ in range(count):
        assert payload[pos + 80:pos + 82] == b"\0\0", "a header with transactions or a signature"
        headers.append(payload[pos:pos + 80])
        pos += 82
    return headers


def parse_version(payload):
    """(version, services, start height) of a "version" payload."""
    version, services = struct.unpack_from("<iQ", payload, 0)
    # time, the two addresses, the nonce; then the sub-version text.
    length, pos = read_compact_size(payload, 20 + 26 + 26 + 8)
    return version, services, struct.unpack_from("<i", payload, pos + length)[0]


def scan_block_file(path, magic=TESTNET_MAGIC):
    """(blocks after the genesis block, time of the last) of a block file as
    -loadblock reads it: each block after the network magic and its size."""
    count, last_time = 0, 0
    with open(path, "rb") as f:
        data = f.read()
    pos = 0
    while pos + 8 <= len(data):
        assert data[pos:pos + 4] == magic, "no block record at byte %d" % pos
        size = struct.unpack_from("<I", data, pos + 4)[0]
        header = data[pos + 8:pos + 88]
        if header[4:36] != bytes(32):
            count += 1
        last_time = max(last_time, struct.unpack_from("<I", header, 68)[0])
        pos += 8 + size
    return count, last_time


def misbehaving_line(peer, old, new):
    """The log line (a regular expression) of the peer's score going from old
    to new, the peer being named by its address as the node sees it."""
    ip, port = peer.sock.getsockname()[:2]
    return r"Misbehaving: %s:%d \(%d -> %d\)" % (re.escape(ip), port, old, new)


def address(ip="127.0.0.1", port=0, services=NODE_NETWORK, with_time=None):
    """An address record: 26 bytes, or 30 with a time in front."""
    body = struct.pack("<Q", services) + b"\0" * 10 + b"\xff\xff" + socket.inet_aton(ip) + struct.pack(">H", port)
    if with_time is not None:
        return struct.pack("<I", with_time) + body
    return body


def version_payload(version=PROTOCOL_VERSION, services=NODE_NETWORK, nonce=0x1234567890ABCDEF,
                    subversion=b"/pytest:0.1/", start_height=0, timestamp=None):
    if timestamp is None:
        timestamp = int(time.time())
    return (struct.pack("<iQq", version, services, timestamp) + address() + address() +
            struct.pack("<Q", nonce) + compact_size(len(subversion)) + subversion + struct.pack("<i", start_height))


class Peer:
    """A peer on one TCP connection to a node: sends frames, receives and
    decodes them."""

    def __init__(self, port, timeout=10.0, magic=TESTNET_MAGIC, host="127.0.0.1", source=None):
        """A connection to host:port, from the address source (an IP text)
        when given."""
        self.sock = socket.create_connection((host, port), timeout=timeout,
                                             source_address=(source, 0) if source else None)
        self.buffer = b""
        self.magic = magic

    @classmethod
    def accepted(cls, listener, magic=TESTNET_MAGIC, timeout=60.0):
        """A peer on the first connection a node makes to the listening
        socket (a node's outbound peer, played here)."""
        listener.settimeout(timeout)
        sock, _ = listener.accept()
        sock.settimeout(timeout)
        peer = cls.__new__(cls)
        peer.sock, peer.buffer, peer.magic = sock, b"", magic
        return peer

    def send_raw(self, data):
        self.sock.sendall(data)

    def send(self, command, payload=b""):
        self.sock.sendall(frame(command, payload, magic=self.magic))

    def receive(self, timeout=10.0):
        """The next (command, payload), checking magic and checksum; None
        when the node closed the connection."""
        deadline = time.time() + timeout
        while True:
            if len(self.buffer) >= 24:
                size = struct.unpack_from("<I", self.buffer, 16)[0]
                if len(self.buffer) >= 24 + size:
                    header, payload = self.buffer[:24], self.buffer[24:24 + size]
                    self.buffer = self.buffer[24 + size:]
                    assert header[:4] == self.magic, header[:4].hex()
                    assert header[20:24] == dsha256(payload)[:4], "bad checksum from the node"
                    return header[4:16].rstrip(b"\0").decode("ascii"), payload
            remaining = deadline - time.time()
            if remaining <= 0:
                raise AssertionError("no message within %.1f s" % timeout)
            self.sock.settimeout(remaining)
            try:
                chunk = self.sock.recv(65536)
            except ConnectionResetError:
                return None
            if not chunk:
                return None
            self.buffer += chunk

    def expect(self, command, timeout=10.0):
        """Skips other messages until `command` arrives; returns its payload."""
        deadline = time.time() + timeout
        while True:
            msg = self.receive(max(0.1, deadline - time.time()))
            assert msg is not None, "connection closed while waiting for " + command
            if msg[0] == command:
                return msg[1]

    def handshake(self, **kwargs):
        """Sends "version", reads the node's "version" and "verack", sends
        "verack". Returns the node's version payload."""
        self.send("version", version_payload(**kwargs))
        theirs = self.expect("version")
        self.expect("verack")
        self.send("verack")
        return theirs

    def sync(self, nonce=0x5EED, timeout=10.0, ignore=("ping", "getblocks")):
        """Sends "ping" and returns every message the node sent before its
        "pong" (what it answered to the messages before the ping), leaving
        out the commands in `ignore`, which the node volunteers: its own
        keep-alive ping and the first chain request to its sync peer."""
        self.send("ping", struct.pack("<Q", nonce))
        before = []
        deadline = time.time() + timeout
        while True:
            msg = self.receive(max(0.1, deadline - time.time()))
            assert msg is not None, "connection closed before the pong"
            if msg[0] == "pong" and msg[1] == struct.pack("<Q", nonce):
                return before
            if msg[0] not in ignore:
                before.append(msg)

    def closed_by_node(self, timeout=10.0):
        """Whether the node closes the connection within the time (other
        messages are read and dropped)."""
        deadline = time.time() + timeout
        try:
            while time.time() < deadline:
                if self.receive(max(0.1, deadline - time.time())) is None:
                    return True
        except (AssertionError, socket.timeout):
            return False
        return False

    def wait_read_by_node(self, timeout=20.0):
        """Waits until the node has read all this peer sent so far: the
        kernel's table shows nothing unacknowledged at our end and nothing
        unread at the node's (or the node's end is gone)."""
        ours, theirs = self.sock.getsockname()[1], self.sock.getpeername()[1]

        def queues(local, remote):
            """(unacknowledged, unread) bytes of the connection's end at
            local; None when the kernel lists no such end."""
            with open("/proc/net/tcp") as table:
                next(table)
                for line in table:
                    fields = line.split()
                    if (int(fields[1].split(":")[1], 16), int(fields[2].split(":")[1], 16)) == (local, remote):
                        tx, rx = fields[4].split(":")
                        return int(tx, 16), int(rx, 16)
            return None

        def read():
            mine, node_end = queues(ours, theirs), queues(theirs, ours)
            return mine is not None and mine[0] == 0 and (node_end is None or node_end[1] == 0)
        wait_until(read, timeout, "the node to read what was sent")

    def close(self):
        self.sock.close()


# ---------------------------------------------------------------------------
# Masternode messages: announcements "fwee", pings "fweep", votes "mvote" and
# list requests "fweg", their signed texts, and scores for a block
# ---------------------------------------------------------------------------

MASTERNODE_PROTOCOL = 60010
COLLATERAL = 70000 * 100000000
SEQUENCE_FINAL = 0xFFFFFFFF


class TxIn:
    """A transaction input: the previous transaction's id as stored (least
    significant byte first), the output index, the signature script and the
    sequence. TxIn() is the null input, which asks for the whole list."""

    def __init__(self, txid=bytes(32), n=0xFFFFFFFF, script=b"", sequence=SEQUENCE_FINAL):
        self.txid, self.n, self.script, self.sequence = txid, n, script, sequence

    def encode(self):
        return self.txid + struct.pack("<I", self.n) + compact_size(len(self.script)) + self.script + \
            struct.pack("<I", self.sequence)

    @staticmethod
    def decode(data, pos=0):
        """(TxIn, position after it)."""
        txid, n = data[pos:pos + 32], struct.unpack_from("<I", data, pos + 32)[0]
        length, pos = read_compact_size(data, pos + 36)
        script = data[pos:pos + length]
        return TxIn(txid, n, script, struct.unpack_from("<I", data, pos + length)[0]), pos + length + 4

    def text(self):
        """The input's text as the node writes it (the vote's signed text)."""
        out = "CTxIn(COutPoint(%s, %d)" % (hash_hex(self.txid)[:10], self.n)
        if self.txid == bytes(32) and self.n == 0xFFFFFFFF:
            out += ", coinbase " + self.script.hex()
        else:
            out += ", scriptSig=" + script_text(self.script)[:24]
        if self.sequence != SEQUENCE_FINAL:
            out += ", nSequence=%d" % self.sequence
        return out + ")"

    def __eq__(self, other):
        return (self.txid, self.n, self.script, self.sequence) == (other.txid, other.n, other.script, other.sequence)

    def __repr__(self):
        return self.text()


def service(ip, port):
    """A CService: 16 address bytes (IPv4 mapped), the port big-endian."""
    return b"\0" * 10 + b"\xff\xff" + socket.inet_aton(ip) + struct.pack(">H", port)


def parse_service(data, pos):
    """((ip, port), position after it) of an IPv4 CService."""
    assert data[pos:pos + 12] == b"\0" * 10 + b"\xff\xff", "not an IPv4 address"
    return (socket.inet_ntoa(data[pos + 12:pos + 16]), struct.unpack_from(">H", data, pos + 16)[0]), pos + 18


def var_bytes(data):
    return compact_size(len(data)) + data


def read_var_bytes(data, pos):
    length, pos = read_compact_size(data, pos)
    return data[pos:pos + length], pos + length


_OP_NAMES = {0x76: "OP_DUP", 0xa9: "OP_HASH160", 0x88: "OP_EQUALVERIFY", 0xac: "OP_CHECKSIG", 0x87: "OP_EQUAL",
             0x6a: "OP_RETURN", 0xae: "OP_CHECKMULTISIG", 0x4f: "-1"}


def script_text(script):
    """A script as the node writes it: pushes of at most 4 bytes as numbers,
    longer ones in hex, opcodes by name, separated by blanks (the opcodes
    of standard outputs; others are not needed here)."""
    import chain_oracle  # it imports this module
    ops = chain_oracle.script_ops(script)
    words = []
    for op, data in ops:
        if data is not None:
            if len(data) <= 4:
                value = int.from_bytes(data, "little") if data else 0
                if data and data[-1] & 0x80:
                    value = -(value & ~(0x80 << (8 * (len(data) - 1))))
                words.append(str(value))
            else:
                words.append(data.hex())
        elif 0x51 <= op <= 0x60:
            words.append(str(op - 0x50))
        else:
            words.append(_OP_NAMES[op])
    return " ".join(words)


class Announcement:
    """A "fwee": collateral input, address, the collateral key's signature
    and signing time, collateral and masternode keys, count and position (-1
    from the masternode itself), last-seen time (0 from itself), protocol
    version, reward script and percentage."""

    def __init__(self, vin, ip, port, sig_time, pubkey, pubkey2, count=-1, current=-1, last_updated=0,
                 protocol=MASTERNODE_PROTOCOL, reward_script=b"", reward_percentage=0, signature=b""):
        self.vin, self.ip, self.port, self.sig_time = vin, ip, port, sig_time
        self.pubkey, self.pubkey2 = pubkey, pubkey2
        self.count, self.current, self.last_updated = count, current, last_updated
        self.protocol, self.reward_script, self.reward_percentage = protocol, reward_script, reward_percentage
        self.signature = signature

    def signed_text(self):
        """The text the collateral key signs, as bytes (the keys are raw)."""
        return ("%s:%d%d" % (self.ip, self.port, self.sig_time)).encode() + self.pubkey + self.pubkey2 + \
            ("%d%s%d" % (self.protocol, script_text(self.reward_script), self.reward_percentage)).encode()

    def sign(self, collateral_secret, compressed=True):
        import message_signing
        self.signature = message_signing.sign(collateral_secret, self.signed_text(), compressed)
        return self

    def encode(self):
        return (self.vin.encode() + service(self.ip, self.port) + var_bytes(self.signature) +
                struct.pack("<q", self.sig_time) + var_bytes(self.pubkey) + var_bytes(self.pubkey2) +
                struct.pack("<iiqi", self.count, self.current, self.last_updated, self.protocol) +
                var_bytes(self.reward_script) + struct.pack("<i", self.reward_percentage))

    @staticmethod
    def decode(payload):
        vin, pos = TxIn.decode(payload)
        (ip, port), pos = parse_service(payload, pos)
        signature, pos = read_var_bytes(payload, pos)
        sig_time = struct.unpack_from("<q", payload, pos)[0]
        pubkey, pos = read_var_bytes(payload, pos + 8)
        pubkey2, pos = read_var_bytes(payload, pos)
        count, current, last_updated, protocol = struct.unpack_from("<iiqi", payload, pos)
        reward_script, pos = read_var_bytes(payload, pos + 20)
        reward_percentage = struct.unpack_from("<i", payload, pos)[0]
        assert pos + 4 == len(payload), "trailing bytes after a fwee"
        return Announcement(vin, ip, port, sig_time, pubkey, pubkey2, count, current, last_updated, protocol,
                            reward_script, reward_percentage, signature)

    def __repr__(self):
        return "fwee(%r %s:%d sig %d count %d current %d seen %d)" % (self.vin, self.ip, self.port, self.sig_time,
                                                                      self.count, self.current, self.last_updated)


def ping_text(ip, port, sig_time, stop=False):
    """The text a ping is signed over with the masternode key."""
    return ("%s:%d%d%s" % (ip, port, sig_time, "1" if stop else "0")).encode()


def ping_payload(vin, signature, sig_time, stop=False):
    return vin.encode() + var_bytes(signature) + struct.pack("<q?", sig_time, stop)


def parse_ping(payload):
    """(vin, signature, sig time, stop) of a "fweep"."""
    vin, pos = TxIn.decode(payload)
    signature, pos = read_var_bytes(payload, pos)
    sig_time, stop = struct.unpack_from("<q?", payload, pos)
    return vin, signature, sig_time, stop


def vote_text(vin, vote):
    return ("%s%d" % (vin.text(), vote)).encode()


def vote_payload(vin, signature, vote):
    return vin.encode() + var_bytes(signature) + struct.pack("<i", vote)


def list_request(vin=None):
    """A "fweg" for one entry, or (no input) for the whole list."""
    return (vin or TxIn()).encode()


def masternode_score(block_hash, txid, n):
    """The score of the masternode whose collateral is output n of txid for
    the block hash (both as stored): |dSHA256(hash || aux) - dSHA256(hash)|
    with aux = txid + n as 256-bit little-endian numbers."""
    aux = ((int.from_bytes(txid, "little") + n) % (1 << 256)).to_bytes(32, "little")
    hash2 = int.from_bytes(dsha256(block_hash), "little")
    hash3 = int.from_bytes(dsha256(block_hash + aux), "little")
    return abs(hash3 - hash2)


def masternode_ranks(block_hash, collaterals):
    """The collaterals ((txid, n) pairs) in rank order for the block: by the
    score's lowest 32 bits, unsigned, highest first."""
    return sorted(collaterals, key=lambda c: -(masternode_score(block_hash, c[0], c[1]) & 0xFFFFFFFF))


def sent_and_logged(node, peer, command, payload):
    """Sends the message, waits until the node has handled it, and returns
    what the node logged meanwhile."""
    start = len(node.log())
    peer.send(command, payload)
    peer.sync()
    return node.log()[start:]


def announced_until_logged(node, peer, payload, line, tries=5):
    """Sends the "fwee" payload until the node logs the line: a new
    announcement is dropped silently while another thread holds cs_main (a
    peer's state record taken down, for one). Returns what the node logged
    meanwhile."""
    logged = ""
    for _ in range(tries):
        logged += sent_and_logged(node, peer, "fwee", payload)
        if re.search(line, logged):
            return logged
    raise AssertionError("no %r after %d tries: %s" % (line, tries, logged[-2000:]))


def payment_score(block_hash, txid):
    """A payment winner's score for the block hash (both as stored): the low
    64 bits of |dSHA256(txid) - dSHA256(hash)| as 256-bit little-endian
    numbers."""
    a = int.from_bytes(dsha256(block_hash), "little")
    b = int.from_bytes(dsha256(txid), "little")
    return abs(b - a) & 0xFFFFFFFFFFFFFFFF


def winner_hash(height, txid):
    """A payment winner's hash as stored: |txid - dSHA256(height's 4 bytes)|
    as 256-bit little-endian numbers."""
    h = int.from_bytes(dsha256(struct.pack("<i", height)), "little")
    p = int.from_bytes(txid, "little")
    return abs(p - h).to_bytes(32, "little")


class Winner:
    """An "mnw": height, payee script, the masternode's collateral input, the
    sender's score and the payments key's signature."""

    def __init__(self, height, payee, vin, score=0, signature=b""):
        self.height, self.payee, self.vin, self.score, self.signature = height, payee, vin, score, signature

    def signed_text(self):
        return ("%s%d%s" % (self.vin.text(), self.height, script_text(self.payee))).encode()

    def hash(self):
        return winner_hash(self.height, self.vin.txid)

    def sign(self, secret, compressed=False):
        import message_signing
        self.signature = message_signing.sign(secret, self.signed_text(), compressed)
        return self

    def encode(self):
        return struct.pack("<i", self.height) + var_bytes(self.payee) + self.vin.encode() + \
            struct.pack("<Q", self.score) + var_bytes(self.signature)

    @staticmethod
    def decode(payload):
        height = struct.unpack_from("<i", payload)[0]
        payee, pos = read_var_bytes(payload, 4)
        vin, pos = TxIn.decode(payload, pos)
        score = struct.unpack_from("<Q", payload, pos)[0]
        signature, pos = read_var_bytes(payload, pos + 8)
        assert pos == len(payload), "trailing bytes after an mnw"
        return Winner(height, payee, vin, score, signature)

    def __repr__(self):
        return "mnw(%d %s %r)" % (self.height, self.payee.hex(), self.vin)


class LockVote:
    """A "txlvote": the transaction's hash (as stored), the voter's collateral
    input, the masternode key's signature and the lock height."""

    def __init__(self, tx_hash, vin, height, signature=b""):
        self.tx_hash, self.vin, self.height, self.signature = tx_hash, vin, height, signature

    def signed_text(self):
        return ("%s%d" % (self.tx_hash[::-1].hex(), self.height)).encode()

    def hash(self):
        """The sum of the collateral's txid, its index and the transaction's
        hash as 256-bit little-endian numbers."""
        total = int.from_bytes(self.vin.txid, "little") + self.vin.n + int.from_bytes(self.tx_hash, "little")
        return (total % (1 << 256)).to_bytes(32, "little")

    def sign(self, secret, compressed=True):
        import message_signing
        self.signature = message_signing.sign(secret, self.signed_text(), compressed)
        return self

    def encode(self):
        return self.tx_hash + self.vin.encode() + var_bytes(self.signature) + struct.pack("<i", self.height)

    @staticmethod
    def decode(payload):
        vin, pos = TxIn.decode(payload, 32)
        signature, pos = read_var_bytes(payload, pos)
        height = struct.unpack_from("<i", payload, pos)[0]
        return LockVote(payload[:32], vin, height, signature)

    def __repr__(self):
        return "txlvote(%s %r %d)" % (self.tx_hash[::-1].hex()[:16], self.vin, self.height)


class Spork:
    """A "spork": id, value, signing time and the spork key's signature."""

    def __init__(self, spork_id, value, sign_time, signature=b""):
        self.spork_id, self.value, self.sign_time, self.signature = spork_id, value, sign_time, signature

    def signed_text(self):
        return ("%d%d%d" % (self.spork_id, self.value, self.sign_time)).encode()

    def hash(self):
        """dSHA256 of the id (4 bytes), 4 zero bytes, value and time (8 each)."""
        return dsha256(struct.pack("<i4xqq", self.spork_id, self.value, self.sign_time))

    def encode(self):
        return struct.pack("<iqq", self.spork_id, self.value, self.sign_time) + var_bytes(self.signature)

    @staticmethod
    def decode(payload):
        spork_id, value, sign_time = struct.unpack_from("<iqq", payload)
        signature, pos = read_var_bytes(payload, 20)
        assert pos == len(payload), "trailing bytes after a spork"
        return Spork(spork_id, value, sign_time, signature)


# ---------------------------------------------------------------------------
# Nodes
# ---------------------------------------------------------------------------

class NodeProcess:
    """What the node objects share: the process they started (self.process)
    and its debug.log (self.log_path)."""

    process = None

    def log(self):
        try:
            with open(self.log_path, "r", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def wait_for_log(self, pattern, timeout=20.0, start=0, interval=0.05):
        """Waits until the log (from character `start` on) matches the regular
        expression, looking every `interval` seconds; returns the match."""
        found = []

        def seen():
            m = re.search(pattern, self.log()[start:])
            if m:
                found.append(m)
            return bool(m)
        wait_until(seen, timeout, "log line %r in %s" % (pattern, self.log_path), interval)
        return found[0]

    def wait(self, timeout=20.0):
        """Waits for the process this object started to end; its exit code.
        One that does not end in time is killed."""
        try:
            code = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError("node did not end within %.0f s" % timeout)
        self.process = None
        return code

    def stop(self, timeout=20.0):
        """SIGTERM to the process this object started; returns its exit code."""
        if self.process is None:
            return None
        self.process.send_signal(signal.SIGTERM)
        return self.wait(timeout)

    def kill(self):
        if self.process is not None:
            self.process.kill()
            self.process.wait()
            self.process = None


class TestNode(NodeProcess):
    """A tavrin-testnode in a temporary data directory of its own (and a
    HOME beside it), with its own tavrin.conf, listening on a free port of
    127.0.0.1. With testparams it runs on the test-only parameter set."""

    def __init__(self, builddir, name="node", extra_args=(), conf_lines=(), pass_fds=(), testparams=False):
        self.binary = os.path.join(builddir, "src", "test", "tavrin-testnode")
        self.root = tempfile.mkdtemp(prefix="tavrin_func_%s_" % name)
        self.home = os.path.join(self.root, "home")
        self.datadir = os.path.join(self.root, "data")
        os.makedirs(self.home)
        os.makedirs(self.datadir)
        self.port = free_port()
        self.extra_args = list(extra_args)
        self.pass_fds = tuple(pass_fds)
        self.process = None
        self.testparams = testparams
        self.magic = TESTPARAMS_MAGIC if testparams else TESTNET_MAGIC
        if testparams:
            self.extra_args.append("-testparams")
        with open(os.path.join(self.datadir, "tavrin.conf"), "w") as conf:
            conf.write("rpcuser=functional\nrpcpassword=functional-test-only\n")
            for line in conf_lines:
                conf.write(line + "\n")

    @property
    def log_path(self):
        return os.path.join(self.datadir, "unittest" if self.testparams else "testnet", "debug.log")

    def count_log(self, pattern):
        return len(re.findall(pattern, self.log()))

    @property
    def net_dir(self):
        """The network's subdirectory of the data directory (peers.dat,
        banlist.dat, debug.log)."""
        return os.path.dirname(self.log_path)

    def start(self, wait_bound=True, stderr=None, debug_net=True):
        """Tests read the "net" category's lines; a benchmark passes
        debug_net=False to log what a node logs by default."""
        args = [self.binary, "-datadir=" + self.datadir, "-port=%d" % self.port, "-dnsseed=0", "-upnp=0",
                "-discover=0"] + (["-debug=net"] if debug_net else []) + self.extra_args
        logged = len(self.log())
        self.process = subprocess.Popen(args, stdin=subprocess.DEVNULL, pass_fds=self.pass_fds, stderr=stderr,
                                        env=self.env())
        if wait_bound:
            self.wait_for_log(r"Bound to 127\.0\.0\.1:%d" % self.port, start=logged)
        return self

    def env(self):
        return private_env(self.home)

    def cleanup(self):
        self.kill()
        shutil.rmtree(self.root, ignore_errors=True)


class MockClock:
    """The mock time of a node started with -mocktimefile: a file holding the
    Unix time the node reads every 100 ms."""

    def __init__(self, node, start):
        self.path = os.path.join(node.datadir, "mocktime")
        self.now = start
        self.set(start)
        node.extra_args.append("-mocktimefile=" + self.path)

    def set(self, now):
        self.now = now
        with open(self.path + ".new", "w") as f:
            f.write(str(now))
        os.replace(self.path + ".new", self.path)

    def advance(self, seconds):
        self.set(self.now + seconds)


class SharedClock:
    """The mock clock of several nodes, moved together."""

    def __init__(self, nodes, start):
        self.clocks = [MockClock(node, start) for node in nodes]
        self.nodes = nodes
        self.now = start

    def set(self, t, wait=True):
        """Moves every clock to t and, unless told not to, waits until each
        running node's replies carry it, one node after the other in the
        order given: a node is never behind one after it, so what a later
        node stamps with the new time (a transaction may be at most 120 s
        ahead of its receiver) is not from the future for an earlier one."""
        self.now = t
        for clock, node in zip(self.clocks, self.nodes):
            clock.set(t)
            if wait and getattr(node, "process", None) is not None and node.process.poll() is None:
                wait_until(lambda: node.node_time() == t, 30, "the node's clock at %d" % t)

    def mine(self, node, count):
        """count blocks on the node in batches of at most 120: with the clock
        at C, their times run down from C + 120 (what a node takes ahead of
        its clock), and a spacing below 0 counts as the target spacing, so
        the work stays a few hashes a block. The clock then moves past the
        batch."""
        while count > 0:
            batch = min(count, 120)
            for t in range(self.now + 120, self.now + 120 - batch, -1):
                node.mine_getwork_at(t)
            count -= batch
            self.set(self.now + 121)


class Masternode:
    """A masternode played by a test: its collateral (output n of txid, paid
    to the key of the integer secret), its masternode key and a socket
    listening on the address it announces, so a node's probe finds it
    reachable."""

    def __init__(self, host, secret, compressed, txid, n):
        import message_signing
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind((host, 0))
        self.listener.listen(16)
        self.host, self.port = host, self.listener.getsockname()[1]
        self.secret, self.compressed = secret, compressed
        self.pubkey = message_signing.public_key(secret, compressed)
        self.key2 = secrets.randbelow(message_signing.N - 1) + 1
        self.pubkey2 = message_signing.public_key(self.key2)
        self.vin = TxIn(txid, n)

    def announcement(self, sig_time, **fields):
        """A signed "fwee" payload; fields override the announcement's own."""
        mnb = Announcement(self.vin, self.host, self.port, sig_time, self.pubkey, self.pubkey2)
        for name, value in fields.items():
            setattr(mnb, name, value)
        return mnb.sign(self.secret, self.compressed).encode()

    def ping(self, sig_time, stop=False, bad=False):
        """A "fweep" payload signed with the masternode key (bad: another key)."""
        import message_signing
        key = secrets.randbelow(message_signing.N - 1) + 1 if bad else self.key2
        signature = message_signing.sign(key, ping_text(self.host, self.port, sig_time, stop))
        return ping_payload(self.vin, signature, sig_time, stop)

    def vote(self, value):
        import message_signing
        signature = message_signing.sign(self.key2, vote_text(self.vin, value))
        return vote_payload(self.vin, signature, value)

    def collateral_script(self):
        """The pay-to-key-hash script of the collateral key."""
        import message_signing
        return bytes([0x76, 0xa9, 20]) + message_signing.hash160(self.pubkey) + bytes([0x88, 0xac])

    def probed_line(self):
        return r"connected masternode %s:%d\n" % (self.host.replace(".", r"\."), self.port)

    def listed_line(self):
        return r"CMasternodeMan: Adding new masternode %s:%d - \d+ now\n" % (re.escape(self.host), self.port)

    def close(self):
        self.listener.close()


def tip(node):
    """(best height, hash of the last header after the genesis block) of the
    node; the hash is None while the node is in its initial download (it
    answers no "getheaders" then), and the genesis hash at height 0. Asked
    by a peer offering no chain, which the node never syncs from."""
    peer = Peer(node.port, magic=node.magic)
    try:
        height = parse_version(peer.handshake(services=0, start_height=0))[2]
        genesis = bytes.fromhex(GENESIS_HASH_HEX)[::-1]
        peer.send("getheaders", locator_payload([genesis]))
        answers = [payload for command, payload in peer.sync() if command == "headers"]
    finally:
        peer.close()
    if not answers:
        return height, None
    headers = parse_headers(answers[0])
    return height, block_hash(headers[-1]) if headers else genesis


@contextlib.contextmanager
def dialling(builddir, option, names=("target", "dialler")):
    """Two nodes, the second started with `option` (such as "-connect")
    naming the first; yields (first, second) once both have had the other's
    "version". At the end both must stop cleanly; their directories are
    removed whatever happens."""
    target = TestNode(builddir, names[0])
    dialler = TestNode(builddir, names[1])
    try:
        target.start()
        dialler.extra_args.append("%s=127.0.0.1:%d" % (option, target.port))
        dialler.start()
        dialler.wait_for_log(r"receive version message: .*peer=127\.0\.0\.1:%d" % target.port)
        target.wait_for_log(r"receive version message")
        yield target, dialler
        for node in (dialler, target):
            code = node.stop()
            assert code == 0, "the node exited with %s" % code
    finally:
        dialler.cleanup()
        target.cleanup()


@contextlib.contextmanager
def running(node):
    """Starts the node for the block; at its end the node must stop cleanly
    on SIGTERM (exit code 0: no sanitizer report). Its directory is removed
    whatever happens."""
    try:
        node.start()
        yield node
        code = node.stop()
        assert code == 0, "the node exited with %s" % code
    finally:
        node.cleanup()
