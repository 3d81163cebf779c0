#!/usr/bin/env python3
"""The wallet's fee rate, groupings, message signatures, spent-flag repair
and lock over HTTP on the test-only node with coins this script mined: each
payment is fetched from the memory pool by a Python peer and weighed here,
the groupings are reckoned here from the parsed transactions, signatures are
recovered here with this side's own curve arithmetic, and the wallet file is
edited offline with db5.3_load."""

import base64
import json
import os
import sys

import chain_oracle
import message_signing
import tavrin_p2p as p2p
from funded_node import COINBASE_MATURITY, FundedNode, check, parse_args

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "test", "wallet"))
import walletdump  # noqa: E402

BUILDDIR = parse_args().builddir

LOCKED = (-13, "Error: Please enter the wallet passphrase with walletpassphrase first.")
STAKING_ONLY = (-13, "Error: Wallet is unlocked for staking only.")


def address_of(pubkey):
    return chain_oracle.base58check(chain_oracle.TESTNET_PUBKEY_ADDRESS, chain_oracle.hash160(pubkey))


def foreign_address(k):
    """The address of the compressed key with secret k, which the node does
    not hold."""
    return address_of(message_signing.public_key(k))


def signed_by(node, address, message):
    """signmessage's reply checked: 88 characters, and the key recovered here
    over this side's hash is the address's; verifymessage agrees."""
    text = node.rpc("signmessage", address, message)
    check(len(text) == 88 and text.endswith("=") and not text.endswith("=="), "signature text %r" % text)
    signature = base64.b64decode(text, validate=True)
    pubkey = message_signing.recover(signature, message_signing.message_hash(message))
    check(address_of(pubkey) == address, "%r: the signature recovers to %s, not %s" % (message, address_of(pubkey),
                                                                                       address))
    check(node.rpc("verifymessage", address, text, message) is True, "verifymessage refused %r" % message)
    return text


class Ledger:
    """What this script knows of the wallet: every transaction it saw in a
    solved block or the pool, which addresses are the wallet's, and which
    carry a label."""

    def __init__(self, node):
        self.node = node
        self.txs = {}          # txid -> chain_oracle.Tx
        self.height = {}       # txid -> height of its block (None: the pool)
        self.mine = set()
        self.labels = {}

    def see_blocks(self, blocks):
        for b in blocks:
            for tx in b.block.vtx:
                self.txs[tx.txid] = tx
                self.height[tx.txid] = b.height
            self.mine.add(b.address)

    def see_payment(self, txid, recipients):
        """The payment fetched from the pool; the outputs to no recipient are
        the wallet's change. Returns (size in bytes, fee in granets)."""
        tx = self.node.pool_transactions()[txid]
        self.txs[txid] = tx
        self.height[txid] = None
        for out in tx.vout:
            address = chain_oracle.classify(out.script)[2][0]
            if address not in recipients:
                self.mine.add(address)
        paid_in = sum(self.output(i.prev_hash[::-1].hex(), i.prev_n)[0] for i in tx.vin)
        return len(tx.raw), paid_in - sum(o.value for o in tx.vout)

    def output(self, txid, n):
        out = self.txs[txid].vout[n]
        return out.value, chain_oracle.classify(out.script)[2][0]

    def spent(self):
        return {(i.prev_hash[::-1].hex(), i.prev_n) for tx in self.txs.values() for i in tx.vin
                if not i.prevout_null()}

    def groupings(self):
        """{frozenset of addresses: {address: balance in granets}}: inputs
        spent together and the change they made are one owner; every owned
        output is its own group before the merge."""
        groups = []
        for tx in self.txs.values():
            # The addresses the inputs spend from (None: not a transaction seen here).
            ins = [self.output(i.prev_hash[::-1].hex(), i.prev_n)[1] if i.prev_hash[::-1].hex() in self.txs else None
                   for i in tx.vin]
            outs = [chain_oracle.classify(o.script)[2][0] for o in tx.vout]
            owned_outs = [a for a in outs if a in self.mine]
            if ins[0] in self.mine:
                groups.append({a for a in ins if a in self.mine} | {a for a in owned_outs if a not in self.labels})
            groups += [{a} for a in owned_outs]
        merged = []
        for g in groups:
            g = set(g)
            for other in [m for m in merged if m & g]:
                merged.remove(other)
                g |= other
            merged.append(g)

        tip = self.node.tip_height()
        spent = self.spent()
        balance = {}
        for txid, tx in self.txs.items():
            immature = tx.is_coinbase() and tip - self.height[txid] + 1 < COINBASE_MATURITY
            for n, out in enumerate(tx.vout):
                address = chain_oracle.classify(out.script)[2][0]
                if address in self.mine and not immature and (txid, n) not in spent:
                    balance[address] = balance.get(address, 0) + out.value
        return {frozenset(g): {a: balance.get(a, 0) for a in g} for g in merged}


def granets(text):
    return int(text.replace(".", ""))


def uint160_order(address):
    """Destinations sort as 160-bit numbers stored least significant byte
    first."""
    return int.from_bytes(chain_oracle.base58check_decode(address)[1], "little")


