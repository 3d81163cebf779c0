#!/usr/bin/env python3
"""The wallet's balance, received-amount, move, listing and detail commands
over HTTP on the test-only node, every expected value taken from this
script's own record: the blocks it solved (coinbase values, paid addresses,
heights, hashes, times), the payments its peer fetched from the memory pool,
and the wallet file read with db5.3_dump after a stop. Replies are read as
written (member order, repeated names, number texts).

A second node with a fresh wallet shows the accounting gate (first without
the option, then with it but staking on) and, synced over loopback, the
chain's side of gettransaction."""

import time

import chain_oracle
from funded_node import COINBASE_MATURITY, FundedNode, TestOnlyNode, check, names, parse_args, wait_for_height, \
    wait_until

BUILDDIR = parse_args().builddir
COIN = chain_oracle.COIN
amt = chain_oracle.amount_text

DEPRECATED = ("Accounting API is deprecated and will be removed in future.\n"
              "It can easily result in negative or odd balances if misused or misunderstood, which has happened in "
              "the field.\n"
              "If you still want to enable it, add to your config file enableaccounts=1\n")
STAKING = "If you want to use accounting API, staking must be disabled, add to your config file staking=0\n"
# The accounting commands, each called the way that reaches the gate.
GATED = [("getbalance", ""), ("getbalance", "a", 0), ("getreceivedbyaccount", ""), ("move", "", "a", 1),
         ("listaccounts",), ("listreceivedbyaccount",)]

# A key hash no wallet here holds: the address of somebody else.
FOREIGN = chain_oracle.base58check(chain_oracle.TESTNET_PUBKEY_ADDRESS, chain_oracle.hash160(b"somebody else"))

START = int(time.time())


class AnyTime:
    """A wallet time stamp: an integer of this run's wall clock."""

    def __eq__(self, text):
        return isinstance(text, str) and text.isdigit() and START - 120 <= int(text) <= int(time.time()) + 120

    def __repr__(self):
        return "<a time of this run>"


TIME = AnyTime()


def same(got, want, what):
    """Names in order and values equal (AnyTime matching any time of now)."""
    check(names(got) == names(want), "%s: members %s, expected %s" % (what, names(got), names(want)))
    for (name, value), (_, expected) in zip(got, want):
        check(expected == value, "%s: %s is %r, expected %r" % (what, name, value, expected))


def same_list(got, want, what):
    check(len(got) == len(want), "%s: %d entries, expected %d:\n%r" % (what, len(got), len(want), got))
    for i, (g, w) in enumerate(zip(got, want)):
        same(g, w, "%s[%d]" % (what, i))


class Payment:
    """A payment of the funded wallet as its peer fetched it from the pool:
    the parsed transaction, the address and amount asked for, the fee (the
    spent coins' values, solved coinbases or earlier payments' outputs, less
    the outputs) and, once solved, its block."""

    def __init__(self, node, txid, address, value, own, earlier=()):
        self.txid, self.address, self.value, self.own = txid, address, value, own
        self.tx = node.pool_transactions()[txid]
        coins = {(b.coinbase.txid, 0): b.value for b in node.solved}
        coins.update({(p.txid, n): o.value for p in earlier for n, o in enumerate(p.tx.vout)})
        spent = 0
        for txin in self.tx.vin:
            prev = (chain_oracle.p2p.hash_hex(txin.prev_hash), txin.prev_n)
            check(prev in coins, "payment %s spends %s:%d, no coin of this script's record" % ((txid,) + prev))
            spent += coins[prev]
        paid = [o.value for o in self.tx.vout if chain_oracle.classify(o.script)[2] == [address]]
        check(paid == [value], "payment %s pays %s: %s" % (txid, address, paid))
        self.fee = spent - sum(o.value for o in self.tx.vout)
        check(0 < self.fee < COIN, "payment %s has fee %d" % (txid, self.fee))
        self.block = None
        self.index = None

    def confirm(self, block):
        ids = [tx.txid for tx in block.block.vtx]
        check(self.txid in ids, "block %d does not hold payment %s" % (block.height, self.txid))
        self.block, self.index = block, ids.index(self.txid)

    def depth(self, tip):
        return tip - self.block.height + 1 if self.block else 0


