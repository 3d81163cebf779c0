#!/usr/bin/env python3
"""The raw-transaction commands over HTTP against tavrind -testnet holding the
stored fixture chain (imported with -loadblock, with -addrindex): what they
return is checked against this script's own reading of the chain, of the
node's blk0001.dat and of the transactions it builds, and replies are read
keeping member order and repeated names."""

import hashlib
import json
import os
import sys
import time

import chain_oracle
import tavrin_p2p as p2p
import tavrind_node
from tavrind_node import check
from testonly_node import names

# The wallet tests' own secp256k1, independent of the node's.
sys.path.insert(0, os.path.join(p2p.SOURCE_DIR, "src", "test", "wallet"))
import crypter_check  # noqa: E402

FIXTURE_SPEND = os.path.join(os.path.dirname(tavrind_node.FIXTURE_BLOCKS), "spend.hex")

PUBKEY_PREFIX, SCRIPT_PREFIX, SECRET_PREFIX = 9, 196, 239
MAIN_PUBKEY_PREFIX = 137
MSG_TX = 1

# ---------------------------------------------------------------------------
# Reading transactions, scripts and addresses
# ---------------------------------------------------------------------------


hash160 = chain_oracle.hash160


def address(prefix, h):
    return chain_oracle.base58check(prefix, h)


def as_dict(tx):
    """A transaction of the oracle's reader as this test reads it."""
    return {"version": tx.version, "time": tx.time, "locktime": tx.locktime, "raw": tx.raw, "txid": tx.txid,
            "vin": [{"prev": i.prev_hash, "n": i.prev_n, "scriptSig": i.script_sig, "sequence": i.sequence}
                    for i in tx.vin],
            "vout": [{"value": o.value, "script": o.script} for o in tx.vout]}


def parse_tx(data, pos):
    """(transaction, end position) of the wire form at pos."""
    r = chain_oracle.Reader(data, pos)
    tx = chain_oracle.Tx(r)
    return as_dict(tx), r.pos


def read_blocks(path):
    """The blocks of a block file: (hash shown, transactions) in file order,
    the genesis block included when the file holds it."""
    return [(b.hash, [as_dict(tx) for tx in b.vtx]) for b in chain_oracle.read_blocks(path)]


def pushes(script):
    """The data a script pushes, empty pushes left out."""
    return [data for _, data in chain_oracle.script_ops(script) or [] if data]


def address_ids(script):
    """The address index's ids of a script: one per push of 8 bytes or more
    (the push itself, zero-padded to 20 bytes, or its Hash160 beyond), else
    the Hash160 of the whole script."""
    ids = []
    for data in pushes(script):
        if len(data) >= 8:
            ids.append(data.ljust(20, b"\0") if len(data) <= 20 else hash160(data))
    return ids or [hash160(script)]


def script_address(script):
    """The one address of a pay-to-key, pay-to-key-hash or pay-to-script-hash
    script, else None."""
    kind, _, addresses = chain_oracle.classify(script)
    return addresses[0] if kind in ("pubkey", "pubkeyhash", "scripthash") else None


# ---------------------------------------------------------------------------
# Keys
# ---------------------------------------------------------------------------


def pubkey(secret):
    """The compressed public key of a 32-byte secret."""
    return crypter_check.public_key(secret, True)


def wif(secret):
    return chain_oracle.base58check(SECRET_PREFIX, secret + b"\x01")


def test_key(n):
    """The chain's fixed test key n, as the generator made it."""
    return p2p.dsha256(b"tavrin test key %d" % n)


def multisig_script(m, keys):
    return bytes([0x50 + m]) + b"".join(bytes([len(k)]) + k for k in keys) + bytes([0x50 + len(keys), 0xae])


# ---------------------------------------------------------------------------
# RPC
# ---------------------------------------------------------------------------


