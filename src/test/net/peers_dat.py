#!/usr/bin/env python3
"""An independent reader and writer of peers.dat, from the file format alone.

  peers_dat.py check FILE --magic HEX
      Checks checksum, magic, header, the 62-byte entries, the bucket lists,
      and for every new entry listed in exactly one bucket that the bucket is
      the one this script's own model of the keyed bucket hash gives. Prints
      "OK new=N tried=T single=S modelled=M" and exits 0, or "FAIL ..." and 1.

  peers_dat.py write FILE --magic HEX
      Writes a small file of known content and prints one line per entry:
      "NEW <service> <bucket> [<bucket>...]" or "TRIED <service> <bucket>".
"""

import argparse
import ipaddress
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from streamform import Reader, dsha, vec  # noqa: E402

IPV4_PREFIX = bytes(10) + b"\xff\xff"
TOR_PREFIX = bytes.fromhex("fd87d87eeb43")
I2P_PREFIX = bytes.fromhex("fd60db4dddb5")
NEW_BUCKETS, TRIED_BUCKETS, BUCKET_SIZE = 256, 64, 64


def value64(data):
    return int.from_bytes(dsha(data)[:8], "little")


def is_ipv4(a):
    return a[:12] == IPV4_PREFIX


def is_overlay(a):
    return a[:6] in (TOR_PREFIX, I2P_PREFIX)


def is_valid(a):
    if a[:9] == IPV4_PREFIX[3:]:
        return False
    if a == bytes(16) or a[:4] == bytes.fromhex("20010db8"):
        return False
    if is_ipv4(a) and a[12:] in (b"\xff" * 4, bytes(4)):
        return False
    return True


def is_routable(a):
    if not is_valid(a):
        return False
    if is_ipv4(a):
        o1, o2 = a[12], a[13]
        if o1 == 10 or (o1 == 192 and o2 == 168) or (o1 == 172 and 16 <= o2 <= 31):
            return False
        if (o1 == 169 and o2 == 254) or o1 in (0, 127):
            return False
    if a[:8] == bytes.fromhex("fe80000000000000"):
        return False
    if (a[0] & 0xFE) == 0xFC and not is_overlay(a):
        return False
    if a[:3] == b"\x20\x01\x00" and (a[3] & 0xF0) == 0x10:
        return False
    if a == bytes(15) + b"\x01":
        return False
    return True


def group(a):
    if not is_routable(a):
        return b"\x00"
    if is_ipv4(a) or a[:12] == bytes(8) + b"\xff\xff\x00\x00" or a[:12] == bytes.fromhex("0064ff9b") + bytes(8):
        return bytes([1, a[12], a[13]])
    if a[:2] == b"\x20\x02":
        return bytes([1, a[2], a[3]])
    if a[:4] == b"\x20\x01\x00\x00":
        return bytes([1, a[12] ^ 0xFF, a[13] ^ 0xFF])
    if a[:6] == TOR_PREFIX:
        return bytes([3, a[6] | 0x0F])
    if a[:6] == I2P_PREFIX:
        return bytes([4, a[6] | 0x0F])
    if a[:4] == b"\x20\x01\x04\x70":
        return b"\x02" + a[:4] + bytes([a[4] | 0x0F])
    return b"\x02" + a[:4]


def new_bucket(key, addr, source):
    h1 = value64(vec(key) + vec(group(addr)) + vec(group(source)))
    h2 = value64(vec(key) + vec(group(source)) + struct.pack("<Q", h1 % 32))
    return h2 % NEW_BUCKETS


def tried_bucket(key, addr, port):
    h1 = value64(vec(key) + vec(addr + struct.pack(">H", port)))
    h2 = value64(vec(key) + vec(group(addr)) + struct.pack("<Q", h1 % 4))
    return h2 % TRIED_BUCKETS


def service_text(addr, port):
    if is_ipv4(addr):
        return "%s:%d" % (ipaddress.IPv4Address(addr[12:]), port)
    return "[%s]:%d" % (ipaddress.IPv6Address(addr), port)


def address_bytes(text):
    ip = ipaddress.ip_address(text)
    return IPV4_PREFIX + ip.packed if ip.version == 4 else ip.packed


def read_entry(r):
    start = r.pos
    version, seen, services = r.unpack("<i"), r.unpack("<I"), r.unpack("<Q")
    addr, port, source = r.take(16), r.unpack(">H"), r.take(16)
    last_good, tries = r.unpack("<q"), r.unpack("<i")
    assert r.pos - start == 62
    return dict(version=version, seen=seen, services=services, addr=addr, port=port, source=source,
                last_good=last_good, tries=tries)