class Wallet:
    """What the funded wallet must show, from this script's records."""

    def __init__(self, node):
        self.node = node
        self.payments = []
        self.moves = []    # [account, granets, other account, time text] of each entry, in order
        self.items = []    # the wallet's history in order: ("block", b), ("pay", p), ("move", i)
        self.book = {}     # address: label, as the wallet was told

    def tip(self):
        return self.node.tip_height()

    def depth(self, block):
        return self.tip() - block.height + 1

    def mature(self):
        return [b for b in self.node.solved if self.depth(b) >= COINBASE_MATURITY]

    def balance(self):
        """getbalance: the mature coinbases less what left the wallet."""
        return sum(b.value for b in self.mature()) - sum(p.fee + (0 if p.own else p.value) for p in self.payments)

    def tally(self, minconf):
        """getbalance "*": receipts from minconf on, sends and fees at once."""
        total = sum(b.value for b in self.mature() if self.depth(b) >= minconf)
        for p in self.payments:
            if p.own and p.depth(self.tip()) >= minconf:
                total += p.value
            total -= p.value + p.fee
        return total

    def label(self, address):
        return self.book.get(address, "")

    def accounts(self, minconf=1):
        """listaccounts: every label (the empty one always) and the moves'
        accounts; mature coinbases go to their address's label, receipts
        from minconf on, sends and fees to the empty account at once."""
        out = {label: 0 for label in [""] + list(self.book.values())}
        for b in self.mature():
            if self.depth(b) >= minconf:
                out[self.label(b.address)] += b.value
        for p in self.payments:
            if p.own and p.depth(self.tip()) >= minconf:
                out[self.label(p.address)] += p.value
            out[""] -= p.value + p.fee
        for account, value, _, _ in self.moves:
            out[account] = out.get(account, 0) + value
        return out

    # -- List entries ------------------------------------------------------

    def members(self, txid, depth, block=None, index=None, generated=False):
        out = [("confirmations", str(depth)), ("bcconfirmations", str(depth))]
        if generated:
            out.append(("generated", True))
        if depth > 0:
            out += [("blockhash", block.hash), ("blockindex", str(index)), ("blocktime", str(block.time))]
        return out + [("txid", txid), ("walletconflicts", []), ("time", TIME), ("timereceived", TIME)]

    def coinbase_entries(self, b, long=True):
        depth = self.depth(b)
        category = "immature" if depth < COINBASE_MATURITY else "generate"
        entry = [("account", self.label(b.address)), ("address", b.address), ("category", category),
                 ("amount", amt(b.value))]
        return [entry + (self.members(b.coinbase.txid, depth, b, 0, True) if long else [])]

    def payment_entries(self, p, long=True):
        wallet = self.members(p.txid, p.depth(self.tip()), p.block, p.index) if long else []
        out = [[("account", ""), ("address", p.address), ("category", "send"), ("amount", amt(-p.value)),
                ("fee", amt(-p.fee))] + wallet]
        if p.own:
            out.append([("account", self.label(p.address)), ("address", p.address), ("category", "receive"),
                        ("amount", amt(p.value))] + wallet)
        return out

    def move_entry(self, i):
        account, value, other, moved_at = self.moves[i]
        return [[("account", account), ("category", "move"), ("time", moved_at), ("amount", amt(value)),
                 ("otheraccount", other), ("comment", "")]]

    def entries(self, item):
        kind, what = item
        if kind == "block":
            return self.coinbase_entries(what)
        if kind == "pay":
            return self.payment_entries(what)
        return self.move_entry(what)

    def listed(self, count=10, skip=0, account="*"):
        """listtransactions: newest items first until count + skip entries,
        that page, oldest first."""
        out = []
        for item in reversed(self.items):
            out += [e for e in self.entries(item) if account == "*" or dict(e)["account"] == account]
            if len(out) >= count + skip:
                break
        return list(reversed(out[skip:skip + count]))


def check_balances(node, wallet, what):
    """The three ungated forms, and every account at minconf 1 and 0."""
    cases = [(("getbalance",), wallet.balance()), (("getbalance", "*"), wallet.tally(1)),
             (("getbalance", "*", 0), wallet.tally(0))]
    for minconf in (1, 0):
        cases += [(("getbalance", a, minconf), v) for a, v in wallet.accounts(minconf).items()]
    for call, want in cases:
        got = node.rpc_ordered(*call)
        check(got == amt(want), "%s: %s gave %s, expected %s" % (what, call, got, amt(want)))


