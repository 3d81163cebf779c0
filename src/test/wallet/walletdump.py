#!/usr/bin/env python3
"""Wallet files read and written from the record formats alone, independently
of the node's code.

As a module (other tests import it by path):
  read_records(path)         the (key, value) byte pairs of the database "main",
                             through `db5.3_dump -s main`
  decode(key, value)         a Record: type, identifier and decoded fields
  write_file(path, records)  a new file from (key, value) pairs, through
                             `db5.3_load -c database=main`
  the record encoders (rec_* functions) and make_tx for a valid transaction

As a command:
  walletdump.py show FILE
      Prints every field of every record: "<type> <id> <field> <value>".
  walletdump.py check FILE EXPECTED
      EXPECTED holds lines "<type> <id> <field> <value>". Every one must match
      the decoded file and every record must decode. Prints "OK records=R
      types=T checked=C" and exits 0, or one "FAIL ..." line per mismatch and 1.
  walletdump.py build FILE CASE [--key PUBHEX:PRIVHEX]... [--address TEXT]...
      Writes the named fixture (see CASES); keys and address texts come from
      the caller, which has the curve arithmetic. Prints "TX <id>" for each
      transaction written, in the case's order.
  walletdump.py damage FILE PAGE OFFSET COUNT
      Inverts COUNT bytes at OFFSET within page PAGE of the file (a negative
      PAGE counts from the end: -1 is the last page).

Identifiers and values: integers in decimal, everything else (strings too) in
lower-case hex, bytes in file order; "-" for records keyed by their type only.
"""

import hashlib
import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
import streamform  # noqa: E402
from streamform import compact, dsha, vec  # noqa: E402

CLIENT_VERSION = 1000001


# --- encoding ---------------------------------------------------------------

def text(s):
    return vec(s.encode() if isinstance(s, str) else s)


def i32(n):
    return struct.pack("<i", n)


def u32(n):
    return struct.pack("<I", n)


def i64(n):
    return struct.pack("<q", n)


def u64(n):
    return struct.pack("<Q", n)


def strmap(pairs):
    """A map of strings in ascending byte order of the keys."""
    items = sorted((k.encode() if isinstance(k, str) else k, v.encode() if isinstance(v, str) else v)
                   for k, v in dict(pairs).items())
    return compact(len(items)) + b"".join(vec(k) + vec(v) for k, v in items)


def rkey(rtype, rest=b""):
    return text(rtype) + rest


def make_tx(seed, n_out=1, time=1500000000):
    """A transaction the consensus checks accept: one input spending a made-up
    outpoint, n_out pay-to-key-hash outputs."""
    prev = hashlib.sha256(b"prev" + seed.to_bytes(4, "little")).digest()
    tx = i32(1) + u32(time + seed)
    tx += compact(1) + prev + u32(seed) + vec(b"\x51") + u32(0xFFFFFFFF)
    tx += compact(n_out)
    for i in range(n_out):
        script = b"\x76\xa9\x14" + hashlib.sha256(bytes([i, seed & 0xFF])).digest()[:20] + b"\x88\xac"
        tx += i64(100000000 * (i + 1)) + vec(script)
    tx += u32(0)
    return tx


def wallet_tx_value(tx, mapvalue, time_received_is_tx_time=0, time_received=1500000100, from_me=0, spent=0,
                    block=bytes(32), branch=(), index=-1, tail=b""):
    """The value of a "tx" record; mapvalue holds the reserved keys as stored."""
    value = tx + block + compact(len(branch)) + b"".join(branch) + i32(index)
    value += compact(0)  # no supporting transactions
    value += strmap(mapvalue)
    value += compact(0)  # no order form
    value += u32(time_received_is_tx_time) + u32(time_received) + bytes([from_me, spent])
    return value + tail


def rec_tx(tx, mapvalue, **kw):
    return rkey("tx", dsha(tx)), wallet_tx_value(tx, mapvalue, **kw)


def rec_key(pub, priv, check="good"):
    value = vec(priv)
    if check == "good":
        value += dsha(pub + priv)
    elif check == "bad":
        value += bytes(b ^ 0x5A for b in dsha(pub + priv))
    return rkey("key", vec(pub)), value


def rec_wkey(pub, priv, created=1400000000, expires=0, comment=b"", check=True):
    value = i32(CLIENT_VERSION) + vec(priv) + i64(created) + i64(expires) + text(comment)
    if check:
        value += dsha(pub + priv)
    return rkey("wkey", vec(pub)), value


