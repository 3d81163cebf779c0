#!/usr/bin/env python3
"""The node information and address commands over HTTP against tavrind on the
test network holding the stored fixture chain: getinfo's members in order and
kind with their number text, with -proxy, -externalip, -litemode and
-disablewallet; validateaddress and validatepubkey on bad text, a foreign
address and the wallet's default key read from wallet.dat; verifymessage with
a signature made here by an independent signer; spork's three forms; and
sendalert's refusals, none of which reaches a connected peer."""

import base64
import http.client
import json
import os
import re
import secrets
import struct
import subprocess
import sys
import tempfile

import message_signing
import tavrin_p2p as p2p
from tavrind_node import Tavrind, check, parse_args, walletdump
from testonly_node import names

BUILDDIR = parse_args().builddir
FIXTURE = os.path.join(p2p.SOURCE_DIR, "src", "test", "data", "fixture", "chain.dat")
REAL = re.compile(r"-?\d+\.\d{8}$")

# ---------------------------------------------------------------------------
# Replies as sent: members in order with repeats, numbers as written
# ---------------------------------------------------------------------------


class Num(str):
    """A number's text as the node wrote it."""


def raw_call(node, method, params=()):
    """(result, error) of one call, objects as lists of (name, value) pairs and
    numbers as their text."""
    conn = http.client.HTTPConnection("127.0.0.1", node.rpcport, timeout=60)
    conn.request("POST", "/", json.dumps({"method": method, "params": list(params), "id": 1}),
                 {"Authorization": node.auth_header(), "Content-Type": "application/json"})
    body = conn.getresponse().read().decode("utf-8")
    conn.close()
    reply = json.loads(body, object_pairs_hook=list, parse_float=Num, parse_int=Num)
    reply = dict(reply)
    return reply["result"], reply["error"]


def result(node, method, params=()):
    res, err = raw_call(node, method, params)
    check(err is None, "%s %r: %r" % (method, params, err))
    return res


def error(node, method, params=()):
    _, err = raw_call(node, method, params)
    check(err is not None, "%s %r succeeded" % (method, params))
    err = dict(err)
    return int(err["code"]), err["message"]


def member(obj, name):
    found = [value for n, value in obj if n == name]
    check(len(found) == 1, "%s appears %d times in %r" % (name, len(found), obj))
    return found[0]


# ---------------------------------------------------------------------------
# The fixture's money supply: every output made minus every output spent
# ---------------------------------------------------------------------------

def read_tx(data, pos):
    start = pos
    pos += 8  # version, time
    n_in, pos = p2p.read_compact_size(data, pos)
    spent = []
    for _ in range(n_in):
        spent.append((data[pos:pos + 32], struct.unpack_from("<I", data, pos + 32)[0]))
        pos += 36
        length, pos = p2p.read_compact_size(data, pos)
        pos += length + 4
    n_out, pos = p2p.read_compact_size(data, pos)
    values = []
    for _ in range(n_out):
        values.append(struct.unpack_from("<q", data, pos)[0])
        pos += 8
        length, pos = p2p.read_compact_size(data, pos)
        pos += length
    pos += 4  # lock time
    return p2p.dsha256(data[start:pos]), spent, values, pos


def fixture_supply():
    with open(FIXTURE, "rb") as f:
        data = f.read()
    outputs, supply, pos = {}, 0, 0
    while pos < len(data):
        size = struct.unpack_from("<I", data, pos + 4)[0]
        block = data[pos + 8:pos + 8 + size]
        count, bpos = p2p.read_compact_size(block, 80)
        for _ in range(count):
            txid, spent, values, bpos = read_tx(block, bpos)
            for prev in spent:
                if prev[0] != bytes(32):
                    supply -= outputs.pop(prev)
            for n, value in enumerate(values):
                outputs[(txid, n)] = value
                supply += value
        pos += 8 + size
    return supply