def check_gate(node, text):
    for call in GATED:
        check(node.rpc_error(*call) == (-1, text), "%s: %r" % (call, node.rpc_error(*call)))
    # The wallet-wide forms and the listings are no accounting.
    for call, want in [(("getbalance", "*"), "0.00000000"), (("getbalance",), "0.00000000"),
                       (("listtransactions",), []), (("listreceivedbyaddress",), [])]:
        check(node.rpc_ordered(*call) == want, "%s behind the gate: %r" % (call, node.rpc_ordered(*call)))


def check_errors(node, own):
    """Bad kinds, counts and values: the first bad parameter decides."""
    def kind(found, wanted):
        return (-1, "value is type %s, expected %s" % (found, wanted))
    cases = [
        (("getbalance", 1), kind("int", "str")),
        (("getbalance", "*", "1"), kind("str", "int")),
        (("getbalance", "*", 1, 1), kind("int", "bool")),
        (("getreceivedbyaddress", "4nothing"), (-5, "Invalid Tavrin address")),
        (("getreceivedbyaddress", own, "1"), kind("str", "int")),
        (("getreceivedbyaccount", "*"), (-11, "Invalid account name")),
        (("getreceivedbyaccount", "", "1"), kind("str", "int")),
        (("move", "*", "a", 1), (-11, "Invalid account name")),
        (("move", "", "*", 1), (-11, "Invalid account name")),
        (("move", "", "a", 0), (-3, "Invalid amount")),
        (("move", "", "a", -1), (-3, "Invalid amount")),
        (("move", "", "a", 1, "1"), kind("str", "int")),
        (("move", "", "a", 1, 1, 5), kind("int", "str")),
        (("listtransactions", 5), kind("int", "str")),
        (("listtransactions", "*", "10"), kind("str", "int")),
        (("listtransactions", "*", 10, 0, 1), kind("int", "bool")),
        (("listtransactions", "*", -1, -1), (-8, "Negative count")),
        (("listtransactions", "*", 10, -1), (-8, "Negative from")),
        (("listaccounts", "1"), kind("str", "int")),
        (("listsinceblock", 5), kind("int", "str")),
        (("listsinceblock", "", "1"), kind("str", "int")),
        (("listsinceblock", "", 0), (-8, "Invalid parameter")),
        (("gettransaction", 5), kind("int", "str")),
        (("gettransaction", "00" * 32), (-5, "No information available about transaction")),
        (("gettransaction", "not hex"), (-5, "No information available about transaction")),
        (("listreceivedbyaddress", "1"), kind("str", "int")),
        (("listreceivedbyaddress", 1, 1), kind("int", "bool")),
        (("listreceivedbyaccount", 1, False, "x"), kind("str", "bool")),
    ]
    for call, want in cases:
        got = node.rpc_error(*call)
        check(got == want, "%r gave %r, expected %r" % (call, got, want))
    # Help texts for counts outside the ranges: the usage line first.
    usage = [(("getbalance", "*", 1, False, 1), "getbalance ( \"account\" minconf includeWatchonly )"),
             (("getreceivedbyaddress",), "getreceivedbyaddress \"tavrinaddress\" ( minconf )"),
             (("move", "", "a"), "move \"fromaccount\" \"toaccount\" amount ( minconf \"comment\" )"),
             (("listtransactions", "*", 1, 0, False, 1), "listtransactions ( \"account\" count from includeWatchonly)"),
             (("listaccounts", 1, False, 1), "listaccounts ( minconf includeWatchonly)"),
             (("gettransaction",), "gettransaction \"txid\" ( includeWatchonly )"),
             (("listreceivedbyaddress", 1, False, False, 1),
              "listreceivedbyaddress ( minconf includeempty includeWatchonly)")]
    for call, line in usage:
        code, message = node.rpc_error(*call)
        check(code == -1 and message.split("\n")[0] == line, "%r gave %r" % (call, (code, message[:80])))


def address_order(address):
    """The address book's order of a key-hash address: its 160-bit id as a
    number."""
    return chain_oracle.base58check_decode(address)[1][::-1]


