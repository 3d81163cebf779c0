#!/usr/bin/env python3
"""The wallet's multisig, passphrase and maintenance commands over HTTP on
tavrind -testnet, with no coins: multisig scripts and addresses checked with
this side's own hash160 and base58check (chain_oracle), the passphrase states across
encryptwallet's stop and a restart (the lock seen through keypoolrefill), the
key pool counted in the stopped wallet file with db5.3_dump, and backups."""

import hashlib
import os
import stat
import subprocess
import sys
import time

import chain_oracle
from tavrind_node import Tavrind, check, parse_args

# The curve arithmetic of the wallet file checks.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "test", "wallet"))
import crypter_check  # noqa: E402
import walletdump  # noqa: E402

BUILDDIR = parse_args().builddir

LOCKED = (-13, "Error: Please enter the wallet passphrase with walletpassphrase first.")
STAKING_ONLY = (-13, "Error: Wallet is unlocked for staking only.")
WRONG = (-14, "Error: The wallet passphrase entered was incorrect.")


def pubkey_hex(k):
    return crypter_check.public_key(k.to_bytes(32, "big"), True).hex()


def rpc(node, method, *params):
    """(result, None) or (None, (code, message)); the node must answer."""
    status, reply, _ = node.call(method, params)
    check(reply is not None, "%s: no reply (HTTP %s)" % (method, status))
    if reply["error"] is not None:
        return None, (reply["error"]["code"], reply["error"]["message"])
    return reply["result"], None


def expect(node, method, params, want):
    result, error = rpc(node, method, *params)
    got = error if error is not None else result
    check(got == want, "%s %r gave %r, expected %r" % (method, params, got, want))
    # still answering
    check(rpc(node, "help", "stop")[1] is None, "no answer after %s %r" % (method, params))


def pool_records(node):
    out = subprocess.run(["db5.3_dump", os.path.join(node.netdir, "wallet.dat")], capture_output=True, text=True,
                         check=True).stdout
    return sum(1 for line in out.splitlines() if line.startswith(" 04706f6f6c"))


def default_address(node):
    """The address of the wallet's default key, read from wallet.dat."""
    tag = bytes([len(b"defaultkey")]) + b"defaultkey"
    for key, value in walletdump.read_records(os.path.join(node.netdir, "wallet.dat")):
        if key == tag:
            pubkey = value[1:1 + value[0]].hex()
            return dict(rpc(node, "validatepubkey", pubkey)[0])["address"]
    raise AssertionError("wallet.dat has no default key")


def test_signmessage(node, address):
    for message in ("a message", ""):
        sig, error = rpc(node, "signmessage", address, message)
        check(error is None and len(sig) == 88 and sig.endswith("="), "signmessage %r: %r %r" % (message, sig, error))
        expect(node, "verifymessage", [address, sig, message], True)


def test_multisig(node):
    keys = [pubkey_hex(k) for k in range(1, 18)]
    result, _ = rpc(node, "createmultisig", 1, keys[:1])
    script = result["redeemScript"]
    check(script == "5121" + keys[0] + "51ae" and len(script) == 74, "one-key script " + script)
    version, payload = chain_oracle.base58check_decode(result["address"])
    check(version == chain_oracle.TESTNET_SCRIPT_ADDRESS, "the address has version %d" % version)
    check(payload == chain_oracle.hash160(bytes.fromhex(script)), "the address is not the script's hash160")
    script_address = result["address"]

    cases = [
        ("createmultisig", [2, keys[:3]], None),
        ("createmultisig", [1, keys[:16]], None),
        ("createmultisig", [1, keys], (-1, "too many keys supplied (got 17 keys, at most 16 allowed)")),
        ("createmultisig", [0, keys[:1]], (-1, "a multisignature address must require at least one key to redeem")),
        ("createmultisig", [1, [script_address]], (-1, script_address + " does not refer to a key")),
        ("addmultisigaddress", [0, keys[:1], "*"], (-11, "Invalid account name")),
        ("addmultisigaddress", [1, keys[:16]], (-1, "AddCScript() failed")),
        ("addmultisigaddress", [1, keys], (-1, "too many keys supplied (got 17 keys, at most 16 allowed)")),
        ("addredeemscript", ["5"], (-8, "redeemScript must be hexadecimal string (not '5')")),
    ]
    for method, params, want in cases:
        result, error = rpc(node, method, *params)
        if want is None:
            check(error is None, "%s %r: %r" % (method, params, error))
        else:
            check(error == want, "%s %r gave %r" % (method, params, error))
    owned = rpc(node, "getnewaddress", "fifteen")[0]
    fifteen, error = rpc(node, "addmultisigaddress", 1, keys[:15], "fifteen")
    check(error is None, "15 keys: %r" % (error,))
    check(chain_oracle.base58check_decode(fifteen)[0] == version, "the 15-key address is no script address")
    # Key addresses sort before script addresses in the address book.
    expect(node, "getaddressesbyaccount", ["fifteen"], [owned, fifteen])
    expect(node, "addmultisigaddress", [1, keys[:15], "again"], (-1, "AddCScript() failed"))