def check_groupings(node, ledger):
    reply = node.rpc_ordered("listaddressgroupings", "any", 1)
    check(reply == node.rpc_ordered("listaddressgroupings"), "parameters changed listaddressgroupings")
    want = ledger.groupings()
    got = set()
    for group in reply:
        addresses = [entry[0] for entry in group]
        check(addresses == sorted(addresses, key=uint160_order), "group members out of order: %r" % addresses)
        for entry in group:
            address, amount = entry[0], entry[1]
            label = ledger.labels.get(address)
            check(entry[2:] == ([] if label is None else [label]), "%s listed as %r" % (address, entry))
            check(amount == chain_oracle.amount_text(want.get(frozenset(addresses), {}).get(address, -1)),
                  "%s holds %s here, %s by the node" % (address, want.get(frozenset(addresses)), amount))
        got.add(frozenset(addresses))
    check(got == set(want), "groups %r, reckoned %r" % (sorted(map(sorted, got)), sorted(map(sorted, want))))
    keys = [sorted(map(uint160_order, g)) for g in (frozenset(e[0] for e in group) for group in reply)]
    check(keys == sorted(keys), "groups out of order")
    return reply


def test_fee_and_groupings(node, ledger):
    check(node.rpc("settxfee", 0.015) is True, "settxfee")
    savings = node.rpc("getnewaddress", "savings")
    plain = node.rpc("getnewaddress")
    ledger.mine |= {savings, plain}
    ledger.labels.update({savings: "savings", plain: ""})
    foreign = [foreign_address(k) for k in range(2, 32)]

    # (the call, its recipients); one payment under 1000 bytes, one over.
    payments = [
        (("sendtoaddress", foreign[0], 1.5), {foreign[0]}),
        (("sendmany", "", dict([(savings, 2), (plain, 3)] + [(a, 0.25) for a in foreign])),
         {savings, plain} | set(foreign)),
    ]
    for call, recipients in payments:
        txid = node.rpc(*call)
        size, fee = ledger.see_payment(txid, recipients)
        check(size % 1000 != 0, "a payment of exactly %d bytes" % size)
        check(fee == 1000000 * (size // 1000 + 1), "%s: %d bytes paid %d granets" % (call[0], size, fee))
    check(max(len(ledger.txs[t].raw) for t in ledger.txs if ledger.height[t] is None) > 1000,
          "no payment over 1000 bytes")
    pending = {t for t in ledger.txs if ledger.height[t] is None}
    ledger.see_blocks(node.solve(1))
    check(pending <= {tx.txid for tx in node.solved[-1].block.vtx}, "the payments were not mined")
    return check_groupings(node, ledger), savings, foreign


def test_signatures(node, address):
    texts = {}
    for message in ("", "a message", "line one\r\nline two \u00e9\n" + "x" * 300):
        texts[message] = signed_by(node, address, message)
        check(node.rpc("signmessage", address, message) == texts[message], "a second signature differs")
    check(len(set(texts.values())) == len(texts), "two messages gave one signature")
    return texts


def flag_spent(path, txid, n):
    """Sets the spent flag of output n in the wallet file's record of txid,
    writing the file anew with db5.3_load."""
    records = walletdump.read_records(path)
    out = []
    found = 0
    for key, value in records:
        rec = walletdump.decode(key, value)
        if rec.type == "tx" and rec.id == bytes.fromhex(txid)[::-1].hex():
            # One flag per output, or none while no output was ever spent.
            flags = bytes.fromhex(rec.fields["mapvalue.spent"])
            check(flags in (b"", b"0" * rec.fields["vout"]) and "legacytail" not in rec.fields,
                  "the record's flags %r" % flags)
            entry = p2p.compact_size(5) + b"spent" + p2p.compact_size(len(flags)) + flags
            check(value.count(entry) == 1, "the spent entry is not where it is expected")
            new_flags = b"0" * n + b"1" + b"0" * (rec.fields["vout"] - n - 1)
            value = value.replace(entry, p2p.compact_size(5) + b"spent" + p2p.compact_size(len(new_flags)) + new_flags)
            value = value[:-1] + b"\x01"
            found += 1
        out.append((key, value))
    check(found == 1, "%d records of %s" % (found, txid))
    os.remove(path)
    walletdump.write_file(path, out)


def spent_flags(node, txid):
    for rtype, rec in node.wallet_records():
        if rtype == "tx" and rec.id == bytes.fromhex(txid)[::-1].hex():
            return bytes.fromhex(rec.fields["mapvalue.spent"]).decode()
    raise AssertionError("no record of " + txid)


def test_spent_repair(node, ledger, savings):
    check(node.rpc_ordered("checkwallet") == [("wallet check passed", True)], "a consistent wallet failed its check")
    balance = node.rpc_ordered("getbalance")
    # The sendmany output to the labelled address: owned and unspent.
    txid = [t for t in ledger.txs if any(chain_oracle.classify(o.script)[2][0] == savings
                                         for o in ledger.txs[t].vout)][0]
    n = [chain_oracle.classify(o.script)[2][0] for o in ledger.txs[txid].vout].index(savings)
    check((txid, n) not in ledger.spent(), "the coin is spent")
    value = ledger.txs[txid].vout[n].value

    node.stop_rpc()
    names = {rec.id: rec.fields["label"] for rtype, rec in node.wallet_records() if rtype == "name"}
    for address, label in ledger.labels.items():
        check(names.get(bytes(address, "ascii").hex()) == bytes(label, "utf-8").hex(), "no label for " + address)
    flag_spent(node.wallet_path(), txid, n)
    node.start()

    lowered = chain_oracle.amount_text(granets(balance) - value)
    check(node.rpc_ordered("getbalance") == lowered, "the flagged coin still counts in the balance")
    amount = chain_oracle.amount_text(value)
    check(node.rpc_ordered("checkwallet") == [("mismatched spent coins", "1"), ("amount in question", amount)],
          "checkwallet: %r" % node.rpc_ordered("checkwallet"))
    check(node.rpc_ordered("getbalance") == lowered, "checkwallet changed the balance")
    check(node.rpc_ordered("repairwallet") == [("mismatched spent coins", "1"), ("amount affected by repair", amount)],
          "repairwallet did not report the coin")
    check(node.rpc_ordered("checkwallet") == [("wallet check passed", True)], "the repair did not hold")
    check(node.rpc_ordered("getbalance") == balance, "the repaired balance is %s, not %s" %
          (node.rpc_ordered("getbalance"), balance))
    node.stop_rpc()
    check(spent_flags(node, txid)[n] == "0", "the repair was not written")


def post_raw(node, body):
    """A request body sent as written (so an object may name a member
    twice); (code, message) of the error, or None."""
    conn = node.connection()
    try:
        conn.request("POST", "/", body, {"Authorization": node.auth_header(), "Content-Type": "application/json"})
        reply = json.loads(conn.getresponse().read().decode())
    finally:
        conn.close()
    return None if reply["error"] is None else (reply["error"]["code"], reply["error"]["message"])


def refused(node, call, want, balance):
    """The call fails as wanted, the node answers, and nothing was paid."""
    got = post_raw(node, call) if isinstance(call, str) else node.rpc_error(*call)
    check(got == want, "%r gave %r, expected %r" % (call, got, want))
    check(node.pool_transactions() == {}, "%r left a payment in the pool" % (call,))
    check(node.rpc_ordered("getbalance") == balance, "%r changed the balance" % (call,))


def test_locked(node, savings, foreign):
    reply = node.rpc("encryptwallet", "p")
    check(reply.startswith("wallet encrypted; Tavrin server stopping"), "encryptwallet: %r" % reply)
    code = node.process.wait(timeout=60)
    check(code == 0, "the node exited with %s after encryptwallet" % code)
    node.peer.close()
    node.peer = None
    node.start()
    balance = node.rpc_ordered("getbalance")
    bad = "Tnotanaddress"
    duplicate = '{"method":"sendmany","params":["",{"%s":1,"%s":2}],"id":1}' % (foreign[0], foreign[0])
    locked_cases = [
        (("sendtoaddress", bad, 1), LOCKED),
        (("sendtoaddress", foreign[0], 1), LOCKED),
        (("sendfrom", "", bad, 1), LOCKED),
        (("sendfrom", "", foreign[0], 1), LOCKED),
        (("sendmany", "", {bad: 1, foreign[0]: 1}), (-5, "Invalid Tavrin address: " + bad)),
        (duplicate, (-8, "Invalid parameter, duplicated address: " + foreign[0])),
        (("sendmany", "", {foreign[0]: 0}), (-3, "Invalid amount")),
        (("sendmany", "", {foreign[0]: 1}), LOCKED),
        (("signmessage", savings, "m"), LOCKED),
    ]
    for call, want in locked_cases:
        refused(node, call, want, balance)

    check(node.rpc("walletpassphrase", "p", 60, True) is None, "the staking-only unlock")
    staking_cases = [
        ("sendtoaddress", foreign[0], 1),
        ("sendfrom", "", foreign[0], 1),
        ("sendmany", "", {foreign[0]: 1}),
        ("signmessage", savings, "m"),
        ("keypoolrefill",),
    ]
    for call in staking_cases:
        refused(node, call, STAKING_ONLY, balance)

    check(node.rpc("walletlock") is None, "walletlock")
    check(node.rpc("walletpassphrase", "p", 60) is None, "the full unlock")
    txid = node.rpc("sendtoaddress", foreign[1], 1)
    check(txid in node.pool_transactions(), "the unlocked payment is not in the pool")
    signed_by(node, savings, "after the unlock")
    check(node.rpc("walletlock") is None, "walletlock")
    node.stop_rpc()


def main():
    node = FundedNode(BUILDDIR, "walletfunded")
    try:
        node.start()
        ledger = Ledger(node)
        node.fund(2)
        ledger.see_blocks(node.solved)
        _, savings, foreign = test_fee_and_groupings(node, ledger)
        test_signatures(node, savings)
        test_spent_repair(node, ledger, savings)
        node.start()
        test_locked(node, savings, foreign)
    finally:
        node.stop_and_cleanup()
    print("ok")


if __name__ == "__main__":
    main()
