"""The test-only node program for functional tests: tavrind's whole start-up
and shutdown (wallet, block index, network, RPC server, staking) run by
tavrin-testnode -fullnode -testparams on the test-only parameter set, where a
work block takes a few scrypt hashes, coins mature after 3 blocks and stake
after 60 seconds. Only test code reaches that set; the program is built with
the tests and never installed.

    from testonly_node import TestOnlyNode, parse_args
    node = TestOnlyNode(parse_args().builddir, "miner").start()
    try:
        node.mine_getwork(5)            # five blocks paid to the node's wallet
        node.rpc_ordered("getmininginfo")  # [(name, value text), ...] in order
    finally:
        node.stop_and_cleanup()

Replies are read keeping member order, repeats and the text of numbers
(rpc_ordered: objects become lists of (name, value) pairs), or as plain Python
values (rpc). Work is solved here with hashlib.scrypt, independently
of the node's own code.

Tests import it as `import testonly_node`; only files named *_test.py are run.
"""

import hashlib
import json
import os
import signal
import struct

from tavrind_node import Tavrind, check, parse_args, wait_until  # noqa: F401 (re-exported)


def read_ordered(text):
    """A reply text with objects as lists of (name, value) pairs and numbers
    as their texts."""
    return json.loads(text, object_pairs_hook=list, parse_float=str, parse_int=str)


def as_lists(value):
    """A result read by read_ordered with its (name, value) pairs as lists,
    so expected replies can be written as nested lists."""
    if isinstance(value, (list, tuple)):
        return [as_lists(v) for v in value]
    return value


def names(pairs):
    """The member names of an object read by read_ordered, in order."""
    return [name for name, _ in pairs]


class OrderedRPC:
    """Calls whose replies are read as the node wrote them; mixed into a
    node class of tavrind_node."""

    def call_text(self, method, *params):
        """One call; its reply text as the node wrote it."""
        conn = self.connection()
        try:
            body = json.dumps({"method": method, "params": list(params), "id": 1})
            conn.request("POST", "/", body, {"Authorization": self.auth_header(), "Content-Type": "application/json"})
            return conn.getresponse().read().decode()
        finally:
            conn.close()

    def rpc_ordered(self, method, *params):
        """The result with objects as lists of (name, value) pairs, in the
        node's order with repeats, and numbers as the texts it wrote;
        AssertionError on an error reply."""
        reply = dict(read_ordered(self.call_text(method, *params)))
        check(reply["error"] is None, "%s: %s" % (method, reply["error"]))
        return reply["result"]

    def rpc_lists(self, method, *params):
        """rpc_ordered with the pairs as lists (as_lists)."""
        return as_lists(self.rpc_ordered(method, *params))

    def rpc_error(self, method, *params):
        """(code, message) of a call that must fail."""
        reply = json.loads(self.call_text(method, *params))
        check(reply["error"] is not None, "%s%r answered %r" % (method, params, reply["result"]))
        return reply["error"]["code"], reply["error"]["message"]


class TestnetNode(OrderedRPC, Tavrind):
    """tavrind on the test network, with the calls above."""


class TestOnlyNode(OrderedRPC, Tavrind):
    """tavrin-testnode -fullnode -testparams in a fresh data directory, peer
    and RPC ports free ports of 127.0.0.1, its own tavrin.conf (credentials
    and conf_lines). Without testparams it is tavrind on the test network."""

    def __init__(self, builddir, name="testonly", extra_args=(), conf_lines=(), testparams=True, **kwargs):
        super().__init__(builddir, name, extra_args=extra_args, conf_lines=conf_lines, **kwargs)
        self.binary = os.path.join(builddir, "src", "test", "tavrin-testnode")
        self.testparams = testparams

    @property
    def netdir(self):
        return os.path.join(self.datadir, "unittest" if self.testparams else "testnet")

    def args(self, extra=()):
        args = super().args(extra)
        args.insert(1, "-fullnode")
        if self.testparams:
            args.remove("-testnet")
            args.insert(2, "-testparams")
        return args

    def stop_and_cleanup(self):
        """SIGTERM, a wait for the exit code (which is returned), then the
        directory is removed."""
        code = None
        if getattr(self, "process", None) is not None and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            code = self.process.wait(timeout=60)
        self.cleanup()
        return code

    # -- Mining ----------------------------------------------------------

    def mine_getwork(self, count=1):
        """Mines count blocks through getwork, each solved here; returns
        their header hashes (hex, most significant first)."""
        hashes = []
        for _ in range(count):
            work = self.rpc("getwork")
            data = solve_work_data(work["data"], work["target"])
            check(self.rpc("getwork", data) is True, "a solved getwork was refused")
            hashes.append(header_hash(work_header(data)))
        return hashes


    def pay_and_spend(self, address):
        """Pays 10 coins to the wallet's address and spends that output
        again to a new address, each in a block mined through getwork, so
        the spend's input pushes the address's public key."""
        txid = self.rpc("sendtoaddress", address, 10)
        self.mine_getwork(1)
        coin = [u for u in self.rpc("listunspent") if u["txid"] == txid and u["address"] == address][0]
        raw = self.rpc("createrawtransaction", [{"txid": txid, "vout": coin["vout"]}],
                       {self.rpc("getnewaddress"): 9.99})
        signed = self.rpc("signrawtransaction", raw)
        check(signed["complete"], "the spend is not signed")
        self.rpc("sendrawtransaction", signed["hex"])
        self.mine_getwork(1)

    def mine_getwork_at(self, block_time):
        """Mines one block through getwork with block_time as its header
        time (the node takes up to 120 s ahead of its clock), so a test that
        moves the clock on by the target spacing per block keeps the work
        limit easy; returns its header hash."""
        work = self.rpc("getwork")
        data = reverse_words(bytes.fromhex(work["data"]))
        header = data[:68] + struct.pack("<I", block_time) + data[72:80]
        header = solve_header(header, int.from_bytes(bytes.fromhex(work["target"]), "little"))
        check(self.rpc("getwork", reverse_words(header + data[80:]).hex()) is True, "a solved getwork was refused")
        return header_hash(header)


# -- Work form -------------------------------------------------------------

def reverse_words(data):
    """Every 4-byte group of data byte-reversed (the getwork data form and
    back)."""
    return b"".join(data[i:i + 4][::-1] for i in range(0, len(data), 4))


def work_header(data_hex):
    """The 80-byte header, in serialised order, of a getwork data text."""
    return reverse_words(bytes.fromhex(data_hex))[:80]


def scrypt_hash(header):
    """The proof-of-work hash of an 80-byte header: scrypt N=1024, r=1, p=1
    with the header as password and salt, read as a little-endian number."""
    return int.from_bytes(hashlib.scrypt(header, salt=header, n=1024, r=1, p=1, dklen=32), "little")


def header_hash(header):
    """The block hash (double SHA-256) as hex, most significant byte first."""
    return hashlib.sha256(hashlib.sha256(header).digest()).digest()[::-1].hex()


def solve_header(header, target, start=0):
    """The header with the first nonce from start on whose scrypt hash meets
    target (an int)."""
    nonce = start
    while True:
        candidate = header[:76] + struct.pack("<I", nonce)
        if scrypt_hash(candidate) <= target:
            return candidate
        nonce += 1


def solve_work_data(data_hex, target_hex):
    """A getwork data text solved: its header given the first nonce that
    meets the little-endian target text; the padding kept as handed out."""
    data = reverse_words(bytes.fromhex(data_hex))
    target = int.from_bytes(bytes.fromhex(target_hex), "little")
    header = solve_header(data[:80], target)
    return reverse_words(header + data[80:]).hex()