class RPC:
    """JSON-RPC calls whose replies keep member order and repeated names:
    objects are read as lists of (name, value) pairs."""

    def __init__(self, node):
        self.node = node

    def post(self, body):
        """(HTTP status, body) of one request of the text given."""
        conn = self.node.connection(timeout=600)
        try:
            conn.request("POST", "/", body, {"Authorization": self.node.auth_header()})
            response = conn.getresponse()
            return response.status, response.read()
        finally:
            conn.close()

    def reply(self, method, params=()):
        status, data = self.post(json.dumps({"method": method, "params": list(params), "id": 1}))
        reply = dict(json.loads(data, object_pairs_hook=lambda pairs: pairs))
        return status, reply["result"], reply["error"]

    def __call__(self, method, *params):
        status, result, error = self.reply(method, params)
        assert status == 200 and error is None, "%s %r: %s %r" % (method, params, status, error)
        return result

    def error(self, method, *params):
        """(code, message) of a call that must fail."""
        status, result, error = self.reply(method, params)
        assert error is not None, "%s %r succeeded: %.300r" % (method, params, result)
        error = dict(error)
        return error["code"], error["message"]


def member(pairs, name):
    return dict(pairs)[name]


def check_table(rpc, method, cases):
    for params, expected in cases:
        got = rpc.error(method, *params)
        check(got == expected, "%s %r: %r, not %r" % (method, params, got, expected))


# ---------------------------------------------------------------------------
# The checks
# ---------------------------------------------------------------------------


def check_getrawtransaction(rpc, node, blocks, tip_height):
    stored = {tx["txid"]: (block_hash, tx) for block_hash, txs in read_blocks(os.path.join(node.netdir, "blk0001.dat"))
              for tx in txs}
    for height in (1, 50, len(blocks)):
        block_hash, txs = blocks[height - 1]
        for tx in txs:
            check(stored[tx["txid"]][1]["raw"] == tx["raw"], "blk0001.dat differs from the fixture")
            check(rpc("getrawtransaction", tx["txid"]) == tx["raw"].hex(), "hex of %s" % tx["txid"])
            check(rpc("getrawtransaction", tx["txid"], 0) == tx["raw"].hex(), "verbose 0 of %s" % tx["txid"])
            for verbose in (1, 2, -1):
                obj = rpc("getrawtransaction", tx["txid"], verbose)
                check(names(obj) == ["hex", "txid", "version", "time", "locktime", "vin", "vout", "blockhash",
                                     "confirmations", "time", "blocktime"], "members %r" % names(obj))
                check(obj[0] == ("hex", tx["raw"].hex()) and obj[1] == ("txid", tx["txid"]), "hex and txid first")
                check(obj[3] == ("time", tx["time"]), "the transaction's own time")
                check(member(obj, "blockhash") == block_hash, "blockhash of %s" % tx["txid"])
                check(member(obj, "confirmations") == tip_height - height + 1, "confirmations at %d" % height)
    check_table(rpc, "getrawtransaction", [
        (["00" * 32], (-5, "No information available about transaction")),
        (["nonsense"], (-5, "No information available about transaction")),
        ([5], (-1, "value is type int, expected str")),
    ])


