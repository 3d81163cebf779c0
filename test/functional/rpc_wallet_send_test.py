#!/usr/bin/env python3
"""The wallet's address, account and payment commands on a running node whose
coins this script mined through getwork.

Requests go out as raw bodies over http.client with basic authentication, so
an object naming one member twice arrives as written; replies are read with
object_pairs_hook=list and amounts are matched in the raw body. Every payment
is fetched from the memory pool by a Python peer and read here from its bytes:
each amount in granets to its address's 160-bit hash, sendmany's outputs in
the order of the request object, no comment inside. Refusals are one table of
raw bodies; after each the node answers and the pool gains nothing, and the
wallet file's "tx" and "pool" records are the same after a stop as before.
"""

import json
import re

import chain_oracle
from chain_oracle import amount_text
from funded_node import COINBASE_MATURITY, FundedNode, check, parse_args, reals

COIN = chain_oracle.COIN
HEX64 = re.compile(r"[0-9a-f]{64}")

USAGE = {
    "sendtoaddress": 'sendtoaddress "tavrinaddress" amount ( "comment" "comment-to" )',
    "sendfrom": 'sendfrom "fromaccount" "totavrinaddress" amount ( minconf "comment" "comment-to" )',
    "sendmany": 'sendmany "fromaccount" {"address":amount,...} ( minconf "comment" )',
    "getnewaddress": 'getnewaddress ( "account" )',
    "getaccountaddress": 'getaccountaddress "account"',
    "setaccount": 'setaccount "tavrinaddress" "account"',
}


# -- Requests as raw bodies -------------------------------------------------

def member(pairs, name):
    found = [value for key, value in pairs if key == name]
    check(len(found) == 1, "%d members %r in %r" % (len(found), name, pairs))
    return found[0]


def post(node, method, params_text):
    """One call whose params are sent exactly as written; (HTTP status,
    reply as pairs, raw body)."""
    conn = node.connection(timeout=120)
    try:
        body = '{"method":"%s","params":%s,"id":1}' % (method, params_text)
        conn.request("POST", "/", body, {"Authorization": node.auth_header(), "Content-Type": "application/json"})
        response = conn.getresponse()
        text = response.read().decode()
        return response.status, json.loads(text, object_pairs_hook=list), text
    finally:
        conn.close()


def result(node, method, params_text="[]"):
    status, reply, text = post(node, method, params_text)
    check(status == 200 and member(reply, "error") is None, "%s %s: %s %s" % (method, params_text, status, text))
    return member(reply, "result"), text


def refusal(node, method, params_text):
    """(code, message) of a call that must fail."""
    status, reply, text = post(node, method, params_text)
    error = member(reply, "error")
    check(error is not None, "%s %s was answered: %s" % (method, params_text[:200], text[:300]))
    check(status == 500, "%s: HTTP %s" % (method, status))
    return member(error, "code"), member(error, "message")


def q(text):
    return json.dumps(text)


# -- Addresses and scripts, from the bytes ----------------------------------

def key_hash(address):
    version, payload = chain_oracle.base58check_decode(address)
    check(version == chain_oracle.TESTNET_PUBKEY_ADDRESS and len(payload) == 20, "not a key address: " + address)
    return payload


def pay_to_key_hash(address):
    return bytes([chain_oracle.OP_DUP, chain_oracle.OP_HASH160, 20]) + key_hash(address) + \
        bytes([chain_oracle.OP_EQUALVERIFY, chain_oracle.OP_CHECKSIG])


def foreign(seed):
    """A key address no wallet holds: its hash is twenty copies of seed."""
    return chain_oracle.base58check(chain_oracle.TESTNET_PUBKEY_ADDRESS, bytes([seed]) * 20)


def id_order(address):
    """The address book's order of key ids: the 160-bit number, whose bytes
    are stored least significant first."""
    return int.from_bytes(key_hash(address), "little")


# -- The wallet's coins as this script knows them -----------------------------

