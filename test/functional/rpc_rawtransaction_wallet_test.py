#!/usr/bin/env python3
"""The raw-transaction commands on a wallet this script paid by solving
getwork blocks on the test-only node program: the wallet signs spends of its
own mined coins built with createrawtransaction, sendrawtransaction puts them
in the pool and a Python peer fetches them, and listunspent lists exactly the
coins this script reckons the wallet holds, from the coinbases it solved and
the payments it fetched (never from the node's replies)."""

import sys

import chain_oracle
from chain_oracle import TESTNET_PUBKEY_ADDRESS, TESTNET_SCRIPT_ADDRESS, amount_text, base58check, hash160
from funded_node import COINBASE_MATURITY, COIN, FundedNode, check, names, parse_args

# Addresses no wallet key owns: a key hash and a script hash made here.
STRANGER = base58check(TESTNET_PUBKEY_ADDRESS, hash160(b"rawtx wallet stranger"))
STRANGER_P2SH = base58check(TESTNET_SCRIPT_ADDRESS, hash160(b"\x51"))
FEE = 1 * COIN

TX_MEMBERS = ["hex", "txid", "version", "time", "locktime", "vin", "vout"]
BLOCK_MEMBERS = ["blockhash", "confirmations", "time", "blocktime"]


def output_address(script):
    """The address listunspent shows for an output script, or None."""
    _, _, addresses = chain_oracle.classify(script)
    return addresses[0] if addresses else None


def coins(value):
    """Granets as the number createrawtransaction reads (whole coins here,
    so the float is exact)."""
    check(value % COIN == 0, "amounts in this test are whole coins")
    return value // COIN


class Ledger:
    """This script's record of the wallet's coins: every transaction it knows
    (the solved blocks' and the payments the peer fetched), where each one
    confirmed, which addresses are the wallet's with their labels, and which
    coins the wallet has marked spent.

    The wallet marks a coin spent when it builds the spend itself; a spend it
    only signed (these raw ones) reaches its coin list once the spend is in a
    block and the wallet is repaired, which "repairwallet" does here."""

    def __init__(self, node):
        self.node = node
        self.labels = {}        # wallet address -> label it was given (None: no address-book entry)
        self.payments = {}      # txid -> chain_oracle.Tx, as the peer fetched it
        self.marked = set()     # (txid, vout) the wallet has marked spent

    def repair(self):
        """"repairwallet": it marks the wallet's coins that mined spends
        spend, and says how many and how much."""
        spent = {(i.prev_hash[::-1].hex(), i.prev_n) for b in self.node.solved for tx in b.block.vtx for i in tx.vin
                 if not i.prevout_null()}
        found = [(txid, n, out.value) for txid, n, out in self.wallet_outputs() if (txid, n) in spent - self.marked]
        want = ([("mismatched spent coins", str(len(found))),
                 ("amount affected by repair", amount_text(sum(v for _, _, v in found)))] if found
                else [("wallet check passed", True)])
        got = self.node.rpc_ordered("repairwallet")
        check(got == want, "repairwallet: %r, reckoned %r" % (got, want))
        self.marked |= {(txid, n) for txid, n, _ in found}
        check(self.node.rpc_ordered("checkwallet") == [("wallet check passed", True)], "checkwallet after the repair")

    def wallet_outputs(self):
        """(txid, vout, TxOut) of every known output paid to the wallet."""
        for b in self.node.solved:
            self.own(b.address, self.labels.get(b.address))
        return [(tx.txid, n, out) for tx, _, _ in self.transactions() for n, out in enumerate(tx.vout)
                if output_address(out.script) in self.labels]

    def own(self, address, label):
        self.labels[address] = label

    def transactions(self):
        """(tx, height or None, is coinbase) of everything known: the solved
        blocks' transactions, then the payments still only in the pool."""
        out, mined = [], set()
        for b in self.node.solved:
            for tx in b.block.vtx:
                out.append((tx, b.height, tx.is_coinbase()))
                mined.add(tx.txid)
        out += [(tx, None, False) for txid, tx in self.payments.items() if txid not in mined]
        return out

    def unspent(self):
        """The entries listunspent must give, in the wallet's order (by the
        transaction hash as a number, then output index), each as
        [(name, value text)]."""
        known = self.transactions()
        self.wallet_outputs()
        tip = self.node.tip_height()
        entries = []
        for tx, height, coinbase in known:
            if height is None:
                continue  # pool only: not a candidate
            depth = tip - height + 1
            if coinbase and depth < COINBASE_MATURITY:
                continue
            for n, out in enumerate(tx.vout):
                address = output_address(out.script)
                if address not in self.labels or (tx.txid, n) in self.marked or out.value < 1:
                    continue
                entry = [("txid", tx.txid), ("vout", str(n)), ("address", address)]
                if self.labels[address] is not None:
                    entry.append(("account", self.labels[address]))
                entry += [("scriptPubKey", out.script.hex()), ("amount", amount_text(out.value)),
                          ("confirmations", str(depth)), ("spendable", True)]
                entries.append((int(tx.txid, 16), n, entry))
        return [entry for _, _, entry in sorted(entries, key=lambda e: e[:2])]


