#!/usr/bin/env python3
"""The chain query commands of a tavrind -testnet holding the stored fixture
chain (imported with -loadblock), over HTTP on loopback. Replies are read
keeping member order, repeated names and the text of every number; the
expected values come from reading the node's own blk0001.dat here
(chain_oracle), never from the node:
- getblockcount, getbestblockhash, getblockhash and its range and kind checks;
- getblock of every block, with and without transaction details, and
  getblockbynumber as the same bytes; unknown hashes;
- getdifficulty, getcheckpoint, getrawmempool before and after a peer relays
  the fixture's signed spend;
- wrong counts, wrong kinds and 1 MiB strings answered with the help or type
  text;
- a block whose record is overwritten on disk while the node runs: an error,
  and the node goes on answering.
Until the fixture exists the script reports itself skipped."""

import json
import os
import sys
import time

import chain_oracle as oracle
import tavrin_p2p as p2p
import tavrind_node

SKIPPED = 77
FIXTURE_DIR = os.path.join(p2p.SOURCE_DIR, "src", "test", "data", "fixture")
FIXTURE_BLOCKS = os.path.join(FIXTURE_DIR, "chain.dat")
FIXTURE_TX = os.path.join(FIXTURE_DIR, "spend.hex")

BLOCK_MEMBERS = ["hash", "confirmations", "size", "height", "version", "merkleroot", "mint", "moneysupply", "time",
                 "nonce", "bits", "difficulty", "blocktrust", "chaintrust", "previousblockhash", "nextblockhash",
                 "flags", "proofhash", "entropybit", "modifier", "tx"]
BLOCK_KINDS = {"hash": "str", "confirmations": "int", "size": "int", "height": "int", "version": "int",
               "merkleroot": "str", "mint": "real", "moneysupply": "real", "time": "int", "nonce": "int",
               "bits": "str", "difficulty": "real", "blocktrust": "str", "chaintrust": "str",
               "previousblockhash": "str", "nextblockhash": "str", "flags": "str", "proofhash": "str",
               "entropybit": "int", "modifier": "str", "tx": "arr"}


# ---------------------------------------------------------------------------
# Replies as written: every value becomes (kind, content); objects keep their
# members in order, repeats included, numbers keep their text.
# ---------------------------------------------------------------------------

class _Int(str):
    pass


class _Real(str):
    pass


def canon(v):
    if isinstance(v, _Int):
        return ("int", str(v))
    if isinstance(v, _Real):
        return ("real", str(v))
    if isinstance(v, bool):
        return ("bool", v)
    if v is None:
        return ("null",)
    if isinstance(v, str):
        return ("str", v)
    if isinstance(v, tuple) and v and v[0] == "__obj__":
        return ("obj", [(k, canon(x)) for k, x in v[1]])
    if isinstance(v, list):
        return ("arr", [canon(x) for x in v])
    raise AssertionError("unexpected value %r" % (v,))


def parse_reply(data):
    reply = json.loads(data, object_pairs_hook=lambda pairs: ("__obj__", pairs), parse_int=_Int, parse_float=_Real,
                       parse_constant=lambda c: (_ for _ in ()).throw(AssertionError("constant " + c)))
    return canon(reply)


def members(obj):
    assert obj[0] == "obj", obj
    return obj[1]


def member(obj, name):
    found = [v for k, v in members(obj) if k == name]
    assert len(found) == 1, "%d members %r" % (len(found), name)
    return found[0]


def I(n):
    return ("int", str(n))


def R(text):
    return ("real", text)


def S(s):
    return ("str", s)


def Obj(*pairs):
    return ("obj", list(pairs))


def Arr(items):
    return ("arr", list(items))