class Ledger:
    """Unspent outputs of the wallet from the solved blocks and the payments
    read from the pool: outpoint -> (value, height of a coinbase or None)."""

    def __init__(self, node):
        self.node = node
        self.coins = {}
        self.seen = set()

    def add_blocks(self):
        for b in self.node.solved:
            if b.hash not in self.seen:
                self.seen.add(b.hash)
                for n, out in enumerate(b.coinbase.vout):
                    if out.value:
                        self.coins[(b.coinbase.txid, n)] = (out.value, b.height)

    def add_payment(self, tx, foreign_scripts):
        for txin in tx.vin:
            spent = (chain_oracle.p2p.hash_hex(txin.prev_hash), txin.prev_n)
            check(spent in self.coins, "%s spends %s, not a coin of the wallet" % (tx.txid, spent))
            del self.coins[spent]
        for n, out in enumerate(tx.vout):
            if out.script not in foreign_scripts:
                self.coins[(tx.txid, n)] = (out.value, None)

    def spendable(self, exclude_txids=()):
        tip = self.node.tip_height()
        return sum(v for (txid, _), (v, height) in self.coins.items()
                   if txid not in exclude_txids and (height is None or tip - height + 1 >= COINBASE_MATURITY))

    def input_value(self, tx, before):
        return sum(before[(chain_oracle.p2p.hash_hex(i.prev_hash), i.prev_n)][0] for i in tx.vin)


def check_payment(node, ledger, txid, recipients, texts, foreign_scripts):
    """The payment txid as the peer fetches it from the pool: one output per
    recipient (address, granets) in the given order, one change output at
    most, a fee above zero, none of the texts in its bytes."""
    check(isinstance(txid, str) and HEX64.fullmatch(txid), "not 64 hex digits: %r" % (txid,))
    pool = node.pool_transactions()
    check(txid in pool, "%s not in the pool the peer fetched (%s)" % (txid, sorted(pool)))
    tx = pool[txid]
    scripts = [pay_to_key_hash(a) for a, _ in recipients]
    paid = [(out.script, out.value) for out in tx.vout if out.script in scripts]
    check(paid == [(pay_to_key_hash(a), v) for a, v in recipients],
          "%s pays %r for %r" % (txid, [(s.hex(), v) for s, v in paid], recipients))
    rest = [out for out in tx.vout if out.script not in scripts]
    check(len(rest) <= 1, "%s has %d outputs beside the recipients" % (txid, len(rest)))
    for text in texts:
        check(text.encode() not in tx.raw, "%r inside %s" % (text, txid))
    before = dict(ledger.coins)
    ledger.add_payment(tx, foreign_scripts)
    fee = ledger.input_value(tx, before) - sum(out.value for out in tx.vout)
    check(0 < fee < COIN, "%s: fee %d" % (txid, fee))
    return tx


def main():
    args = parse_args()
    # Account balances are read with the accounting commands (staking is
    # off already).
    node = FundedNode(args.builddir, "walletsend", extra_args=["-enableaccounts=1"]).start()
    try:
        # A mature coin for each of the three payments: the wallet does not
        # spend its own unconfirmed change.
        node.fund(3)
        ledger = Ledger(node)
        ledger.add_blocks()
        _, text = result(node, "getbalance")
        check(reals(text) == [amount_text(ledger.spendable())], "balance %s, mined %d" % (text, ledger.spendable()))

        accounts_and_addresses(node)
        notes = payments(node, ledger)

        # The records to compare are those after a restart: a start-up
        # refills the key pool by the key it reserves for getwork.
        check(node.pool_transactions() == {}, "the pool is not empty before the stop")
        node.stop_rpc()
        node.start()
        node.stop_rpc()
        before = stored(node)
        kept_notes(before["tx"], notes)

        node.start()
        refusals(node, ledger)
        node.stop_rpc()
        after = stored(node)
        for rtype in ("tx", "pool"):
            gone = [r for r in before[rtype] if r not in after[rtype]]
            added = [r for r in after[rtype] if r not in before[rtype]]
            check(not gone and not added, "%s records across the refusals: gone %s, added %s" % (rtype, gone, added))
        check(len(before["tx"]) >= 4 + len(node.solved) and len(before["pool"]) > 0, "records %s" %
              {k: len(v) for k, v in before.items()})
    finally:
        node.stop_and_cleanup()
    print("OK")


def stored(node):
    out = {"tx": [], "pool": []}
    for rtype, rec in node.wallet_records():
        if rtype in out:
            out[rtype].append((rec.id, sorted(rec.fields.items())))
    return {k: sorted(v) for k, v in out.items()}


