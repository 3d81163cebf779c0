#!/usr/bin/env python3
"""The trading page's saved-keys file, made, read and attacked independently of the page.

Usage: apicache.py seal FILE PASSWORD SECRET KEY
       apicache.py open FILE PASSWORD
       apicache.py write-old FILE PASSWORD SECRET KEY
       apicache.py show-old FILE PASSWORD
       apicache.py attack FILE

Arguments other than FILE are hexadecimal bytes.

The sealed form is one line, "TVRKEYS2$<salt>$<nonce>$<sealed>" in standard
base64: AES-256-GCM under scrypt (N 2^16, r 8, p 1) of the password with the
16-byte salt, a 12-byte nonce, the plain text "<secret>\\n<key>", the tag after
the ciphertext and "TVRKEYS2" as associated data. "seal" writes one; "open"
prints "SECRET <hex>" and "KEY <hex>", or "REFUSED" (exit 1) when the tag does
not match.

The older form holds the scrambled secret, one line feed and the scrambled key;
each value is XORed, from its first byte, with the password's first eight
bytes repeated (a byte past the password's end counts as 0). "write-old" makes
the file; "show-old" prints "FILE <hex>" with the file's bytes and, for each
line, "LINE <hex>" with the line restored.

"attack" searches an older-form file for the values without the password,
for API keys and secrets written in lowercase hexadecimal: for each of the
eight positions of the repeated password, the bytes that turn every byte of
both lines at that position into a hexadecimal digit. It prints, for each
position, "POSITION <n> <bytes>" (in hexadecimal, comma-separated) and then
"CANDIDATES <n>", the number of passwords' first eight bytes left to try
against the exchange.
"""

import base64
import hashlib
import os
import sys

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

MARKER = b"TVRKEYS2"
HEX_DIGITS = set(b"0123456789abcdef")


def derive(password, salt):
    return hashlib.scrypt(password, salt=salt, n=1 << 16, r=8, p=1, maxmem=128 << 20, dklen=32)


def seal(password, secret, key):
    salt, nonce = os.urandom(16), os.urandom(12)
    sealed = AESGCM(derive(password, salt)).encrypt(nonce, secret + b"\n" + key, MARKER)
    return b"$".join([MARKER] + [base64.b64encode(v) for v in (salt, nonce, sealed)])


def unseal(password, data):
    marker, salt, nonce, sealed = data.split(b"$")
    assert marker == MARKER
    salt, nonce, sealed = (base64.b64decode(v, validate=True) for v in (salt, nonce, sealed))
    return AESGCM(derive(password, salt)).decrypt(nonce, sealed, MARKER).split(b"\n")


def scramble(value, password):
    key = (password + bytes(8))[:8]
    return bytes(b ^ key[i % 8] for i, b in enumerate(value))


def attack(data):
    lines = data.split(b"\n")
    count = 1
    for position in range(8):
        column = [line[i] for line in lines for i in range(position, len(line), 8)]
        choices = [k for k in range(256) if all((b ^ k) in HEX_DIGITS for b in column)]
        count *= len(choices)
        print("POSITION %d %s" % (position, ",".join("%02x" % k for k in choices)))
    print("CANDIDATES %d" % count)


def main():
    command, path = sys.argv[1], sys.argv[2]
    args = [bytes.fromhex(a) for a in sys.argv[3:]]
    if command == "seal":
        with open(path, "wb") as f:
            f.write(seal(*args))
    elif command == "open":
        with open(path, "rb") as f:
            data = f.read()
        try:
            secret, key = unseal(args[0], data)
        except Exception:
            print("REFUSED")
            sys.exit(1)
        print("SECRET " + secret.hex())
        print("KEY " + key.hex())
    elif command == "write-old":
        password, secret, key = args
        with open(path, "wb") as f:
            f.write(scramble(secret, password) + b"\n" + scramble(key, password))
    elif command == "show-old":
        with open(path, "rb") as f:
            data = f.read()
        print("FILE " + data.hex())
        for line in data.split(b"\n"):
            print("LINE " + scramble(line, args[0]).hex())
    elif command == "attack":
        with open(path, "rb") as f:
            attack(f.read())
    else:
        sys.exit(2)


if __name__ == "__main__":
    main()