class RPC:
    """JSON-RPC calls on one keep-alive connection, which http.client opens
    again after the node closed it (it does after every error)."""

    def __init__(self, node):
        self.node = node
        self.conn = node.connection(timeout=120)
        self.calls = 0

    def raw(self, method, params):
        body = json.dumps({"method": method, "params": list(params), "id": 1})
        self.conn.request("POST", "/", body, {"Authorization": self.node.auth_header(),
                                              "Content-Type": "application/json"})
        response = self.conn.getresponse()
        data = response.read()
        self.calls += 1
        if response.getheader("Connection", "").lower() == "close":
            self.conn.close()
        return response.status, data

    def call(self, method, *params):
        """The result, as canon values; fails unless the call succeeded."""
        status, data = self.raw(method, params)
        reply = parse_reply(data)
        assert status == 200 and member(reply, "error") == ("null",), "%s %r: %s" % (method, params, data[:300])
        return member(reply, "result")

    def result_text(self, method, *params):
        """The bytes of a successful reply (id 1 every time)."""
        status, data = self.raw(method, params)
        assert status == 200, "%s %r: %s" % (method, params, data[:300])
        return data

    def error(self, method, *params):
        """(code, message) of a failed call."""
        status, data = self.raw(method, params)
        reply = parse_reply(data)
        assert member(reply, "result") == ("null",), "%s %r answered %s" % (method, params, data[:300])
        err = member(reply, "error")
        code = int(member(err, "code")[1])
        assert status == (404 if code == -32601 else 500), (status, code)
        return code, member(err, "message")[1]


# ---------------------------------------------------------------------------
# What the oracle expects
# ---------------------------------------------------------------------------

def script_num(data):
    if not data:
        return 0
    n = int.from_bytes(data, "little")
    if data[-1] & 0x80:
        return -(n & ~(0x80 << (8 * (len(data) - 1))))
    return n


OP_NAMES = {0x61: "OP_NOP", 0x69: "OP_VERIFY", 0x6a: "OP_RETURN", 0x76: "OP_DUP", 0x87: "OP_EQUAL",
            0x88: "OP_EQUALVERIFY", 0xa9: "OP_HASH160", 0xac: "OP_CHECKSIG", 0xae: "OP_CHECKMULTISIG"}


def script_asm(script):
    """The script as text, or None for an operation this reader does not
    name (the test then leaves "asm" unchecked)."""
    ops = oracle.script_ops(script)
    if ops is None:
        return None
    words = []
    for op, data in ops:
        if data is not None:
            words.append(str(script_num(data)) if len(data) <= 4 else data.hex())
        elif op == 0x4f:
            words.append("-1")
        elif oracle.OP_1 <= op <= oracle.OP_16:
            words.append(str(op - oracle.OP_1 + 1))
        elif op in OP_NAMES:
            words.append(OP_NAMES[op])
        else:
            return None
    return " ".join(words)


def same_asm(got, script):
    expected = script_asm(script)
    return expected is None or got == S(expected)