def rec_keymeta(pub, created, version=1):
    return rkey("keymeta", vec(pub)), i32(version) + i64(created)


def rec_ckey(pub, secret):
    return rkey("ckey", vec(pub)), vec(secret)


def rec_mkey(nid, crypted, salt, method=0, iterations=25000, other=b""):
    return rkey("mkey", u32(nid)), vec(crypted) + vec(salt) + u32(method) + u32(iterations) + vec(other)


def rec_pool(index, pub, created):
    return rkey("pool", i64(index)), i32(CLIENT_VERSION) + i64(created) + vec(pub)


def rec_name(address, label):
    return rkey("name", text(address)), text(label)


def rec_int32(rtype, n):
    return rkey(rtype), i32(n)


# --- decoding ---------------------------------------------------------------

class Reader(streamform.Reader):
    def u8(self):
        return self.unpack("<B")

    def i32(self):
        return self.unpack("<i")

    def u32(self):
        return self.unpack("<I")

    def i64(self):
        return self.unpack("<q")

    def u64(self):
        return self.unpack("<Q")

    def byte(self):
        return self.take(1)

    def hash32(self):
        return self.take(32)

    def id20(self):
        return self.take(20)

    def pubkey(self):
        """A public key's bytes; b"" for the invalid key."""
        n = self.compact()
        data = self.take(n)
        want = {2: 33, 3: 33, 4: 65, 6: 65, 7: 65}.get(data[0] if data else None, 0)
        return data if want and want == n else b""

    def strmap(self):
        return [(self.vec(), self.vec()) for _ in range(self.compact())]


class Record:
    def __init__(self, rtype, ident):
        self.type = rtype
        self.id = ident
        self.fields = {}

    def set(self, name, value):
        self.fields[name] = value if isinstance(value, (int, str)) else bytes(value).hex()


# The rest of each type's key: how it is read (shown in decimal for numbers,
# in hex otherwise). Types keyed by the type alone are absent.
KEY_LAYOUTS = {
    "name": "vec", "acc": "vec", "tx": "hash32", "sxAddr": "vec", "watchs": "vec", "sxKeyMeta": "id20",
    "cscript": "id20", "key": "vec", "wkey": "vec", "ckey": "vec", "keymeta": "vec", "mkey": "u32", "pool": "i64",
}
TYPE_ONLY = ("bestblock", "orderposnext", "defaultkey", "minversion", "version")

# Values that are a fixed list of fields: (field, how it is read).
VALUE_LAYOUTS = {
    "name": [("label", "vec")],
    "sxAddr": [("options", "u8"), ("scan_pubkey", "vec"), ("spend_pubkey", "vec"), ("label", "vec"),
               ("scan_secret", "vec"), ("spend_secret", "vec")],
    "sxKeyMeta": [("ephem_pubkey", "pubkey"), ("scan_pubkey", "pubkey")],
    "ckey": [("secret", "vec")],
    "mkey": [("cryptedkey", "vec"), ("salt", "vec"), ("method", "u32"), ("iterations", "u32"), ("other", "vec")],
    "keymeta": [("version", "i32"), ("created", "i64")],
    "cscript": [("script", "vec")],
    "watchs": [("flag", "byte")],
    "orderposnext": [("value", "i64")],
    "defaultkey": [("pubkey", "pubkey")],
    "pool": [("version", "i32"), ("created", "i64"), ("pubkey", "pubkey")],
    "minversion": [("value", "i32")],
    "version": [("value", "i32")],
    "acc": [("version", "i32"), ("pubkey", "pubkey")],
}


def read_fields(r, rec, layout, prefix=""):
    for name, kind in layout:
        rec.set(prefix + name, getattr(r, kind)())


def read_list(r, rec, prefix, read_item, count_field=None):
    """A compact count (shown as the prefix without its dot, or count_field),
    then that many items, each read under "<prefix><i>."."""
    n = r.compact()
    rec.set(count_field or prefix.rstrip("."), n)
    for i in range(n):
        read_item("%s%d." % (prefix, i))


def read_tx(r, rec, prefix):
    """A transaction at r into fields under prefix, with its computed id."""
    start = r.pos
    read_fields(r, rec, [("version", "i32"), ("time", "u32")], prefix)
    read_list(r, rec, prefix + "vin.",
              lambda p: read_fields(r, rec, [("hash", "hash32"), ("n", "u32"), ("script", "vec"),
                                             ("sequence", "u32")], p))
    read_list(r, rec, prefix + "vout.", lambda p: read_fields(r, rec, [("value", "i64"), ("script", "vec")], p))
    read_fields(r, rec, [("locktime", "u32")], prefix)
    rec.set(prefix + "txid", dsha(r.data[start:r.pos]))


