#!/usr/bin/env python3
"""Three wallet nodes with -enablefogweave (127.0.0.11 to .13) mix by
themselves through the masternode M (127.0.0.4), all of them peers of the
mining node W (127.0.0.2), on the test-only set: each splits its one
non-denominated coin into denominations and a collateral output, joins M's
session, hands in its entry and signs; M commits and announces the mixed
transaction, whose outputs are denominations of the three wallets. Blocks
are mined while a wallet waits for its denominations to confirm (which
times out any session then open); a Python peer of M fetches the "fwtx"."""

import re
import secrets
import time

import chain_oracle
import message_signing
import tavrin_p2p as p2p
from funded_node import FundedNode, check, parse_args, wait_for_height, wait_until
from masternode_mixing_test import (NODE_ARGS, confirm_collateral_while_down, joining_seeds, list_masternode,
                                    masternode_node, mine_while_waiting, output_index, start_miner)
from masternode_payments_test import announced, getdata
from testonly_node import TestOnlyNode

BUILDDIR = parse_args().builddir
W_HOST, M_HOST, WATCHER_HOST = "127.0.0.2", "127.0.0.4", "127.0.0.32"
WALLET_HOSTS = ["127.0.0.11", "127.0.0.12", "127.0.0.13"]
COIN = chain_oracle.COIN
DENOMS = [100001000000, 10000100000, 1000010000, 100001000, 10000100]
MSG_MIXING_TX = 9
SUCCESS = r"CompletedTransaction -- success \n"


def main():
    w = FundedNode(BUILDDIR, "mixc_w", host=W_HOST, extra_args=NODE_ARGS)
    mn_secret = secrets.randbelow(message_signing.N - 1) + 1
    m = masternode_node(BUILDDIR, "mixc_m", w, mn_secret)
    wallets = [TestOnlyNode(BUILDDIR, "mixc_wallet%d" % i, host=host,
                            extra_args=NODE_ARGS + ["-staking=0", "-enablefogweave", "-anonymizetavrinamount=6000",
                                                    "-fogweaveseed=%d" % seed,
                                                    "-addnode=%s:%d" % (W_HOST, w.port)])
               for i, (host, seed) in enumerate(zip(WALLET_HOSTS, joining_seeds(11, len(WALLET_HOSTS))))]
    t0 = int(time.time())
    clock = p2p.SharedClock([w, m] + wallets, t0)
    peers = []
    try:
        start_miner(w, clock, t0, 110000)

        # M's collateral six blocks deep when it starts again; each wallet
        # one coin of 10,000 that is no denomination.
        m.start()
        for node in wallets:
            node.start()
        for node in [m] + wallets:
            wait_for_height(node, w.rpc("getblockcount"), timeout=120)
        m_address = m.rpc("getnewaddress")
        payments = {m_address: 70000}
        for node in wallets:
            payments[node.rpc("getnewaddress")] = 10000
        fund = w.rpc("sendmany", "", payments)
        confirm_collateral_while_down(w, m, wallets, clock)
        # Every node lists M before a session: W and the wallets take its
        # queue announcements and its signed transaction only then.
        n = output_index(w, fund, m_address)
        for i, node in enumerate([w] + wallets):
            peers.append(list_masternode(node, m, n, m_address, fund, mn_secret, clock, source="127.0.0.%d" % (40 + i)))
        watcher = p2p.Peer(m.port, magic=p2p.TESTPARAMS_MAGIC, host=M_HOST, source=WATCHER_HOST, timeout=30.0)
        watcher.handshake(timestamp=clock.now)
        peers.append(watcher)

        # The wallets step every 15 s; the clock moves no faster. While one
        # of their transactions waits in W's pool a block confirms it.
        mine_while_waiting(w, [m] + wallets, clock, lambda: all(re.search(SUCCESS, node.log()) for node in wallets),
                           "mixing")

        # Each wallet made denominations and a collateral of 2000 to 4000 coins.
        for node in wallets:
            unspent = node.rpc("listunspent", 0)
            amounts = [round(u["amount"] * COIN) for u in unspent]
            check(any(a in DENOMS for a in amounts), "%s denominations: %r" % (node.host, amounts))
            check(any(a % (1000 * COIN) == 0 and 2000 * COIN <= a <= 4000 * COIN for a in amounts),
                  "%s collateral: %r" % (node.host, amounts))

        # The mixed transaction: announced by M and signed with its key, its
        # outputs denominations, every wallet's among them.
        mixed = m.wait_for_log(r"CFogweavePool::Check\(\) -- txHash ([0-9a-f]{64}) \n").group(1)
        hashes = announced(watcher, MSG_MIXING_TX)
        check(bytes.fromhex(mixed)[::-1] in hashes, "the announcement of %s: %r" % (mixed, hashes))
        fwtx = getdata(watcher, MSG_MIXING_TX, bytes.fromhex(mixed)[::-1], "fwtx")
        r = chain_oracle.Reader(fwtx)
        tx = chain_oracle.Tx(r)
        mn_vin, pos = p2p.TxIn.decode(fwtx, r.pos)
        signature, pos = p2p.read_var_bytes(fwtx, pos)
        sig_time = int.from_bytes(fwtx[pos:pos + 8], "little", signed=True)
        check(tx.txid == mixed, "the fetched transaction")
        check(message_signing.verify(message_signing.public_key(mn_secret, True), signature, tx.txid + str(sig_time)),
              "M's signature")
        check(all(o.value in DENOMS for o in tx.vout), "the mixed outputs: %r" % [o.value for o in tx.vout])
        # Mined by M, which committed it: the other nodes take the signed
        # form only from a masternode whose open-session announcement they
        # saw, and ask for a hash only once, so they may first meet it in
        # the block. A block of a work template made before it came lacks it.
        wait_until(lambda: mixed in m.rpc("getrawmempool"), 60, "the mixed transaction at M")
        for _ in range(5):
            if mixed not in m.rpc("getrawmempool"):
                break
            clock.mine(m, 1)
        check(mixed not in m.rpc("getrawmempool"), "the mixed transaction mined")
        height = m.rpc("getblockcount")
        for node in wallets:
            wait_for_height(node, height)
            check(node.rpc("gettransaction", mixed)["confirmations"] >= 1, "%s has the mixed transaction" % node.host)
            own = [u for u in node.rpc("listunspent") if u["txid"] == mixed]
            check(own and all(round(u["amount"] * COIN) in DENOMS for u in own),
                  "%s's mixed outputs: %r" % (node.host, own))

        check("Misbehaving" not in m.log(), "a score was raised")
        for peer in peers:
            peer.close()
        peers = []
        for node in wallets + [m, w]:
            check(node.stop() == 0, "%s did not stop cleanly" % node.datadir)
    finally:
        for peer in peers:
            peer.close()
        for node in wallets + [m, w]:
            node.stop_and_cleanup()
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