def check_decoding(rpc, blocks):
    tx = blocks[49][1][-1]
    full = rpc("getrawtransaction", tx["txid"], 1)
    decoded = rpc("decoderawtransaction", tx["raw"].hex())
    check(decoded == full[1:-4], "decoderawtransaction is getrawtransaction's object less hex and block members")
    check(rpc("decoderawtransaction", tx["raw"].hex() + "0011") == decoded, "trailing bytes ignored")
    check_table(rpc, "decoderawtransaction", [
        ([tx["raw"][:-1].hex()], (-22, "TX decode failed")),
        ([5], (-3, "Expected type str, got int")),
        # 16 MiB of text whose first count claims more than a message may hold.
        (["f" * (16 << 20)], (-22, "TX decode failed")),
    ])

    empty = rpc("decodescript", "")
    check(empty == [("asm", ""), ("type", "nonstandard"), ("p2sh", address(SCRIPT_PREFIX, hash160(b"")))],
          "decodescript of the empty script: %r" % empty)
    keys = [pubkey(test_key(n)) for n in (2, 0, 1)]
    script = multisig_script(2, keys)
    ms = rpc("decodescript", script.hex())
    check(names(ms) == ["asm", "reqSigs", "type", "addresses", "p2sh"], "2-of-3 members %r" % names(ms))
    check(member(ms, "reqSigs") == 2 and member(ms, "type") == "multisig", "2-of-3: %r" % ms)
    check(member(ms, "addresses") == [address(PUBKEY_PREFIX, hash160(k)) for k in keys], "addresses in key order")
    check(member(ms, "p2sh") == address(SCRIPT_PREFIX, hash160(script)), "p2sh of the 2-of-3")
    check_table(rpc, "decodescript", [(["zz"], (-8, "argument must be hexadecimal string (not 'zz')"))])


def check_create(rpc, now):
    a1 = address(PUBKEY_PREFIX, hash160(pubkey(test_key(1))))
    p2sh = address(SCRIPT_PREFIX, hash160(b"\x51"))
    txid = "ab" * 32
    hex_tx = rpc("createrawtransaction", [{"txid": txid, "vout": 0}, {"txid": "cd", "vout": 3}],
                 {p2sh: 0.25, a1: 1.5})
    tx, end = parse_tx(bytes.fromhex(hex_tx), 0)
    check(end * 2 == len(hex_tx), "nothing after the transaction")
    check(tx["version"] == 1 and tx["locktime"] == 0 and abs(tx["time"] - now) < 120, "version, time %d" % tx["time"])
    check([(p2p.hash_hex(i["prev"]), i["n"], i["scriptSig"], i["sequence"]) for i in tx["vin"]] ==
          [(txid, 0, b"", 4294967295), ("00" * 31 + "cd", 3, b"", 4294967295)], "inputs %r" % tx["vin"])
    check([(o["value"], script_address(o["script"]), o["script"][0]) for o in tx["vout"]] ==
          [(25000000, p2sh, 0xa9), (150000000, a1, 0x76)], "outputs in request order")
    check(len(bytes.fromhex(rpc("createrawtransaction", [], {}))) == 14, "[] and {} give 14 bytes")

    inp = [{"txid": txid, "vout": 0}]
    check_table(rpc, "createrawtransaction", [
        ([[{"txid": txid, "vout": -1}], {}], (-8, "Invalid parameter, vout must be positive")),
        ([[{"txid": txid, "vout": "0"}], {}], (-8, "Invalid parameter, missing vout key")),
        ([[{"txid": "abc", "vout": 0}], {}], (-8, "Invalid parameter, expected hex txid")),
        ([[{"vout": 0}], {}], (-8, "Invalid parameter, missing txid key")),
        ([inp, {a1: 0}], (-3, "Invalid amount")),
        ([inp, {a1: 150000001}], (-3, "Invalid amount")),
        ([inp, {"nonsense": "x"}], (-5, "Invalid Tavrin address: nonsense")),
        ([{}, {}], (-3, "Expected type array, got obj")),
    ])
    # A repeated name goes over the wire as written.
    status, data = rpc.post('{"method":"createrawtransaction","params":[[],{"%s":1,"%s":2}],"id":1}' % (a1, a1))
    check(status == 500 and json.loads(data)["error"] == {"code": -8, "message":
                                                         "Invalid parameter, duplicated address: " + a1},
          "duplicate address: %s %r" % (status, data))