def coins_text(granets):
    sign = "-" if granets < 0 else ""
    granets = abs(granets)
    return "%s%d.%08d" % (sign, granets // 100000000, granets % 100000000)


# ---------------------------------------------------------------------------
# The tests
# ---------------------------------------------------------------------------

WALLET_KINDS = [("walletversion", "int"), ("balance", "real"), ("fogweave_balance", "real"), ("newmint", "real"),
                ("stake", "real")]
KEYPOOL_KINDS = [("keypoololdest", "int"), ("keypoolsize", "int")]


def getinfo_kinds(wallet=True, lite=False):
    kinds = [("version", "str"), ("protocolversion", "int")]
    if wallet:
        kinds += [k for k in WALLET_KINDS if not (lite and k[0] == "fogweave_balance")]
    kinds += [("blocks", "int"), ("timeoffset", "int"), ("moneysupply", "real"), ("connections", "int"),
              ("proxy", "str"), ("ip", "str"), ("difficulty", "real"), ("testnet", "bool")]
    if wallet:
        kinds += KEYPOOL_KINDS
    return kinds + [("paytxfee", "real"), ("mininput", "real"), ("errors", "str")]


def kind_of(value):
    if isinstance(value, bool):
        return "bool"
    if isinstance(value, Num):
        return "real" if "." in value else "int"
    if isinstance(value, str):
        return "str"
    return type(value).__name__


def check_getinfo(info, kinds):
    check(names(info) == [k[0] for k in kinds], "getinfo members %s" % names(info))
    for (name, value), (_, kind) in zip(info, kinds):
        check(kind_of(value) == kind, "getinfo %s is %r, not %s" % (name, value, kind))
        if kind == "real":
            check(REAL.match(value), "getinfo %s written %r" % (name, value))


def default_key(node):
    """The wallet's default public key, from wallet.dat as the file holds it."""
    for key, value in walletdump.read_records(os.path.join(node.netdir, "wallet.dat")):
        if key == p2p.compact_size(len(b"defaultkey")) + b"defaultkey":
            length, pos = p2p.read_compact_size(value, 0)
            return value[pos:pos + length].hex()
    raise AssertionError("wallet.dat has no default key")


def test_info_and_addresses():
    supply = coins_text(fixture_supply())
    with Tavrind(BUILDDIR, "info", extra_args=["-dns=0"]) as node:
        # A first start makes the wallet; its default key is read from the file.
        node.start()
        check(node.stop() == 0, "tavrind did not stop cleanly")
        pubkey = default_key(node)
        node.start_with_fixture(["-proxy=127.0.0.1:9", "-externalip=8.8.4.4"])

        info = result(node, "getinfo")
        check_getinfo(info, getinfo_kinds())
        for name, text in (("blocks", "600"), ("difficulty", "0.00001526"), ("moneysupply", supply),
                           ("protocolversion", "60010"), ("proxy", "127.0.0.1:9"), ("ip", "8.8.4.4"),
                           ("connections", "0")):
            check(member(info, name) == text, "getinfo %s %r, expected %r" % (name, member(info, name), text))
        check(member(info, "testnet") is True, "not on the test network")
        check(error(node, "getinfo", [1])[0] == -1, "getinfo with a parameter")

        # Bad text is only invalid; a foreign address has three members.
        for text in ("", "nonsense", "x" * (1 << 20)):
            check(result(node, "validateaddress", [text]) == [("isvalid", False)], "validateaddress %r" % text[:20])
        key = message_signing.public_key(secrets.randbelow(message_signing.N - 1) + 1).hex()
        foreign = result(node, "validatepubkey", [key])
        check(names(foreign) == ["isvalid", "address", "iscompressed", "ismine"], "foreign key %r" % foreign)
        address = member(foreign, "address")
        check(result(node, "validateaddress", [address]) == [("isvalid", True), ("address", address), ("ismine", False)],
              "foreign address")

        # The default key: spendable, "iscompressed" twice in the raw reply,
        # in the address book under the empty account since the first start.
        mine = result(node, "validatepubkey", [pubkey])
        check(names(mine) == ["isvalid", "address", "iscompressed", "ismine", "iswatchonly", "isscript", "pubkey",
                              "iscompressed", "account"], "default key %r" % mine)
        check(dict(mine)["pubkey"] == pubkey and dict(mine)["ismine"] is True, "default key %r" % mine)
        check(dict(mine)["account"] == "", "default key %r" % mine)
        mine_addr = result(node, "validateaddress", [dict(mine)["address"]])
        check(dict(mine_addr)["pubkey"] == pubkey and dict(mine_addr)["ismine"] is True, "default address %r" % mine_addr)
        check(result(node, "validatepubkey", ["04" + pubkey[2:]]) == [("isvalid", False)], "33 bytes after 04")

        # verifymessage against the independent signer.
        secret = secrets.randbelow(message_signing.N - 1) + 1
        signer = member(result(node, "validatepubkey", [message_signing.public_key(secret).hex()]), "address")
        message = b"Tavrin functional vector"
        signature = base64.b64encode(message_signing.sign(secret, message)).decode()
        check(result(node, "verifymessage", [signer, signature, message.decode()]) is True, "independent signature")
        bent = bytearray(base64.b64decode(signature))
        bent[20] ^= 0x01
        check(result(node, "verifymessage", [signer, base64.b64encode(bent).decode(), message.decode()]) is False,
              "a changed byte verifies")
        check(result(node, "verifymessage", [signer, signature, "Tavrin functional vectoR"]) is False,
              "a changed message verifies")
        check(error(node, "verifymessage", [signer, "abc", "m"]) == (-5, "Malformed base64 encoding"), "abc")
        check(result(node, "verifymessage", [signer, "@@@", "m"]) is False, "@@@")
        check(error(node, "verifymessage", ["nonsense", signature, "m"]) == (-3, "Invalid address"), "bad address")
        check(error(node, "verifymessage", [signer, signature]) [0] == -1, "two parameters")

        # spork: nothing signed yet, no signing key, an unknown name.
        check(result(node, "spork", ["show"]) == [], "spork show")
        check(result(node, "spork", ["SPORK_2_RAPIDSEAL", 4070908800]) == "failure", "spork set")
        check(result(node, "spork", ["SPORK_99", 1]) == "Invalid spork name", "spork unknown")
        code, text = error(node, "spork", [])
        check(code == -1 and text.startswith("spork <name> [<value>]\n"), "spork usage %r" % text)

        test_alert_refusals(node)
        check(node.stop() == 0, "tavrind did not stop cleanly")


def openssl_key_hex():
    """A secp256k1 private key made by openssl, as hex of the DER form with
    the curve written out, the form the node's keys take."""
    with tempfile.TemporaryDirectory() as tmp:
        pem = os.path.join(tmp, "key.pem")
        subprocess.run(["openssl", "ecparam", "-name", "secp256k1", "-genkey", "-noout", "-out", pem], check=True,
                       capture_output=True)
        der = subprocess.run(["openssl", "ec", "-in", pem, "-param_enc", "explicit", "-outform", "DER"], check=True, capture_output=True).stdout
    return der.hex()


def test_alert_refusals(node):
    peer = p2p.Peer(node.port)
    peer.handshake()
    peer.sync()
    check(error(node, "sendalert", ["Upgrade", "zz", 0, 70000, 10, 1]) ==
          (-1, "Unable to sign alert, check private key?\n"), "sendalert zz")
    check(error(node, "sendalert", ["Upgrade", openssl_key_hex(), 0, 70000, 10, 1]) ==
          (-1, "Failed to process alert.\n"), "sendalert with a key that is not the alert key")
    code, text = error(node, "sendalert", ["Upgrade", "zz", 0, 70000, 10])
    check(code == -1 and text.startswith("sendalert <message> <privatekey>"), "sendalert usage %r" % text)
    got = [cmd for cmd, _ in peer.sync()]
    check("alert" not in got, "the peer received %s" % got)
    peer.close()


def test_options():
    with Tavrind(BUILDDIR, "options", extra_args=["-dns=0"]) as node:
        node.start(["-litemode"])
        check_getinfo(result(node, "getinfo"), getinfo_kinds(lite=True))
        check(node.stop() == 0, "tavrind -litemode did not stop cleanly")
        node.start(["-disablewallet"])
        check_getinfo(result(node, "getinfo"), getinfo_kinds(wallet=False))
        check(node.stop() == 0, "tavrind -disablewallet did not stop cleanly")
        node.start(["-testsafemode"])
        check(error(node, "sendalert", ["Upgrade", "zz", 0, 70000, 10, 1]) == (-2, "Safe mode: test"), "safe mode")
        check(error(node, "verifymessage", ["a", "b", "c"]) == (-2, "Safe mode: test"), "safe mode")
        check(names(result(node, "getinfo"))[0] == "version", "getinfo is allowed in safe mode")
        check(node.stop() == 0, "tavrind -testsafemode did not stop cleanly")


def main():
    test_options()
    test_info_and_addresses()
    print("ok")


if __name__ == "__main__":
    sys.exit(main())