def read_merkle_tx(r, rec, prefix):
    read_tx(r, rec, prefix)
    rec.set(prefix + "hashblock", r.hash32())
    read_list(r, rec, prefix + "branch.", lambda p: rec.set(p.rstrip("."), r.hash32()))
    rec.set(prefix + "nindex", r.i32())


def decode_value(rtype, v, rec):
    if rtype in VALUE_LAYOUTS:
        read_fields(v, rec, VALUE_LAYOUTS[rtype])
    elif rtype == "tx":
        read_merkle_tx(v, rec, "")
        read_list(v, rec, "vtxprev.", lambda p: read_merkle_tx(v, rec, p))
        entries = v.strmap()
        rec.set("mapvalue", len(entries))
        for name, value in entries:
            rec.set("mapvalue." + name.decode("latin-1"), value)
        read_list(v, rec, "orderform.", lambda p: read_fields(v, rec, [("name", "vec"), ("value", "vec")], p))
        read_fields(v, rec, [("timereceivedistxtime", "u32"), ("timereceived", "u32"), ("fromme", "u8"),
                             ("spent", "u8")])
        if not v.done():
            rec.set("legacytail", v.rest())
    elif rtype in ("key", "wkey"):
        pub = bytes.fromhex(rec.id)
        if rtype == "wkey":
            rec.set("version", v.i32())
        priv = v.vec()
        rec.set("privkey", priv)
        if rtype == "wkey":
            read_fields(v, rec, [("created", "i64"), ("expires", "i64"), ("comment", "vec")])
        if not v.done():
            rec.set("checkhash", v.hash32())
            rec.set("checkhash_computed", dsha(pub + priv))
    elif rtype == "bestblock":
        rec.set("version", v.i32())
        read_list(v, rec, "hash.", lambda p: rec.set(p.rstrip("."), v.hash32()), "hashes")
    elif rtype == "acentry":
        read_fields(v, rec, [("version", "i32"), ("amount", "i64"), ("time", "i64"), ("otheraccount", "vec")])
        stored = v.vec()
        rec.set("storedcomment", stored)
        comment, nul, tail = stored.partition(b"\0")
        rec.set("comment", comment)
        if nul:
            extra = Reader(tail)
            for name, value in extra.strmap():
                rec.set("extra." + name.decode("latin-1"), value)
            rec.set("extrabytes", extra.rest())
    else:
        rec.set("value", v.rest())
    if not v.done():
        raise ValueError("value has %d bytes left over" % (len(v.data) - v.pos))


def decode_ident(rtype, k):
    """The identifier in the rest of the key, as shown."""
    if rtype == "acentry":
        account = k.vec().hex()
        return "%s:%d" % (account, k.u64())
    if rtype in TYPE_ONLY:
        return "-"
    if rtype in KEY_LAYOUTS:
        ident = getattr(k, KEY_LAYOUTS[rtype])()
        return str(ident) if isinstance(ident, int) else ident.hex()
    return k.rest().hex() or "-"


def decode(key, value):
    k = Reader(key)
    rtype = k.vec().decode("latin-1")
    rec = Record(rtype, decode_ident(rtype, k))
    if not k.done():
        raise ValueError("%s key has %d bytes left over" % (rtype, len(key) - k.pos))
    decode_value(rtype, Reader(value), rec)
    return rec


# --- files ------------------------------------------------------------------

def read_records(path):
    out = subprocess.run(["db5.3_dump", "-s", "main", path], check=True, capture_output=True, text=True).stdout
    lines = out.split("\n")
    start = lines.index("HEADER=END") + 1
    records = []
    i = start
    while i + 1 < len(lines) and lines[i] != "DATA=END":
        records.append((bytes.fromhex(lines[i].strip()), bytes.fromhex(lines[i + 1].strip())))
        i += 2
    return records


def write_file(path, records):
    """A new B-tree file with the database "main" holding the records."""
    dump = ["VERSION=3", "format=bytevalue", "type=btree", "HEADER=END"]
    for key, value in records:
        dump.append(" " + key.hex())
        dump.append(" " + value.hex())
    dump.append("DATA=END")
    subprocess.run(["db5.3_load", "-c", "database=main", path], input="\n".join(dump) + "\n", text=True,
                   check=True, capture_output=True)