def check_send_and_sign(rpc, node, blocks):
    spend_hex = open(FIXTURE_SPEND).read().strip()
    spend, _ = parse_tx(bytes.fromhex(spend_hex), 0)

    peer = p2p.Peer(node.port)
    peer.handshake()
    check(rpc("sendrawtransaction", spend_hex) == spend["txid"], "sendrawtransaction returns the id")
    deadline = time.time() + 60
    announced = False
    while not announced and time.time() < deadline:
        command, payload = peer.receive(max(0.1, deadline - time.time()))
        announced = command == "inv" and (MSG_TX, bytes.fromhex(spend["txid"])[::-1]) in p2p.parse_inv(payload)
    check(announced, "the spend was not announced to the peer")
    peer.close()
    check(rpc("sendrawtransaction", spend_hex) == spend["txid"], "again the same id")
    # (Where the node has no pool listing yet, only the refusal of its name.)
    _, pool, error = rpc.reply("getrawmempool")
    check(dict(error or [("code", 0)])["code"] == -32601 if pool is None else spend["txid"] in pool,
          "the spend is in the pool: %r %r" % (pool, error))
    check(names(rpc("getrawtransaction", spend["txid"], 1)) == ["hex", "txid", "version", "time", "locktime", "vin",
                                                                 "vout"], "a pool transaction has no block members")

    in_block = blocks[99][1][-1]
    bad = bytearray(spend["raw"])
    sig_at = bad.index(spend["vin"][0]["scriptSig"]) + 10
    bad[sig_at] ^= 1
    check_table(rpc, "sendrawtransaction", [
        ([in_block["raw"].hex()], (-5, "transaction already in block " + blocks[99][0])),
        ([bytes(bad).hex()], (-22, "TX rejected")),
        ([spend_hex[:40]], (-22, "TX decode failed")),
    ])

    # A mature coinbase of the chain that no block spends, signed with the given key.
    coinbase = blocks[4][1][0]
    value = coinbase["vout"][0]["value"]
    a3 = address(PUBKEY_PREFIX, hash160(pubkey(test_key(3))))
    unsigned = rpc("createrawtransaction", [{"txid": coinbase["txid"], "vout": 0}], {a3: (value - 1000000) / 1e8})
    signed = rpc("signrawtransaction", unsigned, None, [wif(test_key(0))])
    check(names(signed) == ["hex", "complete"] and member(signed, "complete") is True, "signed: %r" % signed)
    signed_tx, _ = parse_tx(bytes.fromhex(member(signed, "hex")), 0)
    check(rpc("sendrawtransaction", member(signed, "hex")) == signed_tx["txid"], "the signed spend is admitted")

    # Two copies of a 2-of-3 spend, each signed with one key made here.
    secrets = [hashlib.sha256(b"rawtx functional %d" % i).digest() for i in range(3)]
    keys = [pubkey(s) for s in secrets]
    redeem = multisig_script(2, keys)
    p2sh_script = b"\xa9\x14" + hash160(redeem) + b"\x87"
    outpoint = {"txid": "5a" * 32, "vout": 1}
    prev = [dict(outpoint, scriptPubKey=p2sh_script.hex(), redeemScript=redeem.hex())]
    two = rpc("createrawtransaction", [outpoint], {a3: 1})
    copies = []
    for s in (secrets[2], secrets[0]):
        one = rpc("signrawtransaction", two, prev, [wif(s)])
        check(member(one, "complete") is False, "one signature is not complete")
        copies.append(member(one, "hex"))
    merged = rpc("signrawtransaction", copies[0] + copies[1], prev, [])
    check(member(merged, "complete") is True, "the merge is complete: %r" % merged)
    sig_pushes = pushes(parse_tx(bytes.fromhex(member(merged, "hex")), 0)[0]["vin"][0]["scriptSig"])
    first = pushes(parse_tx(bytes.fromhex(copies[1]), 0)[0]["vin"][0]["scriptSig"])[0]
    second = pushes(parse_tx(bytes.fromhex(copies[0]), 0)[0]["vin"][0]["scriptSig"])[0]
    check(sig_pushes == [first, second, redeem], "both signatures in key order")

    # A shorter copy adds nothing and is not read past its inputs.
    none = rpc("createrawtransaction", [], {})
    check(member(rpc("signrawtransaction", member(merged, "hex") + none, prev, []), "complete") is True,
          "a copy without inputs")

    # 10,000 copies, and 10,000 previous outputs beside the one spent.
    many = rpc("signrawtransaction", two * 10000, prev, [])
    check(many == rpc("signrawtransaction", two, prev, []) and member(many, "complete") is False,
          "10,000 unsigned copies add nothing to the first")
    prevs = [{"txid": "%064x" % (i + 1), "vout": i, "scriptPubKey": "51"} for i in range(10000)]
    check(member(rpc("signrawtransaction", member(merged, "hex"), prevs + prev, []), "complete") is True,
          "10,000 previous outputs")

    # SINGLE with more inputs than outputs.
    p2pk = [{"txid": "6b" * 32, "vout": n, "scriptPubKey": (b"\x76\xa9\x14" + hash160(pubkey(test_key(0))) +
                                                            b"\x88\xac").hex()} for n in range(2)]
    two_in = rpc("createrawtransaction", [{"txid": "6b" * 32, "vout": 0}, {"txid": "6b" * 32, "vout": 1}], {a3: 1})
    single = rpc("signrawtransaction", two_in, p2pk, [wif(test_key(0))], "SINGLE")
    single_tx, _ = parse_tx(bytes.fromhex(member(single, "hex")), 0)
    check(member(single, "complete") is False and single_tx["vin"][0]["scriptSig"] and
          not single_tx["vin"][1]["scriptSig"], "SINGLE leaves the input without output unsigned")

    known = blocks[4][1][0]
    check_table(rpc, "signrawtransaction", [
        ([two, None, None, "all"], (-8, "Invalid sighash param")),
        ([""], (-22, "Missing transaction")),
        ([two[:-2]], (-22, "TX decode failed")),
        ([two, [5]], (-22, "expected object with {\"txid'\",\"vout\",\"scriptPubKey\"}")),
        ([two, [outpoint]], (-3, "Missing scriptPubKey")),
        ([two, [dict(outpoint, scriptPubKey=p2sh_script.hex())], []], (-3, "Missing redeemScript")),
        ([two, [dict(outpoint, txid="abc", scriptPubKey="51")]], (-22, "txid must be hexadecimal")),
        ([two, [dict(outpoint, vout=-1, scriptPubKey="51")]], (-22, "vout must be positive")),
        ([two, [dict(outpoint, scriptPubKey="zz")]], (-22, "scriptPubKey must be hexadecimal")),
        ([unsigned, [{"txid": known["txid"], "vout": 0, "scriptPubKey": "51"}]],
         (-22, "Previous output scriptPubKey mismatch:\n%s\nvs:\n1" % asm_of(rpc, known["vout"][0]["script"]))),
        ([two, None, ["notakey"]], (-5, "Invalid private key")),
    ])


