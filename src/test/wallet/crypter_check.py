#!/usr/bin/env python3
"""Checks an encrypted wallet file from the record formats alone, independently
of the node's code: the passphrase opens the master key ("mkey", derivation
method 0 recomputed with hashlib), the master key opens each "ckey" secret
(AES-256-CBC through the `openssl enc` command, IV from the double SHA-256 of
the public key), and each secret's public key, recomputed here on secp256k1,
is the one the record is stored under.

  crypter_check.py FILE PASSPHRASE
      Prints "MASTER <hex>", one "KEY <pubkey hex> OK" per "ckey" record, then
      "OK keys=N" and exits 0; or "FAIL <reason>" and exits 1.
"""

import hashlib
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import walletdump  # noqa: E402

P = 2**256 - 2**32 - 977
N = 0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141
G = (0x79BE667EF9DCBBAC55A06295CE870B07029BFCDB2DCE28D959F2815B16F81798,
     0x483ADA7726A3C4655DA4FBFC0E1108A8FD17B448A68554199C47D08FFB10D4B8)


def point_add(a, b):
    if a is None:
        return b
    if b is None:
        return a
    if a[0] == b[0] and (a[1] + b[1]) % P == 0:
        return None
    if a == b:
        lam = 3 * a[0] * a[0] * pow(2 * a[1], -1, P) % P
    else:
        lam = (b[1] - a[1]) * pow(b[0] - a[0], -1, P) % P
    x = (lam * lam - a[0] - b[0]) % P
    return x, (lam * (a[0] - x) - a[1]) % P


def point_mul(k, pt):
    result = None
    while k:
        if k & 1:
            result = point_add(result, pt)
        pt = point_add(pt, pt)
        k >>= 1
    return result


def public_key(secret, compressed):
    k = int.from_bytes(secret, "big")
    if not 0 < k < N:
        raise ValueError("secret out of range")
    x, y = point_mul(k, G)
    if compressed:
        return bytes([2 + (y & 1)]) + x.to_bytes(32, "big")
    return b"\x04" + x.to_bytes(32, "big") + y.to_bytes(32, "big")


def bytes_to_key_sha512(passphrase, salt, count):
    """EVP_BytesToKey for AES-256-CBC with SHA-512: one digest gives the 32-byte
    key and the 16-byte IV."""
    d = hashlib.sha512(passphrase + salt).digest()
    for _ in range(count - 1):
        d = hashlib.sha512(d).digest()
    return d[:32], d[32:48]


def aes_decrypt(key, iv, data):
    out = subprocess.run(["openssl", "enc", "-d", "-aes-256-cbc", "-K", key.hex(), "-iv", iv.hex()],
                         input=data, capture_output=True)
    if out.returncode != 0:
        raise ValueError("openssl enc refused: " + out.stderr.decode(errors="replace").strip())
    return out.stdout


def main(path, passphrase):
    mkeys, ckeys = [], []
    for key, value in walletdump.read_records(path):
        rec = walletdump.decode(key, value)
        if rec.type == "mkey":
            mkeys.append(rec)
        elif rec.type == "ckey":
            ckeys.append(rec)
        elif rec.type == "key":
            print("FAIL plain key record %s" % rec.id)
            return 1
    if len(mkeys) != 1 or not ckeys:
        print("FAIL mkey=%d ckey=%d" % (len(mkeys), len(ckeys)))
        return 1
    f = mkeys[0].fields
    if f["method"] != 0:
        print("FAIL method %d" % f["method"])
        return 1
    key, iv = bytes_to_key_sha512(passphrase.encode(), bytes.fromhex(f["salt"]), f["iterations"])
    master = aes_decrypt(key, iv, bytes.fromhex(f["cryptedkey"]))
    if len(master) != 32:
        print("FAIL master key of %d bytes" % len(master))
        return 1
    print("MASTER " + master.hex())
    for rec in ckeys:
        pub = bytes.fromhex(rec.id)
        secret = aes_decrypt(master, walletdump.dsha(pub)[:16], bytes.fromhex(rec.fields["secret"]))
        if len(secret) != 32 or public_key(secret, len(pub) == 33) != pub:
            print("FAIL key %s" % rec.id)
            return 1
        print("KEY %s OK" % rec.id)
    print("OK keys=%d" % len(ckeys))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1], sys.argv[2]))
    except Exception as e:  # reported as a failure line, not a traceback
        print("FAIL %s" % e)
        sys.exit(1)
