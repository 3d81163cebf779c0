#!/usr/bin/env python3
"""The trading page's saved-keys file, made and read independently of the page.

Usage: apicache.py write FILE PASSWORD SECRET KEY
       apicache.py show FILE PASSWORD

Arguments other than FILE are hexadecimal bytes. The file holds the scrambled
secret, one line feed and the scrambled key; each value is XORed, from its
first byte, with the password's first eight bytes repeated (a byte past the
password's end counts as 0). "write" makes the file; "show" prints
"FILE <hex>" with the file's bytes and, for each line, "LINE <hex>" with the
line restored.
"""

import sys


def scramble(value, password):
    key = (password + bytes(8))[:8]
    return bytes(b ^ key[i % 8] for i, b in enumerate(value))


def main():
    command, path = sys.argv[1], sys.argv[2]
    password = bytes.fromhex(sys.argv[3])
    if command == "write":
        secret, key = bytes.fromhex(sys.argv[4]), bytes.fromhex(sys.argv[5])
        with open(path, "wb") as f:
            f.write(scramble(secret, password) + b"\n" + scramble(key, password))
    elif command == "show":
        with open(path, "rb") as f:
            data = f.read()
        print("FILE " + data.hex())
        for line in data.split(b"\n"):
            print("LINE " + scramble(line, password).hex())
    else:
        sys.exit(2)


if __name__ == "__main__":
    main()