def kept_notes(records, notes):
    """Each payment's "tx" record holds its comment and comment-to, and
    neither when not given; the account it was charged to is the default."""
    by_txid = {bytes.fromhex(dict(fields)["txid"])[::-1].hex(): dict(fields) for _, fields in records}
    for txid, expected in notes.items():
        check(txid in by_txid, "no tx record of " + txid)
        fields = by_txid[txid]
        got = {name: bytes.fromhex(fields["mapvalue." + name]).decode() for name in ("comment", "to")
               if "mapvalue." + name in fields}
        check(got == expected, "%s keeps %r, expected %r" % (txid, got, expected))
        check(fields.get("mapvalue.fromaccount") == "", "%s charged to %r" % (txid, fields.get("mapvalue.fromaccount")))


def accounts_and_addresses(node):
    # "*" is no account (that it takes no pool key the wallet file shows:
    # it is among the refusals).
    check(refusal(node, "getnewaddress", '["*"]') == (-11, "Invalid account name"), "getnewaddress *")
    tabby = [result(node, "getnewaddress", '["tabby"]')[0]]

    plain = result(node, "getnewaddress")[0]
    check(result(node, "getaccount", q([plain]))[0] == "", "a new address without an account")
    check(plain in result(node, "getaddressesbyaccount", '[""]')[0], "the default account's list")

    # The current key stays until paid (payments() pays it); setaccount of
    # an account's current key moves that account on, also to itself.
    rent = result(node, "getaccountaddress", '["rent"]')[0]
    check(result(node, "getaccountaddress", '["rent"]')[0] == rent, "getaccountaddress moved unpaid")
    check(result(node, "getaccount", q([rent]))[0] == "rent", "rent's label")
    t1 = result(node, "getaccountaddress", '["tabby"]')[0]
    cat = result(node, "getaccountaddress", '["cat"]')[0]
    check(result(node, "setaccount", q([t1, "cat"]))[0] is None, "setaccount's result")
    t2 = result(node, "getaccountaddress", '["tabby"]')[0]
    check(t2 not in (t1, cat), "tabby kept its current key after setaccount")
    check([result(node, "getaccount", q([a]))[0] for a in (t1, t2)] == ["cat", "tabby"], "labels after setaccount")
    check(result(node, "getaccountaddress", '["cat"]')[0] == cat, "setaccount moved cat's current key")
    result(node, "setaccount", q([t2, "tabby"]))
    t3 = result(node, "getaccountaddress", '["tabby"]')[0]
    check(t3 != t2 and result(node, "getaccount", q([t2]))[0] == "tabby", "setaccount to the same account")
    loose = result(node, "getnewaddress", '["loose"]')[0]
    result(node, "setaccount", q([loose]))
    check(result(node, "getaccount", q([loose]))[0] == "", "setaccount without an account")

    # The address book's order: the 160-bit ids as numbers.
    tabby += [t2, t3] + [result(node, "getnewaddress", '["tabby"]')[0] for _ in range(5)]
    listed = result(node, "getaddressesbyaccount", '["tabby"]')[0]
    check(listed == sorted(tabby, key=id_order), "tabby's addresses %s, expected %s" %
          (listed, sorted(tabby, key=id_order)))
    check(result(node, "getaddressesbyaccount", '["cat"]')[0] == sorted([cat, t1], key=id_order), "cat's")
    check(result(node, "getaddressesbyaccount", '["nobody"]')[0] == [], "an account without entries")
    check(result(node, "getaccount", q([foreign(7)]))[0] == "", "an address outside the book")
    check(refusal(node, "setaccount", q([foreign(7), "x"])) == (-1, "setaccount can only be used with own address"),
          "setaccount of a foreign address")