def check_tx(got, tx, where):
    """A detailed transaction of getblock: "txid" twice, then the
    transaction's members and nothing of the block."""
    names = [k for k, _ in members(got)]
    assert names == ["txid", "txid", "version", "time", "locktime", "vin", "vout"], "%s: %s" % (where, names)
    assert member(got, "version") == I(tx.version) and member(got, "time") == I(tx.time), where
    assert member(got, "locktime") == I(tx.locktime), where
    assert members(got)[0][1] == S(tx.txid) and members(got)[1][1] == S(tx.txid), where

    vin = member(got, "vin")[1]
    assert len(vin) == len(tx.vin), where
    coinbase = tx.is_coinbase()
    for txin, g in zip(tx.vin, vin):
        if coinbase:
            assert g == Obj(("coinbase", S(txin.script_sig.hex())), ("sequence", I(txin.sequence))), where
            continue
        assert [k for k, _ in members(g)] == ["txid", "vout", "scriptSig", "sequence"], where
        assert member(g, "txid") == S(p2p.hash_hex(txin.prev_hash)) and member(g, "vout") == I(txin.prev_n), where
        assert member(g, "sequence") == I(txin.sequence), where
        sig = member(g, "scriptSig")
        assert [k for k, _ in members(sig)] == ["asm", "hex"], where
        assert member(sig, "hex") == S(txin.script_sig.hex()) and same_asm(member(sig, "asm"), txin.script_sig), where

    vout = member(got, "vout")[1]
    assert len(vout) == len(tx.vout), where
    kinds = set()
    for n, (txout, g) in enumerate(zip(tx.vout, vout)):
        assert [k for k, _ in members(g)] == ["value", "n", "scriptPubKey"], where
        assert member(g, "value") == R("%.8f" % (txout.value / oracle.COIN)), "%s: %s" % (where, member(g, "value"))
        assert member(g, "n") == I(n), where
        spk = member(g, "scriptPubKey")
        kind, req, addresses = oracle.classify(txout.script)
        kinds.add(kind)
        expected_names = ["asm", "hex", "type"] if req is None else ["asm", "hex", "reqSigs", "type", "addresses"]
        assert [k for k, _ in members(spk)] == expected_names, "%s: %s" % (where, members(spk))
        assert member(spk, "hex") == S(txout.script.hex()) and member(spk, "type") == S(kind), where
        assert same_asm(member(spk, "asm"), txout.script), where
        if req is not None:
            assert member(spk, "reqSigs") == I(req), where
            assert member(spk, "addresses") == Arr(S(a) for a in addresses), where
    return kinds


def check_block(rpc, chain, h, trust_before):
    """getblock of height h, with and without details, against the file;
    returns the block's chain trust."""
    b = chain[h]
    tip = len(chain) - 1
    plain = rpc.call("getblock", b.hash)
    names = [k for k, _ in members(plain)]
    expected_names = [m for m in BLOCK_MEMBERS if not (m == "previousblockhash" and h == 0) and
                      not (m == "nextblockhash" and h == tip)]
    assert names == expected_names, "block %d: %s" % (h, names)
    for k, v in members(plain):
        assert v[0] == BLOCK_KINDS[k], "block %d: %s is %s" % (h, k, v[0])

    expected = {"hash": S(b.hash), "confirmations": I(tip - h + 1), "size": I(b.size), "height": I(h),
                "version": I(b.version), "merkleroot": S(b.merkleroot), "time": I(b.time), "nonce": I(b.nonce),
                "bits": S("%08x" % b.bits), "difficulty": R("%.8f" % oracle.difficulty(b.bits)),
                "tx": Arr(S(tx.txid) for tx in b.vtx)}
    if h > 0:
        expected["previousblockhash"] = S(chain[h - 1].hash)
    if h < tip:
        expected["nextblockhash"] = S(chain[h + 1].hash)
    for k, v in expected.items():
        assert member(plain, k) == v, "block %d: %s is %s, not %s" % (h, k, member(plain, k), v)
    # Whether the entry generated a stake modifier is the index's to know.
    assert not b.is_proof_of_stake(), "the fixture has only work blocks"
    flags = member(plain, "flags")
    assert flags in (S("proof-of-work"), S("proof-of-work stake-modifier")), (h, flags)
    assert "signature" not in names
    assert member(plain, "entropybit") in (I(0), I(1))
    for k, digits in (("proofhash", 64), ("modifier", 16)):
        text = member(plain, k)[1]
        assert len(text) == digits and all(c in "0123456789abcdef" for c in text), (h, k, text)

    trust = member(plain, "blocktrust")[1]
    chaintrust = member(plain, "chaintrust")[1]
    for text in (trust, chaintrust):
        assert text == "" or (text[0] != "0" and all(c in "0123456789abcdef" for c in text)), (h, text)
    assert int(trust or "0", 16) == oracle.block_trust(b.bits), "block %d: trust %s" % (h, trust)
    chain_trust = int(chaintrust or "0", 16)
    assert chain_trust == trust_before + int(trust or "0", 16), "block %d: chain trust %s" % (h, chaintrust)

    detailed = rpc.call("getblock", b.hash, True)
    assert [k for k, _ in members(detailed)] == names
    for (k, v), (k2, v2) in zip(members(plain), members(detailed)):
        assert k == k2 and (k == "tx" or v == v2), "block %d: %s differs with details" % (h, k)
    kinds = set()
    for n, (tx, got) in enumerate(zip(b.vtx, member(detailed, "tx")[1])):
        kinds |= check_tx(got, tx, "block %d tx %d" % (h, n))

    by_height = rpc.call("getblockhash", h)
    assert by_height == S(b.hash), "block %d: getblockhash %s" % (h, by_height)
    for details in ((), (False,), (True,)):
        by_number = rpc.result_text("getblockbynumber", h, *details)
        assert by_number == rpc.result_text("getblock", by_height[1], *details), "block %d %r" % (h, details)
    return chain_trust, kinds


