#!/usr/bin/env python3
"""Keys moved between wallets over HTTP on the test-only node program, with
coins this script mined through getwork.

Node A's clock runs three hours behind until its first blocks are mined, so
its chain holds blocks older than a dump's two-hour rescan margin. Node B,
with a fresh wallet synced from A over loopback, imports a hand-edited part
of A's dump (only the blocks from the margin's start on are rescanned: one
coin found, an older one not), then A's whole dump (every key, label and
birth time, A's balance), then the dump again (every key skipped, only the
margin rescanned), then lines of a bare date and of an unreadable time, whose
birth times B's own dump shows after a restart. Node C takes one of A's keys
through dumpprivkey and importprivkey (its rescan finds the coin) and watches
another of A's addresses, counted only with watch-only included; makekeypair's
key is read back by openssl; C's encrypted wallet refuses the imports and
exports on a staking-only unlock and when locked. Stealth: A pays B's stealth
address, B finds the payment on relay and in the block; A then imports B's
stealth secrets, its scan finds the payment once, and importing them again or
clashing on the scan key is refused with A's set unchanged."""

import calendar
import hashlib
import os
import re
import subprocess
import sys
import threading
import time

import chain_oracle
import tavrin_p2p as p2p
from chain_oracle import COIN, amount_text, base58check, base58check_decode, hash160
from funded_node import FundedNode, reals, wait_for_height
from testonly_node import TestOnlyNode, check, parse_args, wait_until

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "test", "wallet"))
import crypter_check  # noqa: E402 (an independent secp256k1)

BUILDDIR = parse_args().builddir

SECRET_VERSION = 239
DUMP_TIME = "%Y-%m-%dT%H:%M:%SZ"
# How far node A's clock runs behind while its first blocks are mined: more
# than the 7200 s an import's rescan reaches back before a key's birth.
BEHIND = 3 * 3600
RESCAN_MARGIN = 7200

# Labels of A's keys and how a dump writes them.
LABELS = [("alpha", "alpha"), ("a b%\u00c8\x7f", "a%20b%25%c3%88\x7f"), ("", "")]
PAID = [7, 3]  # coins A pays its first two labelled keys

LOCKED = (-13, "Error: Please enter the wallet passphrase with walletpassphrase first.")
STAKING_ONLY = (-13, "Error: Wallet is unlocked for staking only.")
EXISTS = {"result": "Import failed - stealth address exists."}
NODE_ARGS = ["-keypool=5"]


class RunningClock:
    """A node's mock time that follows the system clock, offset by a number
    of seconds the test may change while the node runs."""

    def __init__(self, node, offset):
        self.node = node
        self.offset = offset
        self.lock = threading.Lock()  # so no tick writes an offset a jump replaced
        self.clock = p2p.MockClock(node, self.now())
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def now(self):
        return int(time.time()) + self.offset

    def run(self):
        while not self.stopped.wait(0.2):
            with self.lock:
                self.clock.set(self.now())

    def jump(self, offset):
        with self.lock:
            self.offset = offset
            self.clock.set(self.now())
        # The node reads the file every 100 ms, later on a loaded machine.
        wait_until(lambda: abs(self.node.node_time() - self.now()) <= 5, 30, "the node to take the clock's jump")

    def stop(self):
        self.stopped.set()
        self.thread.join()


# -- The dump file, read here ----------------------------------------------

def dump_time(t):
    return time.strftime(DUMP_TIME, time.gmtime(t))


def parse_dump_time(text):
    return calendar.timegm(time.strptime(text, DUMP_TIME))


class KeyLine:
    """One key line of a dump, its secret decoded here: the public key and
    the address it gives."""

    def __init__(self, text):
        self.text = text
        fields = text.split(" ")
        check(len(fields) == 5 and fields[3] == "#" and fields[4].startswith("addr="), "key line form %r" % text)
        self.secret, self.time_text, self.marker, _, addr = fields
        self.addr = addr[5:]
        version, payload = base58check_decode(self.secret)
        check(version == SECRET_VERSION and (len(payload) == 32 or (len(payload) == 33 and payload[32] == 1)),
              "secret form of %s" % self.addr)
        pubkey = crypter_check.public_key(payload[:32], len(payload) == 33)
        self.keyid = hash160(pubkey)
        check(base58check(chain_oracle.TESTNET_PUBKEY_ADDRESS, self.keyid) == self.addr,
              "the secret beside %s gives another address" % self.addr)
        self.time = parse_dump_time(self.time_text)

    def with_time(self, text):
        return " ".join([self.secret, text, self.marker, "#", "addr=" + self.addr])


