#!/usr/bin/env python3
"""An independent reader and writer of banlist.dat, from the file format alone:
the network's four message-start bytes, a compact count, 54-byte entries
(16-byte network, 16-byte mask, validity byte; int32 version, int64 creation,
int64 end, reason byte), then the double SHA-256 of everything before it.

  banlist_dat.py read FILE --magic HEX
      Prints "BAN <network>/<prefix> <created> <until> <reason>" per entry in
      file order, then "OK <count>"; or "FAIL <why>" and exits 1.

  banlist_dat.py write FILE --magic HEX --ban NETWORK/PREFIX:CREATED:UNTIL:REASON ...
      Writes the entries in the order given.
"""

import argparse
import ipaddress
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from streamform import Reader, ShortData, compact, dsha  # noqa: E402

IPV4_PREFIX = bytes(10) + b"\xff\xff"


def subnet_text(network, mask):
    if network[:12] == IPV4_PREFIX:
        ones = sum(bin(b).count("1") for b in mask[12:])
        return "%s/%d" % (ipaddress.IPv4Address(network[12:]), ones)
    ones = sum(bin(b).count("1") for b in mask)
    return "%s/%d" % (ipaddress.IPv6Address(network), ones)


def subnet_bytes(text):
    addr, prefix = text.split("/")
    ip = ipaddress.ip_address(addr)
    prefix = int(prefix)
    if ip.version == 4:
        network = IPV4_PREFIX + ip.packed
        bits = 96 + prefix
    else:
        network = ip.packed
        bits = prefix
    mask = bytes((0xFF << (8 - min(8, max(0, bits - 8 * i)))) & 0xFF for i in range(16))
    return network + mask + b"\x01"


def read(path, magic):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 4 + 32 or dsha(data[:-32]) != data[-32:]:
        return None, "checksum"
    if data[:4] != magic:
        return None, "magic"
    body = Reader(data[4:-32])
    entries = []
    try:
        for _ in range(body.compact()):
            network, mask, valid = body.take(16), body.take(16), body.unpack("<B")
            version, created, until, reason = (body.unpack("<i"), body.unpack("<q"), body.unpack("<q"),
                                               body.unpack("<B"))
            entries.append((subnet_text(network, mask), created, until, reason, valid, version))
    except ShortData:
        return None, "short"
    if not body.done():
        return None, "trailing bytes"
    return entries, None


def write(path, magic, bans):
    body = compact(len(bans))
    for text in bans:
        subnet, created, until, reason = text.rsplit(":", 3)
        body += subnet_bytes(subnet) + struct.pack("<iqqB", 1, int(created), int(until), int(reason))
    image = magic + body
    with open(path, "wb") as f:
        f.write(image + dsha(image))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("command", choices=["read", "write"])
    parser.add_argument("file")
    parser.add_argument("--magic", required=True)
    parser.add_argument("--ban", action="append", default=[])
    args = parser.parse_args()
    magic = bytes.fromhex(args.magic)
    if args.command == "write":
        write(args.file, magic, args.ban)
        return 0
    entries, why = read(args.file, magic)
    if entries is None:
        print("FAIL " + why)
        return 1
    for subnet, created, until, reason, valid, version in entries:
        if not valid or version != 1:
            print("FAIL entry %s valid=%d version=%d" % (subnet, valid, version))
            return 1
        print("BAN %s %d %d %d" % (subnet, created, until, reason))
    print("OK %d" % len(entries))
    return 0


if __name__ == "__main__":
    sys.exit(main())