def payments(node, ledger):
    rent = result(node, "getaccountaddress", '["rent"]')[0]
    own = result(node, "getnewaddress", '["split"]')[0]
    # Request order neither ascending nor descending in the outputs' bytes.
    many = [(foreign(0x80), 30000000), (foreign(0x01), 10000000), (own, 20000000), (foreign(0xFE), 5000000)]
    foreign_scripts = {pay_to_key_hash(foreign(s)) for s in (0x80, 0x01, 0xFE, 0x42, 0x43)}

    s1 = result(node, "sendtoaddress", q([rent, 1.5, "comment-for-the-rent", "to-the-landlord"]))[0]
    check_payment(node, ledger, s1, [(rent, 150000000)], ["comment-for-the-rent", "to-the-landlord"], foreign_scripts)
    # Paid, even unconfirmed: rent moves on to a new key labelled rent.
    rent2 = result(node, "getaccountaddress", '["rent"]')[0]
    check(rent2 != rent and result(node, "getaccount", q([rent2]))[0] == "rent", "rent after the payment")
    check(result(node, "getaccountaddress", '["rent"]')[0] == rent2, "rent's new key moved again")

    s2 = result(node, "sendfrom", q(["", foreign(0x42), 2.25, 1, "sendfrom-comment", "sendfrom-to"]))[0]
    check_payment(node, ledger, s2, [(foreign(0x42), 225000000)], ["sendfrom-comment", "sendfrom-to"], foreign_scripts)
    body = "{" + ",".join('"%s":%s' % (a, amount_text(v)) for a, v in many) + "}"
    s3 = result(node, "sendmany", '["", %s, 1, "sendmany-comment"]' % body)[0]
    check_payment(node, ledger, s3, many, ["sendmany-comment"], foreign_scripts)
    check(set(node.pool_transactions()) == {s1, s2, s3}, "the pool holds other transactions")

    # One block confirms all three.
    block = node.solve(1)[0]
    check({tx.txid for tx in block.block.vtx[1:]} == {s1, s2, s3}, "the solved block's transactions")
    check(node.pool_transactions() == {}, "the pool after the block")
    ledger.add_blocks()
    _, text = result(node, "getbalance")
    check(reals(text) == [amount_text(ledger.spendable())], "balance %s, expected %d" % (text, ledger.spendable()))
    _, text = result(node, "getbalance", '["rent"]')
    check(reals(text) == ["1.50000000"], "rent's balance " + text)

    # A payment larger than every coin outside the three payments: it must
    # spend what they left the wallet.
    earlier = {s1, s2, s3}
    amount = ledger.spendable(exclude_txids=earlier) + COIN
    check(ledger.spendable() > amount + COIN, "not enough left for the further payment")
    s4 = result(node, "sendtoaddress", '["%s", %s]' % (foreign(0x43), amount_text(amount)))[0]
    tx = check_payment(node, ledger, s4, [(foreign(0x43), amount)], [], foreign_scripts)
    check(any(chain_oracle.p2p.hash_hex(i.prev_hash) in earlier for i in tx.vin), "the further payment spends none")
    block = node.solve(1)[0]
    check([t.txid for t in block.block.vtx[1:]] == [s4], "the block of the further payment")
    ledger.add_blocks()
    # The notes each payment keeps in the wallet only.
    return {s1: {"comment": "comment-for-the-rent", "to": "to-the-landlord"},
            s2: {"comment": "sendfrom-comment", "to": "sendfrom-to"},
            s3: {"comment": "sendmany-comment"}, s4: {}}