def read_dump(path):
    """(header lines, [KeyLine]) of a dump file, its frame checked."""
    with open(path, "rb") as f:
        lines = f.read().decode("latin-1").split("\n")
    check(lines[0].startswith("# Wallet dump created by Tavrin "), "header %r" % lines[0])
    check(lines[4] == "" and lines[-3:] == ["", "# End of dump", ""], "dump frame %r %r" % (lines[4], lines[-3:]))
    keys = [KeyLine(line) for line in lines[5:-3]]
    return lines[:5], keys


def by_address(keys):
    return {k.addr: k for k in keys}


def secret_text(value):
    """A compressed secret text of a 32-byte number."""
    return base58check(SECRET_VERSION, value.to_bytes(32, "big") + b"\x01")


def write_lines(path, lines):
    with open(path, "w", encoding="latin-1") as f:
        f.write("".join(line + "\n" for line in lines))


# -- Replies ----------------------------------------------------------------

def balance(node, *params):
    return reals(node.call_text("getbalance", *params))[0]


def answers(node):
    check(node.rpc("getblockcount") >= 0, "the node stopped answering")


def rescanned(node, mark):
    """The block count of the first rescan the log shows after mark."""
    return int(node.wait_for_log(r"Rescanning last (\d+) blocks\n", 30, start=mark).group(1))


def start_synced(name, a):
    """A node with a fresh wallet whose one peer is A, synced to A's tip. No
    peer of this script's: the node takes its sync peer among the peers it
    has when A's handshake is done, and one that sends no blocks would leave
    it at height 0."""
    node = FundedNode(BUILDDIR, name, extra_args=NODE_ARGS + ["-connect=127.0.0.1:%d" % a.port])
    TestOnlyNode.start(node)
    wait_for_height(node, a.tip_height())
    return node


# -- Scenarios ----------------------------------------------------------------

class Chain:
    """What node A made: its labelled addresses, its era of old blocks and
    its dump."""


def build_chain(a, clock):
    chain = Chain()
    chain.labelled = [(a.rpc("getnewaddress", label), label, escaped) for label, escaped in LABELS]
    a.fund(2)
    for (addr, _, _), coins in zip(chain.labelled, PAID):
        a.rpc("sendtoaddress", addr, coins)
    chain.last_old = a.solve(1)[0]  # the payments confirm in the last old block
    chain.first = a.solved[0]
    clock.jump(0)
    a.connect_peer()  # the jump makes the node drop its peer as silent
    a.solve(3)
    check(a.solved[-3].time - chain.last_old.time > RESCAN_MARGIN + 600, "the clock's jump did not show in the blocks")
    genesis = a.rpc("getblock", a.rpc("getblockhash", 0))
    chain.times = [genesis["time"]] + [b.time for b in a.solved]
    return chain


def blocks_rescanned(chain, since):
    """How many blocks an import whose earliest key time is `since` rescans:
    from the last block not later than since - 7200 (or the genesis block)
    to the tip."""
    start = len(chain.times) - 1
    while start > 0 and chain.times[start] > since - RESCAN_MARGIN:
        start -= 1
    return len(chain.times) - start


def check_dump_of_a(a, chain):
    path = os.path.join(a.root, "a-dump.txt")
    check(a.rpc("dumpwallet", path) is None, "dumpwallet on A")
    header, keys = read_dump(path)
    tip = a.solved[-1]
    check(header[2] == "# * Best block at time of backup was %d (%s)," % (tip.height, tip.hash),
          "tip line %r" % header[2])
    check(header[3] == "#   mined on " + dump_time(tip.time), "tip time line %r" % header[3])
    created = parse_dump_time(header[1][len("# * Created on "):])
    check(abs(created - time.time()) < 300, "creation line %r" % header[1])
    order = [(k.time, int.from_bytes(k.keyid, "little")) for k in keys]
    check(order == sorted(order), "keys out of birth time and key id order")
    check(len(set(t for t, _ in order)) < len(order), "no two keys share a birth time: the id order went unchecked")
    addrs = by_address(keys)
    for addr, label, escaped in chain.labelled:
        check(addrs[addr].marker == "label=" + escaped, "label of %r written %r" % (label, addrs[addr].marker))
        check(a.rpc("dumpprivkey", addr) == addrs[addr].secret, "dumpprivkey of %s" % addr)
    for block in (chain.first, chain.last_old):
        check(block.address in addrs, "the coinbase key of block %d is not dumped" % block.height)
    chain.dump_path, chain.keys = path, keys
    return keys