def check_received(node, wallet, what):
    """listreceivedbyaddress and listreceivedbyaccount at minconf 0 and 1,
    with and without the empty entries."""
    tip = wallet.tip()
    for minconf in (0, 1):
        counted = [p for p in wallet.payments if p.own and p.depth(tip) >= minconf]
        for empty in (False, True):
            rows, accounts = [], {}
            for address in sorted(wallet.book, key=address_order):
                label = wallet.book[address]
                mine = [p for p in counted if p.address == address]
                depth = min(p.depth(tip) for p in mine) if mine else 0
                if mine or empty:
                    rows.append([("address", address), ("account", label), ("amount", amt(sum(p.value for p in mine))),
                                 ("confirmations", str(depth)), ("bcconfirmations", str(depth)),
                                 ("txids", [p.txid for p in mine])])
                    account = accounts.setdefault(label, [0, None])
                    account[0] += sum(p.value for p in mine)
                    if mine:
                        account[1] = depth if account[1] is None else min(account[1], depth)
            label = "%s minconf %d includeempty %s" % (what, minconf, empty)
            same_list(node.rpc_ordered("listreceivedbyaddress", minconf, empty), rows, "listreceivedbyaddress " + label)
            want = [[("account", a), ("amount", amt(v)), ("confirmations", str(d or 0)),
                     ("bcconfirmations", str(d or 0))] for a, (v, d) in sorted(accounts.items(),
                                                                               key=lambda item: item[0].encode())]
            same_list(node.rpc_ordered("listreceivedbyaccount", minconf, empty), want, "listreceivedbyaccount " + label)


def check_gettransaction(node, wallet, p):
    tip = wallet.tip()
    reply = node.rpc_ordered("gettransaction", p.txid)
    decoded = names(reply)[:6]
    check(decoded == ["txid", "version", "time", "locktime", "vin", "vout"], "decoded members %s" % decoded)
    got = dict(reply[:6])
    check(got["txid"] == p.txid and got["time"] == str(p.tx.time) and got["locktime"] == str(p.tx.locktime),
          "decoded transaction %r" % reply[:4])
    check([dict(o)["value"] for o in got["vout"]] == [amt(o.value) for o in p.tx.vout], "outputs %r" % got["vout"])
    want = [("amount", amt(0 if p.own else -p.value)), ("fee", amt(-p.fee))] + \
        wallet.members(p.txid, p.depth(tip), p.block, p.index) + \
        [("details", wallet.payment_entries(p, long=False))]
    rest = reply[6:]
    check(names(rest)[-1] == "details", "gettransaction ends with %s" % names(rest)[-1])
    same(rest[:-1], want[:-1], "gettransaction %s" % p.txid)
    same_list(rest[-1][1], want[-1][1], "gettransaction details")
    # Both "txid" and both "time" members, in that order.
    check([n for n in names(reply) if n in ("txid", "time")] == ["txid", "time", "txid", "time"],
          "txid and time members: %s" % names(reply))


def check_chain_side(other, funded, wallet, pool_payment):
    """A node whose wallet holds none of them: a solved block's coinbase
    from the chain, a payment from its pool, an unknown id."""
    tip = wallet.tip()
    for b in funded.solved:
        reply = other.rpc_ordered("gettransaction", b.coinbase.txid)
        check(names(reply) == ["txid", "version", "time", "locktime", "vin", "vout", "blockhash", "confirmations"],
              "coinbase %d: %s" % (b.height, names(reply)))
        got = dict(reply)
        check(got["txid"] == b.coinbase.txid and got["blockhash"] == b.hash and
              got["confirmations"] == str(tip - b.height + 1) and got["time"] == str(b.coinbase.time),
              "coinbase %d on the other node: %r" % (b.height, [(n, v) for n, v in reply if n not in ("vin", "vout")]))
    reply = other.rpc_ordered("gettransaction", pool_payment.txid)
    check(names(reply) == ["txid", "version", "time", "locktime", "vin", "vout", "confirmations"],
          "pool payment: %s" % names(reply))
    check(dict(reply)["confirmations"] == "0" and dict(reply)["txid"] == pool_payment.txid,
          "pool payment %r" % reply[:4])
    check(other.rpc_error("gettransaction", "ab" * 32) == (-5, "No information available about transaction"),
          "unknown id on the other node")