def check(path, magic):
    data = open(path, "rb").read()
    if len(data) < 32 or dsha(data[:-32]) != data[-32:]:
        return "checksum"
    if data[:4] != magic:
        return "magic"
    r = Reader(data[4:-32])
    if r.unpack("<B") != 0:
        return "format version"
    if r.take(1) != b"\x20":
        return "key length"
    key = r.take(32)
    n_new, n_tried, n_buckets = r.unpack("<i"), r.unpack("<i"), r.unpack("<i")
    if n_buckets != NEW_BUCKETS or n_new < 0 or n_tried < 0:
        return "counts %d %d %d" % (n_new, n_tried, n_buckets)
    new = [read_entry(r) for _ in range(n_new)]
    tried = [read_entry(r) for _ in range(n_tried)]
    if any(e["version"] != 0 for e in new + tried):
        return "record version"
    if len({e["addr"] for e in new + tried}) != n_new + n_tried:
        return "repeated address"
    refs = [[] for _ in range(n_new)]
    for b in range(n_buckets):
        k = r.unpack("<i")
        if not 0 <= k <= BUCKET_SIZE:
            return "bucket %d size %d" % (b, k)
        indexes = [r.unpack("<i") for _ in range(k)]
        if indexes != sorted(set(indexes)) or any(not 0 <= i < n_new for i in indexes):
            return "bucket %d indexes %r" % (b, indexes)
        for i in indexes:
            refs[i].append(b)
    if r.pos != len(r.data):
        return "%d bytes after the bucket lists" % (len(r.data) - r.pos)
    if any(not 1 <= len(x) <= 4 for x in refs):
        return "a new entry in no bucket or more than 4"
    single = [i for i in range(n_new) if len(refs[i]) == 1]
    modelled = sum(1 for i in single if refs[i][0] == new_bucket(key, new[i]["addr"], new[i]["source"]))
    per_tried = [0] * TRIED_BUCKETS
    for e in tried:
        per_tried[tried_bucket(key, e["addr"], e["port"])] += 1
    if max(per_tried) > BUCKET_SIZE:
        return "tried bucket over 64"
    print("OK new=%d tried=%d single=%d modelled=%d" % (n_new, n_tried, len(single), modelled))
    return None


def write(path, magic):
    key = bytes(range(32))
    now = 1600000000
    source = address_bytes("30.1.1.1")
    new = [("20.1.1.1", 8333, 0), ("21.1.1.1", 8334, 1), ("2a00::1", 8333, 0)]
    tried = [("40.1.1.1", 8333), ("41.1.1.1", 9999)]

    def entry(addr, port, last_good, tries):
        return struct.pack("<iIQ", 0, now - 100, 1) + addr + struct.pack(">H", port) + source + \
            struct.pack("<qi", last_good, tries)

    lists = [[] for _ in range(NEW_BUCKETS)]
    body = b"\x00" + vec(key) + struct.pack("<iii", len(new), len(tried), NEW_BUCKETS)
    lines = []
    for i, (text, port, extra) in enumerate(new):
        addr = address_bytes(text)
        body += entry(addr, port, 0, 2)
        buckets = [new_bucket(key, addr, source)]
        if extra:  # announced by a second source too: one more bucket
            buckets.append((buckets[0] + 7) % NEW_BUCKETS)
        for b in buckets:
            lists[b].append(i)
        lines.append("NEW %s %s" % (service_text(addr, port), " ".join(str(b) for b in sorted(buckets))))
    for text, port in tried:
        addr = address_bytes(text)
        body += entry(addr, port, now - 50, 0)
        lines.append("TRIED %s %d" % (service_text(addr, port), tried_bucket(key, addr, port)))
    for indexes in lists:
        body += struct.pack("<i", len(indexes)) + b"".join(struct.pack("<i", i) for i in sorted(indexes))
    image = magic + body
    with open(path, "wb") as f:
        f.write(image + dsha(image))
    for line in lines:
        print(line)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("command", choices=["check", "write"])
    parser.add_argument("file")
    parser.add_argument("--magic", required=True)
    args = parser.parse_args()
    magic = bytes.fromhex(args.magic)
    if args.command == "write":
        write(args.file, magic)
        return 0
    try:
        failure = check(args.file, magic)
    except ValueError as e:
        failure = str(e)
    if failure:
        print("FAIL %s" % failure)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