def import_into_b(a, b, chain):
    addrs = by_address(chain.keys)
    check(chain.first.address != chain.last_old.address, "two blocks paid the same key")

    # Two of A's lines with a birth time exactly the margin after the last
    # old block: the rescan starts at that block, which is not older than the
    # birth less the margin, so its coin is found; the first block's is not.
    born = chain.last_old.time + RESCAN_MARGIN
    window = os.path.join(b.root, "window.txt")
    write_lines(window, [addrs[blk.address].with_time(dump_time(born)) for blk in (chain.first, chain.last_old)])
    mark = len(b.log())
    check(b.rpc("importwallet", window) is None, "importwallet of the window lines")
    check(rescanned(b, mark) == blocks_rescanned(chain, born) == a.tip_height() - chain.last_old.height + 1,
          "the window import rescanned another range")
    check(balance(b) == amount_text(chain.last_old.value), "balance after the window import %s" % balance(b))

    # A's whole dump: the rest of the keys, all labels, A's balance; the
    # rescan reaches back to the earliest birth time less the margin.
    mark = len(b.log())
    check(b.rpc("importwallet", chain.dump_path) is None, "importwallet of A's dump")
    earliest = min(k.time for k in chain.keys if k.addr not in (chain.first.address, chain.last_old.address))
    check(rescanned(b, mark) == blocks_rescanned(chain, earliest), "the full import's rescan range")
    log = b.log()[mark:]
    for blk in (chain.first, chain.last_old):
        check("Skipping import of %s (key already present)\n" % blk.address in log, "window key not skipped")
    check(len(re.findall(r"Importing (\S+)\.\.\.\n", log)) == len(chain.keys) - 2, "keys imported")
    check(balance(b) == balance(a), "B's balance %s, A's %s" % (balance(b), balance(a)))
    for addr, label, _ in chain.labelled:
        check(b.rpc("getaccount", addr) == label, "label of %s on B" % addr)

    # Again: every key skipped, only the last two hours rescanned.
    mark = len(b.log())
    check(b.rpc("importwallet", chain.dump_path) is None, "second importwallet")
    count = rescanned(b, mark)
    log = b.log()[mark:]
    skipped = re.findall(r"Skipping import of (\S+) \(key already present\)\n", log)
    check(sorted(skipped) == sorted(addrs), "skipped %d of %d keys" % (len(skipped), len(addrs)))
    check("Importing " not in log, "a key imported twice")
    check(count == blocks_rescanned(chain, a.solved[-1].time) == a.tip_height() - chain.last_old.height + 1,
          "the second import rescanned %d blocks" % count)

    # A bare date and an unreadable time, kept in the stored records.
    dated = secret_text(int.from_bytes(hashlib.sha256(b"a key born on a date").digest(), "big"))
    undated = secret_text(int.from_bytes(hashlib.sha256(b"a key of no readable time").digest(), "big"))
    hand = os.path.join(b.root, "hand.txt")
    write_lines(hand, ["# made by hand", "", dated + " 2017-05-01", undated + " next-tuesday label=hand"])
    check(b.rpc("importwallet", hand) is None, "importwallet of the hand-made lines")
    b.stop_rpc()
    b.start()
    wait_for_height(b, a.tip_height())
    path = os.path.join(b.root, "b-dump.txt")
    check(b.rpc("dumpwallet", path) is None, "dumpwallet on B")
    _, b_keys = read_dump(path)
    mine = {k.secret: k for k in b_keys}
    for secret, birth, marker in ((dated, "2017-05-01T00:00:00Z", "label="),
                                  (undated, "1970-01-01T00:00:01Z", "label=hand")):
        check(secret in mine and (mine[secret].time_text, mine[secret].marker) == (birth, marker),
              "hand-made key after the restart: %r" % (mine.get(secret) and mine[secret].text))
    for k in chain.keys:
        want_time = dump_time(born) if k.addr in (chain.first.address, chain.last_old.address) else k.time_text
        want_marker = k.marker if k.marker.startswith("label=") else "change=1"
        check(k.secret in mine and (mine[k.secret].time_text, mine[k.secret].marker) == (want_time, want_marker),
              "A's key %s in B's dump: %r" % (k.addr, mine.get(k.secret) and mine[k.secret].text))
    check(balance(b) == balance(a), "B's balance after the restart")