def check_since_block(node, wallet, genesis):
    solved = node.solved
    tip = solved[-1]
    by_txid = {}
    for kind, what in wallet.items:
        if kind == "block":
            by_txid[what.coinbase.txid] = ("block", what)
        elif kind == "pay":
            by_txid[what.txid] = ("pay", what)

    def since(height):
        """The wallet's transactions not as deep as the block at height, in
        transaction id order."""
        bound = tip.height + 1 - height
        out = []
        for txid in sorted(by_txid):
            kind, what = by_txid[txid]
            depth = wallet.depth(what) if kind == "block" else what.depth(tip.height)
            if depth < bound:
                out += wallet.entries((kind, what))
        return out

    parent = [b for b in solved if b.height == wallet.payments[0].block.height - 1][0]
    cases = [((parent.hash,), parent.height, tip.hash),          # from the payment's block's parent
             ((tip.hash,), tip.height, tip.hash),                # only the unconfirmed
             ((tip.hash, 6), tip.height, solved[tip.height - 6].hash),   # five below the tip
             ((), 0, tip.hash), ((genesis,), 0, tip.hash),
             (("not a hash",), 0, tip.hash), (("ab" * 32, 2), 0, solved[tip.height - 2].hash)]
    for params, height, lastblock in cases:
        reply = node.rpc_ordered("listsinceblock", *params)
        check(names(reply) == ["transactions", "lastblock"], "listsinceblock %r: %s" % (params, names(reply)))
        same_list(reply[0][1], since(height), "listsinceblock %r" % (params,))
        check(reply[1][1] == lastblock,
              "listsinceblock %r lastblock %s, expected %s" % (params, reply[1][1], lastblock))
    unconfirmed = node.rpc_ordered("listsinceblock", tip.hash)[0][1]
    check(unconfirmed and all(dict(e)["confirmations"] == "0" for e in unconfirmed), "from the tip: %r" % unconfirmed)


def check_listings(node, wallet):
    cases = [((), 10, 0, "*"), (("*", 3, 9), 3, 9, "*"), (("*", 1000), 1000, 0, "*"), (("", 4, 1), 4, 1, ""),
             (("a",), 10, 0, "a"), (("b", 10, 0, True), 10, 0, "b")]
    for params, count, skip, account in cases:
        same_list(node.rpc_ordered("listtransactions", *params), wallet.listed(count, skip, account),
                  "listtransactions %r" % (params,))
    # Pages that hold nothing, also where count + from passes 32 bits.
    for params in [("*", 0), ("*", 5, 1000), ("*", 2147483647, 2147483647), ("*", 0, 2147483647)]:
        check(node.rpc_ordered("listtransactions", *params) == [], "listtransactions %r" % (params,))