def page_size(path):
    with open(path, "rb") as f:
        f.seek(20)
        return struct.unpack("<I", f.read(4))[0]


def damage(path, page, offset, count):
    """A negative page counts from the end of the file."""
    size = page_size(path)
    if page < 0:
        with open(path, "rb") as f:
            page += len(f.read()) // size
    with open(path, "r+b") as f:
        f.seek(page * size + offset)
        data = f.read(count)
        f.seek(page * size + offset)
        f.write(bytes(b ^ 0xFF for b in data))


# --- fixtures ---------------------------------------------------------------

def script_pkh(tag):
    return b"\x76\xa9\x14" + hashlib.sha256(tag).digest()[:20] + b"\x88\xac"


def case_ok(keys, addresses):
    """Loads with result 0: three plain keys (with and without check hash, one
    legacy), every loaded kind, a repairable transaction and an old version."""
    (p1, s1), (p2, s2), (p3, s3) = keys[:3]
    tx1 = make_tx(1, n_out=3)
    tx2 = make_tx(2)
    sx_scan = bytes([2]) + hashlib.sha256(b"scan").digest()
    records = [
        rec_int32("version", 10300),
        rec_int32("minversion", 60000),
        rec_key(p1, s1),
        rec_keymeta(p1, 1600000000),
        rec_key(p2, s2, check="none"),
        rec_wkey(p3, s3),
        rec_name(addresses[0], "savings"),
        rec_tx(tx1, {"fromaccount": "", "spent": "010", "n": "0"}),
        # The layout before the current one ended at the spent byte.
        rec_tx(tx2, {"fromaccount": "", "n": "1"}, time_received_is_tx_time=31500),
        (rkey("defaultkey"), vec(p1)),
        rec_pool(1, p2, 1234),
        (rkey("orderposnext"), i64(2)),
        (rkey("bestblock"), i32(CLIENT_VERSION) + compact(1) + bytes(range(32))),
        (rkey("acc", text("savings")), i32(CLIENT_VERSION) + vec(p1)),
        (rkey("cscript", hashlib.sha256(b"s").digest()[:20]), vec(b"\x51\x52")),
        (rkey("watchs", vec(script_pkh(b"watched"))), b"1"),
        (rkey("watchs", vec(script_pkh(b"unwatched"))), b"0"),
        (rkey("sxAddr", vec(sx_scan)),
         bytes([0]) + vec(sx_scan) + vec(bytes([3]) + bytes(32)) + text("sx") + vec(bytes(32)) + vec(bytes(32))),
        (rkey("sxKeyMeta", bytes(20)), vec(p1) + vec(p2)),
        (rkey("zzunknown", b"\x01"), b"\x02"),
    ]
    return records, [tx1, tx2]


def case_corrupt(keys, addresses):
    """Result 1: a key whose check hash does not match, and a key whose public
    key is not one."""
    (p1, s1), (p2, s2) = keys[:2]
    bad_pub = bytes([5]) + p2[1:]
    return [rec_key(p1, s1, check="bad"), (rkey("key", vec(bad_pub)), vec(s2)), rec_name(addresses[0], "x")], []


def case_noncritical(keys, addresses):
    """Result 2: a label that ends early and a transaction under another hash;
    the key still loads."""
    (p1, s1) = keys[0]
    tx = make_tx(3)
    key, value = rec_tx(tx, {"fromaccount": "", "spent": "0", "n": "0"})
    return [
        rec_key(p1, s1),
        rec_keymeta(p1, 1600000000),
        (rkey("name", text(addresses[0])), compact(10) + b"abc"),
        (rkey("tx", dsha(tx + b"other")), value),
    ], [tx]


def case_toonew(keys, addresses):
    """Result 3: a file of a newer program."""
    return [rec_int32("minversion", CLIENT_VERSION + 1), rec_name(addresses[0], "later")], []


def case_rewrite(keys, addresses):
    """Result 5: an encrypted wallet of file version 50000, with key-pool
    entries and a transaction of the old layout to upgrade."""
    (p1, s1) = keys[0]
    tx = make_tx(4)
    return [
        rec_int32("version", 50000),
        rec_mkey(1, bytes(range(48)), bytes(range(8))),
        rec_ckey(p1, bytes(range(100, 148))),
        rec_keymeta(p1, 1600000000),
        rec_pool(1, p1, 1111),
        rec_pool(2, p1, 2222),
        # Older layouts carried the from-me byte, a spare byte and the account.
        rec_tx(tx, {"n": "0"}, time_received_is_tx_time=31500, tail=bytes([1, 0]) + text("acct")),
    ], [tx]