def member(pairs, name):
    return dict(pairs)[name]


def confirmations(entry):
    return int(member(entry, "confirmations"))


def shape(tx):
    """A transaction less its signature scripts."""
    return (tx.version, tx.time, tx.locktime, [(i.prev_hash, i.prev_n, i.sequence) for i in tx.vin],
            [(o.value, o.script) for o in tx.vout])


def wallet_spend(node, ledger, inputs, outputs):
    """A spend of the wallet's own coins: built by createrawtransaction (its
    bytes checked here against the request), signed by the wallet with no
    keys given, sent, found in the pool and fetched by the peer. inputs:
    [(txid, vout)]; outputs: [(address, granets)] in order. Returns the
    chain_oracle.Tx."""
    unsigned = node.rpc("createrawtransaction", [{"txid": t, "vout": n} for t, n in inputs],
                        {address: coins(value) for address, value in outputs})
    tx = chain_oracle.Tx(chain_oracle.Reader(bytes.fromhex(unsigned)))
    check([(i.prev_hash[::-1].hex(), i.prev_n, i.script_sig, i.sequence) for i in tx.vin] ==
          [(t, n, b"", 0xFFFFFFFF) for t, n in inputs], "unsigned inputs: %r" % tx.vin)
    check([(output_address(o.script), o.value) for o in tx.vout] == outputs, "outputs as requested")

    signed = node.rpc_ordered("signrawtransaction", unsigned)
    check(names(signed) == ["hex", "complete"] and member(signed, "complete") is True,
          "the wallet signs its own coins: %r" % signed)
    raw = bytes.fromhex(member(signed, "hex"))
    spend = chain_oracle.Tx(chain_oracle.Reader(raw))
    check(shape(spend) == shape(tx) and all(i.script_sig for i in spend.vin),
          "every input signed, nothing else changed")
    check(node.rpc("sendrawtransaction", raw.hex()) == spend.txid, "sendrawtransaction returns the id")
    check(spend.txid in node.rpc("getrawmempool"), "the spend is in the pool")
    fetched = node.pool_transactions()
    check(spend.txid in fetched and fetched[spend.txid].raw == raw, "the peer fetches the signed bytes")
    check([(output_address(o.script), o.value) for o in fetched[spend.txid].vout] == outputs,
          "the fetched outputs are the requested ones")
    ledger.payments[spend.txid] = fetched[spend.txid]
    check(node.rpc("sendrawtransaction", raw.hex()) == spend.txid, "sent again: the same id")

    pooled = node.rpc_ordered("getrawtransaction", spend.txid, 1)
    check(names(pooled) == TX_MEMBERS and pooled[0] == ("hex", raw.hex()),
          "a pool-only transaction has no block members: %r" % names(pooled))
    return fetched[spend.txid]


def check_mined(node, tx, block):
    """A payment the solved block holds, as the raw commands give it."""
    check(tx.raw in [t.raw for t in block.block.vtx], "the block holds the payment")
    check(node.rpc_error("sendrawtransaction", tx.raw.hex()) == (-5, "transaction already in block " + block.hash),
          "sending a mined payment")
    check(node.rpc("getrawtransaction", tx.txid, 0) == tx.raw.hex(), "verbose 0: the bytes the peer fetched")
    tip = node.tip_height()
    for verbose in (1, -1):
        obj = node.rpc_ordered("getrawtransaction", tx.txid, verbose)
        check(names(obj) == TX_MEMBERS + BLOCK_MEMBERS, "members %r" % names(obj))
        check(obj[0] == ("hex", tx.raw.hex()) and obj[1] == ("txid", tx.txid), "hex first, then the id")
        check(obj[3] == ("time", str(tx.time)) and obj[9] == ("time", str(block.time)),
              "the transaction's time, then the block's: %r" % obj)
        check(obj[7:9] == [("blockhash", block.hash), ("confirmations", str(tip - block.height + 1))] and
              obj[10] == ("blocktime", str(block.time)), "block members %r" % obj[7:])