def main():
    node = FundedNode(BUILDDIR, "listings", conf_lines=["enableaccounts=1"])
    other = TestOnlyNode(BUILDDIR, "fresh")
    try:
        node.start()
        other.start()
        check_gate(other, DEPRECATED)
        check(other.stop(60) == 0, "the fresh node's exit")

        wallet = Wallet(node)
        for b in node.solve(COINBASE_MATURITY):
            wallet.items.append(("block", b))
        genesis = node.solved[0].block.prev
        same_list(node.rpc_ordered("listtransactions"), wallet.listed(), "three coinbases, the first mature")
        categories = [dict(e)["category"] for e in node.rpc_ordered("listtransactions")]
        check(categories == ["generate", "immature", "immature"], "categories below and at maturity: %s" % categories)
        # The default key's empty label; the first coinbase's address
        # labelled, so the listings by label show it counted nowhere.
        wallet.book = {a["address"]: "" for a in node.rpc("listreceivedbyaddress", 0, True)}
        check(len(wallet.book) == 1, "a fresh wallet's address book %r" % wallet.book)
        check(node.rpc("setaccount", node.solved[0].address, "miner") is None, "setaccount")
        wallet.book[node.solved[0].address] = "miner"
        check_balances(node, wallet, "before any payment")

        # A payment to a new address of the wallet's own, account "b"; a
        # second labelled address "Zeta" (before "a" in byte order).
        own = node.rpc("getnewaddress", "b")
        zeta = node.rpc("getnewaddress", "Zeta")
        wallet.book.update({own: "b", zeta: "Zeta"})
        pay = Payment(node, node.rpc("sendtoaddress", own, 10), own, 10 * COIN, True)
        wallet.payments.append(pay)
        wallet.items.append(("pay", pay))
        check_balances(node, wallet, "the payment in the pool")
        for minconf, want in [(0, 10 * COIN), (1, 0)]:
            check(node.rpc_ordered("getreceivedbyaddress", own, minconf) == amt(want), "received by own %d" % minconf)
        check(node.rpc_ordered("getreceivedbyaddress", node.solved[0].address) == "0.00000000", "coinbase received")
        check_received(node, wallet, "in the pool")
        check_gettransaction(node, wallet, pay)

        # Two moves to "a": each a debit then its credit, taken at one time.
        before = len(node.rpc_ordered("listtransactions", "*", 1000))
        for _ in range(2):
            check(node.rpc_ordered("move", "", "a", 1) is True, "move \"\" \"a\" 1")
            for entry in [["", -COIN, "a", TIME], ["a", COIN, "", TIME]]:
                wallet.items.append(("move", len(wallet.moves)))
                wallet.moves.append(entry)
        moves = node.rpc_ordered("listtransactions", "*", 1000)[before:]
        same_list(moves, [wallet.move_entry(i)[0] for i in range(4)], "the moves listed")
        # Each move's two entries carry one time.
        for i, entry in enumerate(moves):
            wallet.moves[i][3] = dict(entry)["time"]
        check(wallet.moves[0][3] == wallet.moves[1][3] and wallet.moves[2][3] == wallet.moves[3][3],
              "move times %r" % wallet.moves)
        check_balances(node, wallet, "after the moves")
        same(node.rpc_ordered("listaccounts"), [(a, amt(v)) for a, v in sorted(wallet.accounts().items(),
                                                                               key=lambda i: i[0].encode())],
             "listaccounts")

        # The payment's block: it confirms, the second coinbase matures.
        b = node.solve(1)[0]
        wallet.items.append(("block", b))
        pay.confirm(b)
        check_balances(node, wallet, "the payment confirmed")
        check_received(node, wallet, "confirmed")
        check_gettransaction(node, wallet, pay)
        for b in node.solve(3):
            wallet.items.append(("block", b))

        # The fresh node again, with accounting asked for but staking on,
        # syncing the chain over loopback.
        other.start(["-enableaccounts=1", "-connect=127.0.0.1:%d" % node.port])
        check_gate(other, STAKING)
        wait_for_height(other, wallet.tip())

        # A payment to somebody else, left in both pools.
        foreign = Payment(node, node.rpc("sendtoaddress", FOREIGN, 2.5), FOREIGN, 250000000, False,
                          wallet.payments)
        wallet.payments.append(foreign)
        wallet.items.append(("pay", foreign))
        wait_until(lambda: foreign.txid in other.rpc("getrawmempool"), 60, "the payment to reach the other node")
        check_chain_side(other, node, wallet, foreign)
        for minconf in (1, "x"):
            check(node.rpc_ordered("getreceivedbyaddress", FOREIGN, minconf) == "0.00000000",
                  "received by a foreign address, minconf %r" % minconf)
        check_balances(node, wallet, "a foreign payment in the pool")
        check_gettransaction(node, wallet, foreign)
        check_received(node, wallet, "at the end")
        check_listings(node, wallet)
        check_since_block(node, wallet, genesis)
        for minconf in (1, 0):
            same(node.rpc_ordered("listaccounts", minconf),
                 [(a, amt(v)) for a, v in sorted(wallet.accounts(minconf).items(), key=lambda i: i[0].encode())],
                 "listaccounts %d at the end" % minconf)
        check_errors(node, own)

        # The file after a stop: every transaction, the labels, the moves.
        node.stop_rpc()
        records = node.wallet_records()
        # The file's hashes in stored byte order.
        txids = sorted(bytes.fromhex(r.fields["txid"])[::-1].hex() for t, r in records if t == "tx")
        want_txids = sorted([b.coinbase.txid for b in node.solved] + [p.txid for p in wallet.payments])
        check(txids == want_txids, "tx records %s, expected %s" % (txids, want_txids))
        labels = {r.id: bytes.fromhex(r.fields["label"]).decode() for t, r in records if t == "name"}
        check(sorted(labels.values()) == sorted(wallet.book.values()), "labels %r" % labels)
        entries = sorted((r for t, r in records if t == "acentry"), key=lambda r: int(r.id.split(":")[1]))
        check([(r.id.split(":")[0], r.fields["amount"], r.fields["otheraccount"], str(r.fields["time"]))
               for r in entries] == [(a.encode().hex(), v, o.encode().hex(), t) for a, v, o, t in wallet.moves],
              "acentry records %r" %
              [(r.id, r.fields) for r in entries])
        # One order position per transaction and per entry, the moves' included.
        counter = [r.fields["value"] for t, r in records if t == "orderposnext"]
        check(counter == [len(wallet.items)], "orderposnext %r, expected %d" % (counter, len(wallet.items)))
    finally:
        node.stop_and_cleanup()
        other.stop_and_cleanup()
    print("ok")


if __name__ == "__main__":
    main()
