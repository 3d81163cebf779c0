#!/usr/bin/env python3
"""The mining and staking commands over HTTP, replies read keeping member
order and number text. On tavrind -testnet holding the stored fixture chain,
with a Python peer on its peer port: the status figures (the work rate as this
script computes it from the fixture's headers), the subsidy commands, getwork
and getworkex buffers checked by a pure-Python SHA-256 compression, the block
template, the gates of peers, wallet and safe mode. On the test-only node
program (work a few scrypt hashes meet): getwork and getworkex solved here
with hashlib.scrypt, another payee's coinbase, the refused non-coinbase, a
pool block assembled and solved here through submitblock, a stake kernel
with its template and signing key, and oversized parameters."""

import json
import os
import struct
import time

import chain_oracle
import tavrin_p2p as p2p
from tavrind_node import FIXTURE_BLOCKS, FIXTURE_HEIGHT
from testonly_node import (TestnetNode, TestOnlyNode, check, header_hash, names, parse_args, reverse_words, scrypt_hash,
                           solve_header, solve_work_data, wait_until, work_header)

BUILDDIR = parse_args().builddir

MINING_MEMBERS = ["blocks", "currentblocksize", "currentblocktx", "difficulty", "blockvalue", "netmhashps",
                  "netstakeweight", "errors", "pooledtx", "stakeweight", "testnet"]
STAKING_MEMBERS = ["enabled", "staking", "errors", "currentblocksize", "currentblocktx", "pooledtx", "difficulty",
                   "search-interval", "weight", "netstakeweight", "expectedtime"]
TEMPLATE_MEMBERS = ["version", "previousblockhash", "transactions", "coinbaseaux", "coinbasevalue", "target",
                    "mintime", "mutable", "noncerange", "sigoplimit", "sizelimit", "curtime", "bits", "height"]
HASH1 = "00" * 32 + "00000080" + "00" * 24 + "00010000"
DATA_TAIL = "00000080" + "00" * 40 + "80020000"
# The commands that need a peer and a wallet's key, with parameters they take.
GATED_CALLS = (("getwork", ()), ("getworkex", ()), ("getblocktemplate", ()), ("checkkernel", ([],)))


# -- Independent arithmetic -------------------------------------------------

SHA256_K = [
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2]
SHA256_INIT = [0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19]


def sha256_compress(block64, state=SHA256_INIT):
    """The SHA-256 state words after one compression of 64 bytes."""
    def rotr(x, n):
        return ((x >> n) | (x << (32 - n))) & 0xffffffff
    w = list(struct.unpack(">16I", block64))
    for i in range(16, 64):
        s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3)
        s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10)
        w.append((w[i - 16] + s0 + w[i - 7] + s1) & 0xffffffff)
    a, b, c, d, e, f, g, h = state
    for i in range(64):
        t1 = (h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + SHA256_K[i] + w[i]) & 0xffffffff
        t2 = ((rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c))) & 0xffffffff
        h, g, f, e, d, c, b, a = g, f, e, (d + t1) & 0xffffffff, c, b, a, (t1 + t2) & 0xffffffff
    return [(x + y) & 0xffffffff for x, y in zip(state, [a, b, c, d, e, f, g, h])]


