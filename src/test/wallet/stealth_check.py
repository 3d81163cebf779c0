#!/usr/bin/env python3
"""Finds stealth payments from a wallet file alone, independently of the
node's code: for each owned "sxAddr" record (32-byte scan secret), the shared
secret is the SHA-256 of the compressed point scan secret x ephemeral key, the
one-time key is the spend public key plus shared x G, and its key hash is the
RIPEMD-160 of its SHA-256.

  stealth_check.py FILE EPHEMHEX
      Prints "PAID <scan pubkey hex> <key hash hex>" per owned address and
      exits 0; "FAIL <reason>" and 1 on a record that does not decode.
"""

import hashlib
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import crypter_check  # noqa: E402
import walletdump  # noqa: E402

P = crypter_check.P


def decompress(pub):
    if len(pub) != 33 or pub[0] not in (2, 3):
        raise ValueError("not a compressed key")
    x = int.from_bytes(pub[1:], "big")
    y = pow((x * x * x + 7) % P, (P + 1) // 4, P)
    if (y * y - x * x * x - 7) % P:
        raise ValueError("not on the curve")
    if (y & 1) != (pub[0] & 1):
        y = P - y
    return x, y


def compress(pt):
    return bytes([2 + (pt[1] & 1)]) + pt[0].to_bytes(32, "big")


def main(path, ephem_hex):
    ephem = decompress(bytes.fromhex(ephem_hex))
    for key, value in walletdump.read_records(path):
        rec = walletdump.decode(key, value)
        if rec.type != "sxAddr" or len(rec.fields["scan_secret"]) != 64:
            continue
        scan = int(rec.fields["scan_secret"], 16)
        shared = hashlib.sha256(compress(crypter_check.point_mul(scan, ephem))).digest()
        spend = decompress(bytes.fromhex(rec.fields["spend_pubkey"]))
        onetime = crypter_check.point_add(spend, crypter_check.point_mul(int.from_bytes(shared, "big"), crypter_check.G))
        keyhash = hashlib.new("ripemd160", hashlib.sha256(compress(onetime)).digest()).hexdigest()
        print("PAID %s %s" % (rec.fields["scan_pubkey"], keyhash))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1], sys.argv[2]))
    except (ValueError, KeyError, IndexError) as e:
        print("FAIL %s" % e)
        sys.exit(1)
