#!/usr/bin/env python3
"""Checks a committed payment in a wallet file from the record formats alone.

  paymentcheck.py FILE TXID RECIPIENT_SCRIPT
      TXID is the payment's hash in file byte order (hex), RECIPIENT_SCRIPT the
      recipient's output script (hex). Reads the "tx" records through
      walletdump.py (db5.3_dump), recomputes the payment's serialised size from
      its fields, sums the values of the outputs it spends from their own
      records, and prints one line:
        "size=S fee=F change=C outputs=O inputs=I spent=K"
      with C the index of the one output not paying the recipient (-1 when
      none) and K the number of spent outputs flagged in their records.
      Exits 1 with "FAIL ..." when a record is missing or does not decode.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import walletdump  # noqa: E402


def compact_size(n):
    if n < 253:
        return 1
    if n <= 0xFFFF:
        return 3
    if n <= 0xFFFFFFFF:
        return 5
    return 9


def main():
    path, txid, recipient = sys.argv[1], sys.argv[2], sys.argv[3]
    txs = {}
    for key, value in walletdump.read_records(path):
        rec = walletdump.decode(key, value)
        if rec.type == "tx":
            txs[rec.id] = rec.fields
    if txid not in txs:
        print("FAIL no tx record %s" % txid)
        return 1
    tx = txs[txid]

    size = 4 + 4 + compact_size(tx["vin"]) + compact_size(tx["vout"]) + 4
    value_in = 0
    spent = 0
    for i in range(tx["vin"]):
        script = bytes.fromhex(tx["vin.%d.script" % i])
        size += 32 + 4 + compact_size(len(script)) + len(script) + 4
        prev = txs.get(tx["vin.%d.hash" % i])
        n = tx["vin.%d.n" % i]
        if prev is None:
            print("FAIL input %d spends no wallet record" % i)
            return 1
        value_in += prev["vout.%d.value" % n]
        flags = bytes.fromhex(prev.get("mapvalue.spent", "")).decode()
        if n < len(flags) and flags[n] == "1":
            spent += 1
    value_out = 0
    change = -1
    for i in range(tx["vout"]):
        script = tx["vout.%d.script" % i]
        size += 8 + compact_size(len(script) // 2) + len(script) // 2
        value_out += tx["vout.%d.value" % i]
        if script != recipient:
            change = i
    print("size=%d fee=%d change=%d outputs=%d inputs=%d spent=%d"
          % (size, value_in - value_out, change, tx["vout"], tx["vin"], spent))
    return 0


if __name__ == "__main__":
    sys.exit(main())