def stealth(a, b):
    wait_until(lambda: b.rpc("getconnectioncount") >= 1, 60, "B to reconnect to A")
    addresses = [(b.rpc("getnewstealthaddress", label), label) for label in ("sx one", "sx two")]
    listing = b.rpc_ordered("liststealthaddresses")
    check([name for name, _ in listing] == ["Stealth Address"] * 2, "listing %r" % listing)
    check(sorted(v for _, v in listing) == sorted("%s - %s" % pair for pair in addresses), "listing %r" % listing)
    payee = addresses[0][0]

    txid = a.rpc("sendtoaddress", payee, 5)
    tx = a.pool_transactions()[txid]
    paid = [o for o in tx.vout if o.value == 5 * COIN]
    ephemeral = [o for o in tx.vout if chain_oracle.script_ops(o.script) is not None and
                 [(op, len(d or b"")) for op, d in chain_oracle.script_ops(o.script)][:2] ==
                 [(chain_oracle.OP_RETURN, 0), (33, 33)]]
    check(len(paid) == 1 and len(ephemeral) == 1 and ephemeral[0].value == 0, "stealth outputs of %s" % txid)
    kind, _, one_time = chain_oracle.classify(paid[0].script)
    check(kind == "pubkeyhash", "the payment's output is %s" % kind)

    def received(confirmations):
        for entry in b.rpc("listtransactions", "*", 100):
            if (entry.get("txid"), entry["category"], entry.get("address")) == (txid, "receive", one_time[0]):
                check(entry["amount"] == 5, "amount %r" % entry["amount"])
                return entry["confirmations"] == confirmations
        return False
    wait_until(lambda: received(0), 60, "B to find the stealth payment on relay")
    check(b.rpc("getaccount", one_time[0]) == payee, "the one-time key's label")
    a.solve(1)
    wait_for_height(b, a.tip_height())
    wait_until(lambda: received(1), 60, "B to see the stealth payment confirmed")

    # B's secrets into A, the payer: its scan finds its own payment's key.
    shown = b.rpc_ordered("liststealthaddresses", "1")
    secrets = {}
    for _, pairs in shown:
        member = dict(pairs)
        secrets[member["Address      "]] = (member["Scan Secret  "], member["Spend Secret "])
    scan, spend = secrets[payee]
    other_spend = secrets[addresses[1][0]][1]
    before = balance(a)
    check(a.rpc("importstealthaddress", scan, spend, "from B") == {"result": "Success, imported " + payee},
          "import of B's stealth secrets")
    check(a.rpc_ordered("scanforstealthtxns") ==
          [("result", "Scan complete."), ("found", "1 new stealth transactions.")], "A's stealth scan")
    check(float(balance(a)) == float(before) + 5, "A's balance %s after finding 5 more than %s" % (balance(a), before))
    listed = a.call_text("liststealthaddresses")
    for params in ((scan, spend), (scan, other_spend, "clash")):
        check(a.rpc("importstealthaddress", *params) == EXISTS, "import %r" % (params,))
        check(a.call_text("liststealthaddresses") == listed, "A's set changed by %r" % (params,))
    check(a.rpc("scanforstealthtxns")["found"] == "0 new stealth transactions.", "the payment found again")


def single_keys(a, c, chain):
    (paid_addr, _, _), (watched_addr, _, _) = chain.labelled[:2]
    check(c.rpc("importprivkey", a.rpc("dumpprivkey", paid_addr), "from A") is None, "importprivkey on C")
    check(balance(c) == amount_text(PAID[0] * COIN), "C's balance %s after the import" % balance(c))
    check(any(e.get("address") == paid_addr and e["category"] == "receive" for e in c.rpc("listtransactions", "*")),
          "C's rescan did not list the payment")

    for value, label in ((0, "zero"), (crypter_check.N, "order"), (crypter_check.N + 1, "above")):
        check(c.rpc_error("importprivkey", secret_text(value), label) == (-5, "Invalid private key"), label)
        check(c.rpc("getaddressesbyaccount", label) == [], "refused secret %s labelled" % label)
        answers(c)

    check(c.rpc("importaddress", watched_addr, "watched") is None, "importaddress on C")
    spendable = amount_text(PAID[0] * COIN)
    for params, want in (((), spendable), (("*", 1), spendable), (("*", 1, True), amount_text(sum(PAID) * COIN))):
        check(balance(c, *params) == want, "getbalance%r %s" % (params, balance(c, *params)))

    pair = c.rpc_ordered("makekeypair", "zzz")
    check([n for n, _ in pair] == ["PrivateKey", "PublicKey"], "makekeypair members %r" % pair)
    private, public = (v for _, v in pair)
    check(len(private) == 428 and len(public) == 130 and public.startswith("04"), "makekeypair sizes")
    der = os.path.join(c.root, "pair.der")
    with open(der, "wb") as f:
        f.write(bytes.fromhex(private))
    out = subprocess.run(["openssl", "ec", "-inform", "DER", "-in", der, "-pubout", "-outform", "DER",
                          "-conv_form", "uncompressed"], capture_output=True, timeout=30)
    os.unlink(der)
    check(out.returncode == 0 and out.stdout[-65:].hex() == public, "openssl's public key %s" % out.stdout.hex())