# ---------------------------------------------------------------------------
# The run
# ---------------------------------------------------------------------------

def wait_for_import(rpc, node, blocks):
    node.wait_for_log(r"Loaded \d+ blocks from external file in \d+ms", timeout=600)
    assert rpc.call("getblockcount") == I(blocks), "the import ended at %s" % (rpc.call("getblockcount"),)


def check_heights(rpc, chain):
    tip = len(chain) - 1
    assert rpc.call("getblockcount") == I(tip)
    assert rpc.call("getbestblockhash") == S(chain[tip].hash)
    assert rpc.call("getblockhash", 0) == S(p2p.GENESIS_HASH_HEX) == S(chain[0].hash)
    assert rpc.call("getblockhash", tip) == S(chain[tip].hash)
    for bad in (tip + 1, -1, 2147483648):
        for method in ("getblockhash", "getblockbynumber"):
            assert rpc.error(method, bad) == (-1, "Block number out of range."), (method, bad)
    assert rpc.error("getblockhash", "1") == (-1, "value is type str, expected int")


def check_refusals(rpc):
    count_help = "getblockcount\nReturns the number of blocks in the longest block chain."
    getblock_help = ("getblock <hash> [txinfo]\ntxinfo optional to print more detailed tx info\n"
                     "Returns details of a block with given block-hash.")
    mib = "7" * (1 << 20)
    cases = [
        ("getblockcount", [1], (-1, count_help)),
        ("getblockcount", [mib], (-1, count_help)),
        ("getbestblockhash", [None], (-1, "getbestblockhash\nReturns the hash of the best block in the longest "
                                           "block chain.")),
        ("getdifficulty", [[]], (-1, "getdifficulty\nReturns the difficulty as a multiple of the minimum "
                                     "difficulty.")),
        ("getrawmempool", [{}], (-1, "getrawmempool\nReturns all transaction ids in memory pool.")),
        ("getcheckpoint", [0], (-1, "getcheckpoint\nShow info of synchronized checkpoint.\n")),
        ("getblock", [], (-1, getblock_help)),
        ("getblock", ["00", False, mib], (-1, getblock_help)),
        ("getblockhash", [], (-1, "getblockhash <index>\nReturns hash of block in best-block-chain at <index>.")),
        ("getblockhash", [mib], (-1, "value is type str, expected int")),
        ("getblockhash", [1.5], (-1, "value is type real, expected int")),
        ("getblockbynumber", [0, mib], (-1, "value is type str, expected bool")),
        ("getblockbynumber", [[0]], (-1, "value is type array, expected int")),
        ("getblock", [7], (-1, "value is type int, expected str")),
        ("getblock", [mib], (-5, "Block not found")),
        ("getblock", ["f" * (1 << 20), True], (-5, "Block not found")),
        ("getblock", [""], (-5, "Block not found")),
        ("getblock", ["zz"], (-5, "Block not found")),
        ("getblock", ["ab" * 32], (-5, "Block not found")),
    ]
    for method, params, expected in cases:
        got = rpc.error(method, *params)
        assert got == expected, "%s %s: %r" % (method, str(params)[:40], (got[0], got[1][:80]))