def check_sign_with_wallet(rpc, node):
    """The node's own default key, read from its stopped wallet file, signs a
    spend of an output the caller describes, without keys given."""
    records = [tavrind_node.walletdump.decode(k, v)
               for k, v in tavrind_node.walletdump.read_records(os.path.join(node.netdir, "wallet.dat"))]
    default_key = bytes.fromhex([r.fields["pubkey"] for r in records if r.type == "defaultkey"][0])
    node.start(timeout=120)
    script = b"\x76\xa9\x14" + hash160(default_key) + b"\x88\xac"
    outpoint = {"txid": "7c" * 32, "vout": 2}
    unsigned = rpc("createrawtransaction", [outpoint], {address(PUBKEY_PREFIX, hash160(default_key)): 1})
    signed = rpc("signrawtransaction", unsigned, [dict(outpoint, scriptPubKey=script.hex())])
    check(member(signed, "complete") is True, "signed by the wallet: %r" % signed)
    tx, _ = parse_tx(bytes.fromhex(member(signed, "hex")), 0)
    check(pushes(tx["vin"][0]["scriptSig"])[1] == default_key, "the wallet's default key signed")
    # Given keys, even none, leave the wallet out.
    check(member(rpc("signrawtransaction", unsigned, [dict(outpoint, scriptPubKey=script.hex())], []), "complete")
          is False, "an empty key list uses no wallet key")