def refusals(node, ledger):
    """Each refusal with its code and message (the usage line for help
    texts); nothing reaches the pool and the node answers after each."""
    a = foreign(0x55)
    rent = result(node, "getaccountaddress", '["rent"]')[0]
    big = ",".join('"%s":150000000' % chain_oracle.base58check(chain_oracle.TESTNET_PUBKEY_ADDRESS,
                                                               i.to_bytes(20, "big")) for i in range(1, 701))
    cases = [
        # Parameter counts: the help text, its usage line first.
        ("sendtoaddress", '["%s"]' % a, -1, USAGE["sendtoaddress"]),
        ("sendtoaddress", '["%s", 1, "", "", "", 6]' % a, -1, USAGE["sendtoaddress"]),
        ("sendfrom", '["", "%s"]' % a, -1, USAGE["sendfrom"]),
        ("sendfrom", '["", "%s", 1, 1, "", "", "", 8]' % a, -1, USAGE["sendfrom"]),
        ("sendmany", '[""]', -1, USAGE["sendmany"]),
        ("sendmany", '["", {}, 1, "", 5]', -1, USAGE["sendmany"]),
        ("getnewaddress", '["a", "b"]', -1, USAGE["getnewaddress"]),
        ("getaccountaddress", '[]', -1, USAGE["getaccountaddress"]),
        ("setaccount", '["%s", "a", "b"]' % rent, -1, USAGE["setaccount"]),
        # Accounts.
        ("sendfrom", '["*", "%s", 1]' % a, -11, "Invalid account name"),
        ("sendmany", '["*", {"%s":1}]' % a, -11, "Invalid account name"),
        ("getnewaddress", '["*"]', -11, "Invalid account name"),
        ("getaccountaddress", '["*"]', -11, "Invalid account name"),
        # JSON types.
        ("sendtoaddress", '[5, 1]', -1, "value is type int, expected str"),
        ("sendtoaddress", '["%s", "1"]' % a, -1, "value is type str, expected real"),
        ("sendfrom", '["", "%s", 1, null]' % a, -1, "value is type null, expected int"),
        ("sendmany", '["", "%s"]' % a, -1, "value is type str, expected obj"),
        ("sendmany", '["", {"%s":"1"}]' % a, -1, "value is type str, expected real"),
        # Addresses.
        ("sendtoaddress", '["nonsense", 1]', -5, "Invalid Tavrin address"),
        ("sendtoaddress", '["%s", 1]' % ("T" * 80), -5, "Invalid Tavrin address"),
        ("sendfrom", '["", "%s", 1]' % a[:-1], -5, "Invalid Tavrin address"),
        ("sendmany", '["", {"%s":1,"nonsense":1}]' % a, -5, "Invalid Tavrin address: nonsense"),
        ("sendmany", '["", {"%s":1,"%s":2}]' % (a, a), -8, "Invalid parameter, duplicated address: " + a),
        ("sendmany", '["", {"%s":1,"%s ":2}]' % (a, a), -8, "Invalid parameter, duplicated address: %s " % a),
        # Amounts: none, negative, beyond the money range; below a granet
        # rounds to nothing, which the wallet refuses.
        ("sendtoaddress", '["%s", 0]' % a, -3, "Invalid amount"),
        ("sendtoaddress", '["%s", -1]' % a, -3, "Invalid amount"),
        ("sendtoaddress", '["%s", 150000001]' % a, -3, "Invalid amount"),
        ("sendtoaddress", '["%s", 1e-9]' % a, -4, "Invalid amount"),
        ("sendfrom", '["", "%s", 0]' % a, -3, "Invalid amount"),
        ("sendfrom", '["", "%s", 1e-9]' % a, -4, "Invalid amount"),
        ("sendmany", '["", {"%s":0}]' % a, -3, "Invalid amount"),
        ("sendmany", '["", {"%s":-1}]' % a, -3, "Invalid amount"),
        ("sendmany", '["", {"%s":150000001}]' % a, -3, "Invalid amount"),
        ("sendmany", '["", {"%s":1e-9}]' % a, -4, "Transaction creation failed"),
        ("sendmany", '["", {}]', -4, "Transaction creation failed"),
        # Narrations.
        ("sendtoaddress", '["%s", 1, "", "", "%s"]' % (a, "n" * 25), -1, "Narration must be 24 characters or less."),
        ("sendfrom", '["", "%s", 1, 1, "", "", "%s"]' % (a, "n" * 25), -1, "Narration must be 24 characters or less."),
        # Funds: the account short while the wallet is not; the wallet short;
        # 700 largest amounts, whose total would pass 64 bits.
        ("sendfrom", '["rent", "%s", 3]' % a, -6, "Account has insufficient funds"),
        ("sendmany", '["rent", {"%s":3}]' % a, -6, "Account has insufficient funds"),
        ("sendtoaddress", '["%s", 100000000]' % a, -4, "Insufficient funds"),
        ("sendmany", '["", {%s}]' % big, -6, "Account has insufficient funds"),
        # Ownership.
        ("setaccount", '["%s", "x"]' % a, -1, "setaccount can only be used with own address"),
    ]
    check(node.pool_transactions() == {}, "the pool is not empty after the restart")
    height = node.rpc("getblockcount")
    _, balance = result(node, "getbalance")
    _, rent_balance = result(node, "getbalance", '["rent"]')
    check(reals(balance) == [amount_text(ledger.spendable())], "balance after the restart " + balance)
    check(reals(rent_balance) == ["1.50000000"], "rent's balance " + rent_balance)
    # The wallet can pay what the account check refuses.
    check(ledger.spendable() > 3 * COIN, "the wallet itself is short")
    failures = []
    for method, params, code, message in cases:
        got = refusal(node, method, params)
        if (got[0], got[1].split("\n")[0] if code == -1 and message in USAGE.values() else got[1]) != (code, message):
            failures.append("%s %s: %r, expected %r" % (method, params[:120], (got[0], got[1][:200]), (code, message)))
        check(node.rpc("getblockcount") == height, "the node's answer after %s" % method)
        if node.pool_transactions() != {}:
            failures.append("%s %s put a transaction in the pool" % (method, params[:120]))
    check(not failures, "\n".join(failures))
    check(result(node, "getbalance")[1] == balance and result(node, "getbalance", '["rent"]')[1] == rent_balance,
          "a balance changed across the refusals")


if __name__ == "__main__":
    main()