def check_listunspent(node, ledger, filter_address):
    """The whole list, the confirmation bounds and the address filter against
    this script's reckoning."""
    expected = ledger.unspent()
    check(len(expected) >= 3, "the scenario leaves several coins: %r" % expected)
    got = node.rpc_ordered("listunspent")
    check(got == expected, "listunspent:\n%r\nreckoned:\n%r" % (got, expected))
    check(node.rpc_ordered("listunspent", 0) == expected, "minconf 0: pool-only outputs are never listed")

    depths = sorted({confirmations(e) for e in expected})
    low, high = depths[0], depths[-1]
    for minconf, maxconf in ((low + 1, 9999999), (1, high - 1), (low, low), (high, high), (low + 1, high - 1),
                             (high + 1, 9999999), (high, low), (1, 0)):
        want = [e for e in expected if minconf <= confirmations(e) <= maxconf]
        check(node.rpc_ordered("listunspent", minconf, maxconf) == want,
              "minconf %d maxconf %d: %r" % (minconf, maxconf, want))

    coinbase_address = ledger.node.solved[0].address
    for addresses in ([filter_address], [coinbase_address, filter_address], [STRANGER], []):
        want = [e for e in expected if not addresses or member(e, "address") in addresses]
        check(node.rpc_ordered("listunspent", 1, 9999999, addresses) == want, "filter %r" % addresses)
    check(node.rpc_ordered("listunspent", 1, 9999999, [filter_address]) != [], "the filter finds the payment")

    check_refusals(node, "listunspent", [
        (["1"], (-3, "Expected type int, got str")),
        ([1, None], (-3, "Expected type int, got null")),
        ([1, 9999999, [5]], (-1, "value is type int, expected str")),
        ([1, 9999999, [filter_address, STRANGER, filter_address]],
         (-8, "Invalid parameter, duplicated address: " + filter_address)),
        ([1, 9999999, ["nonsense", filter_address]], (-5, "Invalid Tavrin address: nonsense")),
    ])
    return expected


def check_whole_list(node, ledger, listed=None):
    """listunspent without parameters against the reckoning, which must hold
    the outpoint `listed` when given."""
    expected = ledger.unspent()
    check(listed is None or listed in [(member(e, "txid"), int(member(e, "vout"))) for e in expected],
          "%r is reckoned unspent" % (listed,))
    got = node.rpc_ordered("listunspent")
    check(got == expected, "listunspent:\n%r\nreckoned:\n%r" % (got, expected))


def check_refusals(node, method, cases):
    for params, expected in cases:
        got = node.rpc_error(method, *params)
        check(got == expected, "%s %r: %r, not %r" % (method, params, got, expected))


def check_labels(node, ledger):
    """The address book in the stopped node's wallet file holds the labels
    this script's reckoning assumed."""
    book = {}
    for rtype, rec in node.wallet_records():
        if rtype == "name":
            book[bytes.fromhex(rec.id).decode()] = bytes.fromhex(rec.fields["label"]).decode()
    for address, label in ledger.labels.items():
        check(book.get(address) == label, "address book of %s: %r, reckoned %r" % (address, book.get(address), label))


def main():
    node = FundedNode(parse_args().builddir, "rawtx_wallet")
    try:
        node.start()
        ledger = Ledger(node)
        node.fund(2)
        first, second = node.solved[0], node.solved[1]

        # A spend of the first mined coin: a stranger, a labelled wallet
        # address and an unlabelled one.
        labelled = node.rpc("getnewaddress", "rawtx")
        plain = node.rpc("getnewaddress")
        ledger.own(labelled, "rawtx")
        ledger.own(plain, "")
        outputs = [(STRANGER, 1000 * COIN), (labelled, 5000000 * COIN),
                   (plain, first.value - 5001000 * COIN - FEE)]
        pay1 = wallet_spend(node, ledger, [(first.coinbase.txid, 0)], outputs)
        mined = node.solve(1)[0]
        check_mined(node, pay1, mined)
        node.solve(1)
        check_mined(node, pay1, mined)
        # The mined spend of the coinbase is in the spend index only, until
        # the repair marks the coin.
        check_whole_list(node, ledger, (first.coinbase.txid, 0))
        ledger.repair()
        check_whole_list(node, ledger)

        # A spend of a mined coin and a key-hash payment, left in the pool.
        change = node.rpc("getnewaddress")
        ledger.own(change, "")
        inputs = [(second.coinbase.txid, 0), (pay1.txid, 2)]
        pay2 = wallet_spend(node, ledger, inputs,
                            [(STRANGER_P2SH, 2000 * COIN), (change, second.value + outputs[2][1] - 2000 * COIN - FEE)])
        check_listunspent(node, ledger, labelled)

        # Mined and repaired: its inputs leave the list, its change joins it.
        check_mined(node, pay2, node.solve(1)[0])
        ledger.repair()
        final = check_listunspent(node, ledger, change)
        check(any(member(e, "txid") == pay2.txid for e in final), "the change of the second spend is listed")
        check(not any((member(e, "txid"), int(member(e, "vout"))) in inputs for e in final), "its inputs are not")

        node.stop_rpc()
        check_labels(node, ledger)
    finally:
        node.stop_and_cleanup()
    print("rpc_rawtransaction_wallet_test: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