def encrypted_refusals(a, c, chain):
    """C encrypted, on a staking-only unlock and then locked: each refusal
    leaves the node answering and stores nothing beyond the label a locked
    importprivkey writes before it fails."""
    check(c.rpc("encryptwallet", "import test pass").startswith("wallet encrypted"), "encryptwallet")
    check(c.process.wait(timeout=120) == 0, "C's exit after encryptwallet")
    c.start()
    check(c.rpc("walletpassphrase", "import test pass", 120, True) is None, "staking-only unlock")
    value = int.from_bytes(hashlib.sha256(b"never imported").digest(), "big")
    fresh = secret_text(value)
    fresh_addr = base58check(chain_oracle.TESTNET_PUBKEY_ADDRESS,
                             hash160(crypter_check.public_key(value.to_bytes(32, "big"), True)))
    target = os.path.join(c.root, "refused-dump.txt")
    known = chain.labelled[0][0]
    scan, spend = (hashlib.sha256(t).hexdigest() for t in (b"scan", b"spend"))
    unlocked = (-1, "Failed: Wallet must be unlocked.")
    cases = [
        ("staking", "importprivkey", ("not-a-secret", "fresh"), (-5, "Invalid private key")),
        ("staking", "importprivkey", (fresh, "fresh"), (-13, "Wallet is unlocked for staking only.")),
        ("staking", "dumpprivkey", (known,), STAKING_ONLY),
        ("staking", "liststealthaddresses", ("1",), unlocked),
        ("staking", "dumpwallet", (target,), STAKING_ONLY),
        ("staking", "importwallet", (chain.dump_path,), STAKING_ONLY),
        ("locked", "dumpwallet", (target,), LOCKED),
        ("locked", "importwallet", (chain.dump_path,), LOCKED),
        ("locked", "dumpprivkey", (known,), LOCKED),
        ("locked", "getnewstealthaddress", ("x",), unlocked),
        ("locked", "importstealthaddress", (scan, spend, "x"), (-1, "Could not save to wallet.")),
        ("locked", "importprivkey", (fresh, "kept", False), (-4, "Error adding key to wallet")),
    ]
    before = balance(c), c.call_text("liststealthaddresses")
    for n, (state, method, params, want) in enumerate(cases):
        if state == "locked" and cases[n - 1][0] != "locked":
            # Locking keeps the staking-only flag, which importprivkey tests
            # alone; a full unlock clears it first.
            check(c.rpc("walletpassphrase", "import test pass", 120, False) is None, "full unlock")
            check(c.rpc("walletlock") is None, "walletlock")
        got = c.rpc_error(method, *params)
        check(got == want, "%s when %s: %r" % (method, state, got))
        answers(c)
        check((balance(c), c.call_text("liststealthaddresses")) == before, "%s when %s stored more" % (method, state))
    check(not os.path.exists(target), "a refused dump left a file")
    check(c.rpc("getaddressesbyaccount", "fresh") == [], "a refused import labelled its key")
    # A locked import writes the label first, and keeps it.
    check(c.rpc("getaddressesbyaccount", "kept") == [fresh_addr], "the locked import's label")


def main():
    os.umask(0o022)
    a = FundedNode(BUILDDIR, "importA", extra_args=NODE_ARGS)
    clock = RunningClock(a, -BEHIND)
    nodes = [a]
    try:
        a.start()
        chain = build_chain(a, clock)
        check_dump_of_a(a, chain)
        b = start_synced("importB", a)
        nodes.append(b)
        c = start_synced("importC", a)
        nodes.append(c)
        import_into_b(a, b, chain)
        # Before A's stealth payment, which may spend the coins C takes.
        single_keys(a, c, chain)
        encrypted_refusals(a, c, chain)
        stealth(a, b)
    finally:
        clock.stop()
        for node in nodes:
            node.stop_and_cleanup()
    print("rpc_wallet_import_test: ok")


if __name__ == "__main__":
    main()