def check_pool_and_checkpoint(rpc, node, chain, tx):
    tip = len(chain) - 1
    genesis = chain[0]
    assert rpc.call("getdifficulty") == R("0.00001526")
    assert rpc.call("getcheckpoint") == Obj(("synccheckpoint", S(genesis.hash)), ("height", I(0)),
                                            ("timestamp", S(utc_text(genesis.time))), ("policy", S("rolling")))
    assert rpc.call("getrawmempool") == Arr([])

    peer = p2p.Peer(node.port)
    try:
        peer.handshake(start_height=tip)
        peer.send("tx", tx)
        txid = p2p.hash_hex(p2p.dsha256(tx))
        p2p.wait_until(lambda: rpc.call("getrawmempool") == Arr([S(txid)]), 30, "the relayed spend in the pool")
    finally:
        peer.close()


def utc_text(t):
    return time.strftime("%Y-%m-%d %H:%M:%S UTC", time.gmtime(t))


def check_overwritten_block(rpc, node, chain):
    """Zeros over one block's header in the node's blk0001.dat: both ways of
    asking for it fail, its neighbours and the rest still answer."""
    h = len(chain) // 2
    with open(os.path.join(node.netdir, "blk0001.dat"), "r+b") as f:
        f.seek(chain[h].offset)
        f.write(bytes(80))
    for details in ((), (True,)):
        assert rpc.error("getblock", chain[h].hash, *details) == (-1, "Can't read block from disk"), details
        assert rpc.error("getblockbynumber", h, *details) == (-1, "Can't read block from disk"), details
    assert rpc.call("getblockhash", h) == S(chain[h].hash)
    assert member(rpc.call("getblock", chain[h - 1].hash), "nextblockhash") == S(chain[h].hash)
    assert rpc.call("getblockcount") == I(len(chain) - 1)


def main():
    args = p2p.parse_args()
    if not (os.path.exists(FIXTURE_BLOCKS) and os.path.exists(FIXTURE_TX)):
        print("rpc_blockchain_test: skipped: no fixture chain in %s" % FIXTURE_DIR)
        return SKIPPED
    with open(FIXTURE_TX) as f:
        tx = bytes.fromhex(f.read().strip())
    imported = len(oracle.read_blocks(FIXTURE_BLOCKS))

    with tavrind_node.Tavrind(args.builddir, "blockchain", extra_args=["-loadblock=" + FIXTURE_BLOCKS]) as node:
        node.start(timeout=300)
        rpc = RPC(node)
        wait_for_import(rpc, node, imported)
        chain = oracle.best_chain(oracle.read_blocks(os.path.join(node.netdir, "blk0001.dat")))
        assert len(chain) == imported + 1, (len(chain), imported)

        check_heights(rpc, chain)
        trust, kinds = 0, set()
        for h in range(len(chain)):
            trust, block_kinds = check_block(rpc, chain, h, trust)
            kinds |= block_kinds
        assert "pubkeyhash" in kinds, kinds
        for unknown in ("", "zz", "00" * 32, chain[1].hash[:-1] + ("0" if chain[1].hash[-1] != "0" else "1")):
            assert rpc.error("getblock", unknown) == (-5, "Block not found"), unknown
        check_refusals(rpc)
        check_pool_and_checkpoint(rpc, node, chain, tx)
        check_overwritten_block(rpc, node, chain)
        assert node.stop() == 0, "the node did not stop cleanly"
    print("rpc_blockchain_test: passed (%d blocks, %d calls)" % (len(chain), rpc.calls))
    return 0


if __name__ == "__main__":
    sys.exit(main())