def asm_of(rpc, script):
    return member(rpc("decodescript", script.hex()), "asm")


def key_history(blocks, key_id):
    """The ids of the transactions the address index lists under key_id, in
    the order connected blocks first recorded them."""
    outputs, listed, seen = {}, [], set()
    for _, txs in blocks:
        for tx in txs:
            ids = []
            for txin in tx["vin"]:
                prev = outputs.get(p2p.hash_hex(txin["prev"]))
                for script in prev or []:
                    ids += address_ids(script)
            for txout in tx["vout"]:
                ids += address_ids(txout["script"])
            outputs[tx["txid"]] = [txout["script"] for txout in tx["vout"]]
            if key_id in ids and tx["txid"] not in seen:
                seen.add(tx["txid"])
                listed.append(tx["txid"])
    return listed


def check_search(rpc, blocks):
    key1 = hash160(pubkey(test_key(1)))
    history = key_history(blocks, key1)
    check(len(history) >= 10, "key 1 is paid %d times in the fixture" % len(history))
    a1 = address(PUBKEY_PREFIX, key1)
    n = len(history)
    for skip, count in ((0, 100), (3, 4), (-10, 100), (-1, 5), (-300, 2), (n, 5), (300, 1), (0, 0), (0, -1),
                        (-2147483648, 2147483647)):
        got = [p2p.hash_hex(p2p.dsha256(bytes.fromhex(h))) for h in rpc("searchrawtransactions", a1, 0, skip, count)]
        begin = min(max(skip + n if skip < 0 else skip, 0), n)
        check(got == history[begin:begin + max(count, 0)], "skip %d count %d: %r" % (skip, count, got))
    objects = rpc("searchrawtransactions", a1, 5, 0, 5)
    check(len(objects) == min(5, n) and all(names(o)[-1] == "hex" and names(o)[0] == "txid" for o in objects),
          "5 objects ending in hex")
    check([member(o, "txid") for o in objects] == history[:5], "objects in index order")
    check(all(isinstance(h, str) for h in rpc("searchrawtransactions", a1, 0)), "verbose 0 gives strings")
    check_table(rpc, "searchrawtransactions", [
        ([address(MAIN_PUBKEY_PREFIX, key1)], (-5, "Invalid Brevalt address")),
        ([address(PUBKEY_PREFIX, b"\x42" * 20)], (-20, "Cannot search for address")),
    ])


def main():
    args = p2p.parse_args()
    blocks = read_blocks(tavrind_node.FIXTURE_BLOCKS)

    with tavrind_node.Tavrind(args.builddir, "rawtx") as node:
        node.start_with_fixture(["-addrindex"])
        rpc = RPC(node)
        check_getrawtransaction(rpc, node, blocks, len(blocks))
        check_decoding(rpc, blocks)
        check_create(rpc, time.time())
        check_search(rpc, blocks)
        check_send_and_sign(rpc, node, blocks)
        check(node.stop() == 0, "the node did not stop cleanly")
        check_sign_with_wallet(rpc, node)
        check(node.stop() == 0, "the node did not stop cleanly")

    # A node that never kept the address index can search nothing; without a
    # wallet there is no listunspent.
    with tavrind_node.Tavrind(args.builddir, "rawtx_bare") as bare:
        bare.start_with_fixture(["-disablewallet"])
        rpc = RPC(bare)
        a1 = address(PUBKEY_PREFIX, hash160(pubkey(test_key(1))))
        check_table(rpc, "searchrawtransactions", [([a1], (-20, "Cannot search for address"))])
        check_table(rpc, "listunspent", [([], (-32601, "Method not found (disabled)"))])
        check(bare.stop() == 0, "the node did not stop cleanly")
    print("rpc_rawtransaction_test: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