def case_salvage(keys, addresses):
    """A file for the salvage: key records of every kind, with the other kinds
    around them, and enough names to fill several pages."""
    (p1, s1), (p2, s2), (p3, s3) = keys[:3]
    sx_scan = bytes([2]) + hashlib.sha256(b"scan").digest()
    records = [
        rec_int32("minversion", 60000),
        rec_key(p1, s1),
        rec_keymeta(p1, 1600000000),
        rec_key(p2, s2),
        rec_wkey(p3, s3),
        # Encrypted keys cannot join plain ones: a keys-only salvage drops it.
        rec_ckey(bytes([3]) + hashlib.sha256(b"ck").digest(), bytes(48)),
        rec_mkey(1, bytes(48), bytes(8)),
        rec_pool(1, p2, 1234),
        (rkey("defaultkey"), vec(p1)),
        rec_tx(make_tx(5), {"fromaccount": "", "spent": "0", "n": "0"}),
        (rkey("sxAddr", vec(sx_scan)),
         bytes([0]) + vec(sx_scan) + vec(bytes([3]) + bytes(32)) + text("sx") + vec(bytes(range(32)))
         + vec(bytes(range(32, 64)))),
        (rkey("sxKeyMeta", bytes(range(20))), vec(p1) + vec(p2)),
    ]
    for i in range(120):
        records.append(rec_name("filler-%03d" % i, "label %d " % i + "x" * 40))
    return records, []


def case_empty(keys, addresses):
    """No record at all, not even "version"."""
    return [], []


CASES = {
    "empty": case_empty,
    "ok": case_ok,
    "corrupt": case_corrupt,
    "noncritical": case_noncritical,
    "toonew": case_toonew,
    "rewrite": case_rewrite,
    "salvage": case_salvage,
}


# --- commands ---------------------------------------------------------------

def decoded(path):
    out = []
    for key, value in read_records(path):
        try:
            out.append(decode(key, value))
        except (ValueError, KeyError) as e:
            rec = Record("?", key.hex())
            rec.fields["error"] = str(e)
            out.append(rec)
    return out


def cmd_show(path):
    for rec in decoded(path):
        for name, value in rec.fields.items():
            print("%s %s %s %s" % (rec.type, rec.id, name, value))


def cmd_check(path, expected_path):
    records = decoded(path)
    by_id = {(rec.type, rec.id): rec for rec in records}
    failures = ["FAIL %s %s does not decode: %s" % (r.type, r.id, r.fields["error"])
                for r in records if "error" in r.fields]
    checked = 0
    with open(expected_path) as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            rtype, ident, name, value = line.split(" ", 3)
            rec = by_id.get((rtype, ident))
            checked += 1
            if rec is None:
                failures.append("FAIL no record %s %s" % (rtype, ident))
            elif str(rec.fields.get(name)) != value:
                failures.append("FAIL %s %s %s: file has %s, expected %s" % (rtype, ident, name,
                                                                            rec.fields.get(name), value))
    for line in failures:
        print(line)
    if failures:
        return 1
    print("OK records=%d types=%d checked=%d" % (len(records), len({r.type for r in records}), checked))
    return 0


def cmd_build(path, case, args):
    keys, addresses = [], []
    i = 0
    while i < len(args):
        if args[i] == "--key":
            pub, priv = args[i + 1].split(":")
            keys.append((bytes.fromhex(pub), bytes.fromhex(priv)))
        elif args[i] == "--address":
            addresses.append(args[i + 1])
        else:
            raise SystemExit("unknown argument " + args[i])
        i += 2
    records, txs = CASES[case](keys, addresses)
    write_file(path, records)
    for tx in txs:
        print("TX " + dsha(tx).hex())
    print("BUILT %d" % len(records))
    return 0


def main(argv):
    if len(argv) >= 2 and argv[0] == "show":
        cmd_show(argv[1])
        return 0
    if len(argv) >= 3 and argv[0] == "check":
        return cmd_check(argv[1], argv[2])
    if len(argv) >= 3 and argv[0] == "build":
        return cmd_build(argv[1], argv[2], argv[3:])
    if len(argv) == 5 and argv[0] == "damage":
        damage(argv[1], int(argv[2]), int(argv[3]), int(argv[4]))
        print("DAMAGED")
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