def trunc_div(a, b):
    """Integer division truncating toward zero, as C++ divides."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def fixture_headers():
    """The genesis header and every fixture header, in chain order: (time,
    bits) each."""
    return [(p2p.GENESIS_TIME, 0x1f00ffff)] + [(b.time, b.bits) for b in chain_oracle.read_blocks(FIXTURE_BLOCKS)]


def net_mhashps(headers):
    """The work-rate estimate over a chain of work blocks: the spacing
    recurrence from the genesis block on, then the last difficulty times
    2^32 / 10^6 over it."""
    spacing, prev_time = 30, headers[0][0]
    for t, _ in headers:
        spacing = trunc_div(71 * spacing + 2 * (t - prev_time), 73)
        spacing = max(spacing, 30)
        prev_time = t
    return chain_oracle.difficulty(headers[-1][1]) * 4294.967296 / spacing


def compact(n):
    return p2p.compact_size(n)


def branch_root(leaf, branch):
    """The root from the first leaf and its merkle branch."""
    h = leaf
    for sibling in branch:
        h = p2p.dsha256(h + sibling)
    return h


def quoted(text):
    return '"%s"' % text


# -- Shared checks ------------------------------------------------------------

def check_work_form(node, tip_hash):
    """getwork's members, buffers and target on the node's tip; returns the
    data of two calls."""
    work = node.rpc_ordered("getwork")
    check(names(work) == ["midstate", "data", "hash1", "target"], "getwork members %s" % names(work))
    work = dict(work)
    check(work["hash1"] == HASH1, "hash1 %s" % work["hash1"])
    check(work["data"][-96:] == DATA_TAIL, "the data's padding %s" % work["data"][-96:])
    header = work_header(work["data"])
    check(header[4:36][::-1].hex() == tip_hash, "the work is not on the tip %s" % tip_hash)
    midstate = struct.pack("<8I", *sha256_compress(header[:64])).hex()
    check(work["midstate"] == midstate, "midstate %s, computed %s" % (work["midstate"], midstate))
    bits = struct.unpack_from("<I", header, 72)[0]
    check(work["target"] == chain_oracle.target(bits).to_bytes(32, "little").hex(), "target %s" % work["target"])

    again = node.rpc("getwork")["data"]
    check(work_header(again)[4:36] == header[4:36], "a second call changed the previous hash")
    check(work_header(again)[36:68] != header[36:68], "a second call kept the merkle root")
    return work["data"], again


def check_work_refusals(node, data):
    for digits in (254, 258):
        code = node.rpc_error("getwork", "a" * digits)
        check(code == (-8, "Invalid parameter"), "%d digits: %s" % (digits, code))
    unknown = reverse_words(bytes(128)).hex()
    check(node.rpc("getwork", unknown) is False, "unknown work was not false")
    check(node.rpc("getworkex", data) is False, "getwork's data given to getworkex was not false")


def check_getworkex_branch(node):
    work = node.rpc_ordered("getworkex")
    check(names(work) == ["data", "target", "coinbase", "merkle"], "getworkex members %s" % names(work))
    work = dict(work)
    root = branch_root(p2p.dsha256(bytes.fromhex(work["coinbase"])), [bytes.fromhex(h) for h in work["merkle"]])
    check(work_header(work["data"])[36:68] == root, "the merkle root rebuilt from coinbase and branch differs")
    return work


def check_template(node, tip_hash, tip_height, tip_time):
    tmpl = node.rpc_ordered("getblocktemplate")
    check(names(tmpl) == TEMPLATE_MEMBERS, "template members %s" % names(tmpl))
    t = dict(tmpl)
    expected = {"previousblockhash": tip_hash, "coinbaseaux": [("flags", "")],
                "mutable": ["time", "transactions", "prevblock"], "noncerange": "00000000ffffffff",
                "sigoplimit": "60000", "sizelimit": "3000000", "mintime": str(tip_time - 119),
                "height": str(tip_height + 1)}
    for name, value in expected.items():
        check(t[name] == value, "template %s: %r, expected %r" % (name, t[name], value))
    check(t["target"] == "%064x" % chain_oracle.target(int(t["bits"], 16)), "template target %s" % t["target"])
    for params in ([{}], [{"mode": None}], [{"mode": "template", "longpollid": "x"}]):
        again = dict(node.rpc_ordered("getblocktemplate", *params))
        for name in ("previousblockhash", "transactions", "coinbasevalue", "bits"):
            check(again[name] == t[name], "%r: %s changed within 5 s" % (params, name))
    for params in ([{"mode": "proposal"}], [{"mode": 5}]):
        code = node.rpc_error("getblocktemplate", *params)
        check(code == (-8, "Invalid mode"), "%r: %s" % (params, code))
    return t


def check_status(node, wallet=True):
    mining = node.rpc_ordered("getmininginfo")
    check(names(mining) == MINING_MEMBERS, "getmininginfo members %s" % names(mining))
    m = dict(mining)
    check("." in m["netstakeweight"] and "." in m["difficulty"], "getmininginfo reals %r" % m)
    check(m["stakeweight"] == [("minimum", "0"), ("maximum", "0"), ("combined", "0")], "stakeweight %r" %
          m["stakeweight"])
    staking = node.rpc_ordered("getstakinginfo")
    check(names(staking) == STAKING_MEMBERS, "getstakinginfo members %s" % names(staking))
    s = dict(staking)
    check("." not in s["netstakeweight"], "getstakinginfo netstakeweight %r" % s["netstakeweight"])
    check((s["weight"], s["staking"], s["expectedtime"]) == ("0", False, "0"), "staking figures %r" % s)
    check(node.rpc("getsubsidy") == node.rpc("getsubsidy", 7) == int(m["blockvalue"]), "getsubsidy differs")
    return m, s


def _fails(node, method, *params):
    return json.loads(node.call_text(method, *params))["error"] is not None


def wait_for_peer(node):
    wait_until(lambda: not _fails(node, "getblocktemplate"), 20, "the node to count the peer")


def wait_out_download(node):
    """The node counts a tip older than 8 hours as downloading for 14 s
    after it last changed."""
    def over():
        error = json.loads(node.call_text("getwork"))["error"]
        return error is None or error["code"] != -10
    wait_until(over, 40, "the initial download to end")


# -- tavrind -testnet with the fixture ----------------------------------------

def test_testnet_fixture():
    node = TestnetNode(BUILDDIR, "mining")
    try:
        tip_hash, height = node.start_with_fixture()
        headers = fixture_headers()
        check(len(headers) == FIXTURE_HEIGHT + 1, "the fixture holds %d headers" % len(headers))
        tip_time = headers[-1][0]

        m, s = check_status(node)
        check(m["netmhashps"] == "%.8f" % net_mhashps(headers), "netmhashps %s, computed %.8f" %
              (m["netmhashps"], net_mhashps(headers)))
        check((m["blocks"], m["testnet"]) == (str(height), True), "blocks and testnet %r" % m)
        check(s["enabled"] is True, "staking enabled %r" % s)

        # getstakesubsidy: kinds, bytes and a coin age that cannot be computed.
        with open(os.path.join(os.path.dirname(FIXTURE_BLOCKS), "spend.hex")) as f:
            spend = f.read().strip()
        check(node.rpc_error("getstakesubsidy", 5) == (-3, "Expected type str, got int"), "getstakesubsidy 5")
        check(node.rpc_error("getstakesubsidy", "zz") == (-22, "TX decode failed"), "getstakesubsidy zz")
        early = spend[:8] + "00000000" + spend[16:]  # stamped before what it spends
        check(node.rpc_error("getstakesubsidy", early) == (-1, "GetCoinAge failed"), "getstakesubsidy early")
        check(node.rpc("getstakesubsidy", spend) == node.rpc("getsubsidy"), "getstakesubsidy of the spend")

        # Without a peer the work and kernel commands refuse.
        for method, params in GATED_CALLS:
            code = node.rpc_error(method, *params)
            check(code == (-9, "Tavrin is not connected!"), "%s without a peer: %s" % (method, code))

        peer = p2p.Peer(node.port)
        peer.handshake()
        try:
            wait_for_peer(node)
            check_template(node, tip_hash, height, tip_time)
            wait_out_download(node)
            data, _ = check_work_form(node, tip_hash)
            check_work_refusals(node, data)
            check_getworkex_branch(node)
            check(node.rpc("checkkernel", []) == {"found": False}, "checkkernel []")
        finally:
            peer.close()
    finally:
        node.cleanup()


def test_testnet_gates():
    # Without a wallet the four commands are unknown; the status stays.
    node = TestnetNode(BUILDDIR, "nowallet", extra_args=["-disablewallet", "-staking=0"])
    try:
        node.start()
        for method, params in GATED_CALLS:
            code = node.rpc_error(method, *params)
            check(code == (-32601, "Method not found (disabled)"), "%s without a wallet: %s" % (method, code))
        _, s = check_status(node)
        check(s["enabled"] is False, "-staking=0 gives enabled %r" % s["enabled"])
    finally:
        node.cleanup()


# -- The test-only node program -----------------------------------------------

def submit_work(node, command, data, coinbase=None):
    return node.rpc(command, data) if coinbase is None else node.rpc(command, data, coinbase)


def height(node):
    return node.rpc("getmininginfo")["blocks"]


def test_testonly_mining():
    node = TestOnlyNode(BUILDDIR, "miner")
    clock = p2p.MockClock(node, 0)  # the system clock until the coins must age
    try:
        node.start()
        peer = p2p.Peer(node.port, magic=p2p.TESTPARAMS_MAGIC)
        peer.handshake()
        wait_for_peer(node)
        wait_out_download(node)

        # Solved getwork: accepted, the height grows, older work is refused.
        old = node.rpc("getwork")["data"]
        start = height(node)
        mined = node.mine_getwork(4)
        check(height(node) == start + 4, "four solved works gave height %s" % height(node))
        check(node.rpc("getwork", solve_work_data(old, node.rpc("getwork")["target"])) is False,
              "work from an older tip was accepted")

        # getworkex with another payee's coinbase pays it; the proof is over
        # the replacement's root, the data keeps the handed-out one.
        work = check_getworkex_branch(node)
        header = work_header(work["data"])
        coinbase = bytes.fromhex(work["coinbase"])
        payee = bytes.fromhex("76a914") + bytes(range(20)) + bytes.fromhex("88ac")
        theirs = chain_oracle.coinbase_tx(struct.unpack_from("<I", coinbase, 4)[0], first_output_value(coinbase),
                                          payee, height(node) + 1)
        root = branch_root(p2p.dsha256(theirs), [bytes.fromhex(h) for h in work["merkle"]])
        target = int.from_bytes(bytes.fromhex(work["target"]), "little")
        solved = solve_header(header[:36] + root + header[68:80], target)
        data = reverse_words(header[:76] + solved[76:80] + work_header_tail(work["data"])).hex()
        before = height(node)
        check(node.rpc("getworkex", data, theirs.hex()) is True, "the other payee's work was refused")
        check(height(node) == before + 1, "the other payee's block is not the tip")
        check(coinbases(fetch_block(peer, header_hash(solved)))[0] == theirs,
              "the tip does not hold the other payee's coinbase")

        # A replacement that is not a coinbase is refused; the command goes on.
        work = node.rpc("getworkex")
        data = solve_work_data(work["data"], work["target"])
        no_inputs = struct.pack("<iI", 1, int(time.time())) + compact(0) + compact(1) + struct.pack("<q", 1) + \
            compact(len(payee)) + payee + struct.pack("<I", 0)
        check(node.rpc("getworkex", data, no_inputs.hex()) is False, "a coinbase without inputs was taken")
        check(node.rpc("getworkex", data) is True, "getworkex failed after the refused replacement")
        big = chain_oracle.coinbase_tx(int(time.time()), 1, b"\x6a" + compact(1 << 20) + bytes(1 << 20),
                                       height(node) + 1)
        work = node.rpc("getworkex")
        # On the easy work limit about half of all nonces meet the target, so
        # the nonce is chosen to miss it for the root the big coinbase makes.
        header = work_header(work["data"])
        root = branch_root(p2p.dsha256(big), [bytes.fromhex(h) for h in work["merkle"]])
        target = int.from_bytes(bytes.fromhex(work["target"]), "little")
        nonce = 0
        while scrypt_hash(header[:36] + root + header[68:76] + struct.pack("<I", nonce)) <= target:
            nonce += 1
        data = reverse_words(header[:76] + struct.pack("<I", nonce) + work_header_tail(work["data"])).hex()
        check(node.rpc("getworkex", data, big.hex()) is False, "a 1 MiB coinbase was accepted")
        code = node.rpc_error("getwork", "00" * (8 << 20))
        check(code == (-8, "Invalid parameter"), "16 MiB of data: %s" % (code,))

        # A block this script assembles from the template and solves.
        tmpl = node.rpc("getblocktemplate")
        cb = chain_oracle.coinbase_tx(tmpl["curtime"], tmpl["coinbasevalue"], payee, tmpl["height"])
        txs = [cb] + [bytes.fromhex(t["data"]) for t in tmpl["transactions"]]
        header = (struct.pack("<i", tmpl["version"]) + bytes.fromhex(tmpl["previousblockhash"])[::-1] +
                  chain_oracle.merkle_root([p2p.dsha256(t) for t in txs]) +
                  struct.pack("<II", tmpl["curtime"], int(tmpl["bits"], 16)) + bytes(4))
        header = solve_header(header, int(tmpl["target"], 16))
        block = chain_oracle.block_bytes(header, txs)
        before = height(node)
        check(node.rpc("submitblock", block.hex()) is None, "the assembled block was rejected")
        check(height(node) == before + 1, "the assembled block is not the tip")
        mined.append(header_hash(header))
        check(node.rpc("submitblock", block.hex()) == "rejected", "a known block was not rejected")
        code = node.rpc_error("submitblock", block.hex()[:-2])
        check(code == (-22, "Block decode failed"), "truncated block: %s" % (code,))

        # A stake kernel among the mined coinbases once they are old enough.
        clock.set(int(time.time()) + 600)
        candidates = [{"txid": header_hash_of_tx(coinbases(fetch_block(peer, h))[0]), "vout": 0} for h in mined]
        # The node reads the clock file every 100 ms, later on a loaded machine.
        wait_until(lambda: node.rpc("checkkernel", candidates)["found"], 60, "a kernel once the coins aged")
        candidates.append({"bad": 1})
        found = node.rpc_ordered("checkkernel", candidates, True)
        check(names(found) == ["found", "kernel", "blocktemplate", "blocktemplatefees", "blocktemplatesignkey"],
              "checkkernel members %s" % names(found))
        f = dict(found)
        kernel = dict(f["kernel"])
        check(int(kernel["time"]) % 16 == 0, "kernel time %s" % kernel["time"])
        stake_block = bytes.fromhex(f["blocktemplate"])
        check(struct.unpack_from("<I", stake_block, 68)[0] == int(kernel["time"]), "the template's time")
        check(node.rpc("checkkernel", candidates, True)["blocktemplatesignkey"] == f["blocktemplatesignkey"],
              "the sign key changed without a work block")
        node.mine_getwork(1)
        check(node.rpc("checkkernel", candidates, True)["blocktemplatesignkey"] != f["blocktemplatesignkey"],
              "the sign key stayed after a work block")

        # checkkernel's refusals and many candidates.
        for params, expected in (([[{"vout": 0}]], (-8, "Invalid parameter, missing txid key")),
                                 ([[{"txid": "xy", "vout": 0}]], (-8, "Invalid parameter, expected hex txid")),
                                 ([[{"txid": "ab"}]], (-8, "Invalid parameter, missing vout key")),
                                 ([[{"txid": "ab", "vout": -1}]], (-8, "Invalid parameter, vout must be positive")),
                                 ([{}], (-3, "Expected type array, got obj")),
                                 ([[], 1], (-3, "Expected type bool, got int"))):
            code = node.rpc_error("checkkernel", *params)
            check(code == expected, "checkkernel %r: %s" % (params, code))
        many = [{"txid": "%064x" % (i + 1), "vout": 0} for i in range(100000)]
        check(node.rpc("checkkernel", many) == {"found": False}, "100,000 candidates")
        peer.close()
    finally:
        node.stop_and_cleanup()


def test_testonly_safe_mode():
    node = TestOnlyNode(BUILDDIR, "safemode", extra_args=["-testsafemode", "-debug=rpc"])
    try:
        node.start()
        peer = p2p.Peer(node.port, magic=p2p.TESTPARAMS_MAGIC)
        peer.handshake()
        wait_for_peer(node)
        check(node.rpc_error("submitblock", "00")[0] == -2, "submitblock in safe mode")
        for method in ("getblocktemplate", "getmininginfo", "getstakinginfo", "getsubsidy"):
            check(not _fails(node, method), "%s refused in safe mode" % method)
        # The two commands miners poll are not logged; the others are.
        node.rpc_error("getwork", "00")
        node.rpc_error("getworkex", "00")
        log = node.log()
        for method, logged in (("getwork", False), ("getblocktemplate", False), ("getworkex", True),
                               ("submitblock", True), ("getmininginfo", True)):
            line = "ThreadRPCServer method=%s\n" % method
            check((line in log) == logged, "%r logged: %s" % (line, line in log))
        peer.close()
    finally:
        node.stop_and_cleanup()


def coinbases(block):
    """The block's transactions, serialised, in order."""
    return [tx.raw for tx in chain_oracle.Block(block, 0).vtx]


def first_output_value(tx):
    """The first output's value of a serialised transaction."""
    return chain_oracle.Tx(chain_oracle.Reader(tx)).vout[0].value


def work_header_tail(data_hex):
    """The padding after the 80-byte header, in serialised order."""
    return reverse_words(bytes.fromhex(data_hex))[80:]


def header_hash_of_tx(tx):
    return p2p.dsha256(tx)[::-1].hex()


def fetch_block(peer, hash_hex):
    """The block's bytes through "getdata" on the peer."""
    peer.send("getdata", p2p.inv_payload([(p2p.MSG_BLOCK, bytes.fromhex(hash_hex)[::-1])]))
    return peer.expect("block", timeout=20)


def main():
    test_testnet_gates()
    test_testnet_fixture()
    test_testonly_mining()
    test_testonly_safe_mode()
    print("rpc_mining_test: all passed")


if __name__ == "__main__":
    main()