def test_plain_wallet(node):
    for method, params in (("walletpassphrase", ["p", 10]), ("walletlock", []), ("walletpassphrasechange", ["a", "b"])):
        expect(node, method, params, (-15, "Error: running with an unencrypted wallet, but %s was called." % method))
    expect(node, "help", ["walletpassphrase"], "help: unknown command: walletpassphrase")
    expect(node, "reservebalance", [True, 12.345], {"reserve": True, "amount": 12.34})
    raw = node.connection()
    raw.request("POST", "/", '{"method":"reservebalance","params":[],"id":1}',
                {"Authorization": node.auth_header(), "Content-Type": "application/json"})
    body = raw.getresponse().read().decode()
    raw.close()
    check('"result":{"reserve":true,"amount":12.34000000}' in body, "reservebalance wrote " + body)
    expect(node, "settxfee", [0.015], True)
    expect(node, "keypoolrefill", [-1], (-8, "Invalid parameter, expected valid size"))
    expect(node, "keypoolrefill", [200], None)

    backups = os.path.join(node.root, "backups")
    os.makedirs(backups)
    expect(node, "backupwallet", [backups], None)
    copy = os.path.join(backups, "wallet.dat")
    check(stat.S_IMODE(os.stat(copy).st_mode) == 0o600, "the backup's mode is %o" % os.stat(copy).st_mode)
    subprocess.run(["db5.3_dump", copy], capture_output=True, check=True)
    wallet = os.path.join(node.netdir, "wallet.dat")
    with open(wallet, "rb") as f:
        before = hashlib.sha256(f.read()).hexdigest()
    expect(node, "backupwallet", [wallet], (-4, "Error: Wallet backup failed!"))
    with open(wallet, "rb") as f:
        check(hashlib.sha256(f.read()).hexdigest() == before, "the wallet changed when backed up onto itself")


def test_passphrase(node):
    expect(node, "encryptwallet", ["p"], "wallet encrypted; Tavrin server stopping, restart to run with encrypted "
           "wallet. The keypool has been flushed, you need to make a new backup.")
    code = node.wait(60)
    check(code == 0, "tavrind exited with %s after encryptwallet" % code)
    node.start()
    expect(node, "encryptwallet", ["p"], (-15, "Error: running with an encrypted wallet, but encryptwallet was called."))
    expect(node, "keypoolrefill", [], LOCKED)
    expect(node, "keypoolrefill", [-1], (-8, "Invalid parameter, expected valid size"))
    expect(node, "signmessage", ["nonsense", "m"], LOCKED)
    cases = [
        (["wrong", 10], WRONG),
        (["", 10], (-1, "walletpassphrase <passphrase> <timeout>\nStores the wallet decryption key in memory for "
                        "<timeout> seconds.")),
        (["p", "x"], (-1, "value is type str, expected int")),
        (["p", 10, "yes"], (-1, "value is type str, expected bool")),
    ]
    for params, want in cases:
        expect(node, "walletpassphrase", params, want)
        expect(node, "keypoolrefill", [], LOCKED)

    expect(node, "walletpassphrase", ["p", 60, True], None)
    expect(node, "keypoolrefill", [], STAKING_ONLY)
    expect(node, "walletlock", [], None)
    expect(node, "keypoolrefill", [], LOCKED)

    expect(node, "walletpassphrase", ["p", 9223372036854775807], None)
    expect(node, "keypoolrefill", [], None)
    expect(node, "walletlock", [], None)
    expect(node, "keypoolrefill", [], LOCKED)

    expect(node, "walletpassphrase", ["p", 2], None)
    start = time.time()
    expect(node, "keypoolrefill", [], None)
    while rpc(node, "keypoolrefill")[1] != LOCKED and time.time() < start + 5:
        time.sleep(0.1)
    check(time.time() - start < 3.5, "the wallet relocked after %.1f s" % (time.time() - start))

    expect(node, "walletpassphrase", ["p", 60], None)
    expect(node, "walletpassphrasechange", ["wrong", "q"], WRONG)
    expect(node, "keypoolrefill", [], LOCKED)


def main():
    node = Tavrind(BUILDDIR, "walletcmds")
    bare = Tavrind(BUILDDIR, "nowallet", extra_args=["-disablewallet"])
    try:
        node.start()
        address = default_address(node)
        test_signmessage(node, address)
        test_multisig(node)
        test_plain_wallet(node)
        code = node.stop(60)
        check(code == 0, "tavrind exited with %s" % code)
        check(pool_records(node) == 201, "%d pool records after keypoolrefill 200" % pool_records(node))
        node.start()
        test_passphrase(node)

        bare.start()
        key = pubkey_hex(5)
        expect(bare, "createmultisig", [1, [key]], {"address": rpc(node, "createmultisig", 1, [key])[0]["address"],
                                                   "redeemScript": "5121" + key + "51ae"})
        expect(bare, "createmultisig", [1, [address]], (-1, " Invalid public key: " + address))
        expect(bare, "addmultisigaddress", [1, [key]], (-32601, "Method not found (disabled)"))
    finally:
        node.cleanup()
        bare.cleanup()
    print("ok")


if __name__ == "__main__":
    main()
