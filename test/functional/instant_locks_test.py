#!/usr/bin/env python3
"""Instant locks between test-only nodes on one mock clock: N (127.0.0.2,
whose wallet holds the coins), P (127.0.0.3) and the masternode M
(127.0.0.4), both connected to N, and 14 masternodes played here, each
listening on an address of its own (127.0.0.20 and up) so the nodes' probes
find it reachable. All 15 collaterals are paid from N's wallet; M runs from
its key alone, started by the announcement played here as its cold wallet.

A payment of an old coin of N's, built with createrawtransaction and
signrawtransaction and not sent, goes to N and M as "txlreq". N admits and
announces it, P fetches it; M announces its own vote, fetched and checked
here with M's key; nine votes signed here (the first sent forged first)
complete the lock on N and P. Then the lock's effects: the wallet's depth,
the pool and the block check refusing a double spend, and after 1200 s and a
cleaning their end. Around it: a refused request locks nothing, votes
without a lock height are never ranked, and a flood of refused requests and
of votes for unseen transactions leaves the maps within their bounds."""

import re
import secrets
import struct
import time

import chain_oracle
import message_signing
import signer_key
import tavrin_p2p as p2p
from funded_node import COIN, FundedNode, check, parse_args, wait_for_height
from testonly_node import TestOnlyNode, solve_header

BUILDDIR = parse_args().builddir
N_HOST, P_HOST, M_HOST = "127.0.0.2", "127.0.0.3", "127.0.0.4"
PLAYED = 14
NODE_ARGS = ["-debug=rapidseal", "-debug=masternode", "-debug=net", "-banscore=100000"]
# Refused requests and refused votes for unseen transactions sent in the
# flood, beyond the node's bounds of 2,000 and 5,000.
FLOOD = 6000
MAX_REJECTED_REQUESTS, MAX_REJECTED_VOTES = 2000, 5000


def lock_vote(mn, tx_hash, height, key=None):
    """The played masternode's vote, signed with its masternode key or
    another."""
    return p2p.LockVote(tx_hash, mn.vin, height).sign(key or mn.key2)


def peer_of(node, source, clock):
    peer = p2p.Peer(node.port, magic=p2p.TESTPARAMS_MAGIC, host=node.host, source=source, timeout=30.0)
    peer.handshake(timestamp=clock.now)
    return peer


def listed(node, peer, payload, host, port, tries=5):
    """Sends the "fwee" until the node has listed the masternode, from it or
    from a relay by another node (an announcement is dropped silently while
    another thread holds cs_main)."""
    line = r"CMasternodeMan: Adding new masternode %s:%d - \d+ now\n" % (re.escape(host), port)
    for _ in range(tries):
        if re.search(line, node.log()):
            return
        peer.send("fwee", payload)
        peer.sync()
    check(re.search(line, node.log()), "%s not listed" % host)


def lock_line(node, verdict, txid):
    return r"ProcessMessageRapidseal::txlreq - Transaction Lock Request: [^\n]* : %s %s\n" % (verdict, txid)


def old_coins(node, count, min_confirmations=10):
    """count unspent outputs of 100 coins in N's wallet at least
    min_confirmations deep: (txid, vout, block height)."""
    tip = node.rpc("getblockcount")
    coins = [(u["txid"], u["vout"], tip - u["confirmations"] + 1) for u in node.rpc("listunspent")
             if u["amount"] == 100 and u["confirmations"] >= min_confirmations]
    check(len(coins) >= count, "old coins: %r" % coins)
    return coins[:count]


def payment(node, coin, value, sign=True):
    """A payment of the coin to a fresh address of the node (bytes, txid)."""
    raw = node.rpc("createrawtransaction", [{"txid": coin[0], "vout": coin[1]}], {node.rpc("getnewaddress"): value})
    if sign:
        signed = node.rpc("signrawtransaction", raw)
        check(signed["complete"], "signing %r" % signed)
        raw = signed["hex"]
    data = bytes.fromhex(raw)
    return data, p2p.dsha256(data)[::-1].hex()


def cleaned_sizes(node, start):
    """The map sizes of the next cleaning the node logs after start."""
    line = (r"CleanTransactionLocksList - (\d+) locks, (\d+) requests, (\d+) refused requests, (\d+) votes, "
            r"(\d+) refused votes, (\d+) locked inputs, (\d+) unseen-transaction voters\n")
    node.wait_for_log(line, timeout=150, start=start)
    names = ("locks", "requests", "refused requests", "votes", "refused votes", "locked inputs", "voters")
    return dict(zip(names, map(int, re.search(line, node.log()[start:]).groups())))


def double_spend_block(node, tx):
    """A work block on N's tip holding tx, assembled and solved here."""
    tmpl = node.rpc("getblocktemplate")
    payee = bytes([0x76, 0xa9, 20]) + bytes(20) + bytes([0x88, 0xac])
    cb = chain_oracle.coinbase_tx(tmpl["curtime"], tmpl["coinbasevalue"], payee, tmpl["height"])
    txs = [cb, tx]
    header = (struct.pack("<i", tmpl["version"]) + bytes.fromhex(tmpl["previousblockhash"])[::-1] +
              chain_oracle.merkle_root([p2p.dsha256(t) for t in txs]) +
              struct.pack("<II", tmpl["curtime"], int(tmpl["bits"], 16)) + bytes(4))
    return chain_oracle.block_bytes(solve_header(header, int(tmpl["target"], 16)), txs)


def main():
    n = FundedNode(BUILDDIR, "il_n", host=N_HOST, extra_args=NODE_ARGS)
    p = TestOnlyNode(BUILDDIR, "il_p", host=P_HOST, extra_args=NODE_ARGS + ["-staking=0"])
    m_secret = secrets.randbelow(message_signing.N - 1) + 1
    m = TestOnlyNode(BUILDDIR, "il_m", host=M_HOST,
                     extra_args=NODE_ARGS + ["-staking=0", "-masternode",
                                             "-masternodeprivkey=" + signer_key.secret_text(m_secret, True)])
    m.extra_args.append("-masternodeaddr=%s:%d" % (M_HOST, m.port))
    clock = p2p.SharedClock([n, p, m], int(time.time()))
    peers, played = [], []
    try:
        TestOnlyNode.start(n)
        for node in (p, m):
            node.extra_args.append("-addnode=%s:%d" % (N_HOST, n.port))
        p.start()
        m.start()
        clock.set(clock.now + 20)
        n.connect_peer()

        # -- Coins: the two premine coinbases pay five coins of 100 to N
        # itself and the 15 collaterals; then deep enough for all of them.
        clock.mine(n, 10)
        n.rpc("sendmany", "", {n.rpc("getnewaddress"): 100 for _ in range(5)})
        collaterals = n.collaterals(PLAYED + 1)
        clock.mine(n, 12)
        tip = n.rpc("getblockcount")
        for node in (p, m):
            wait_for_height(node, tip, timeout=120)

        # -- The masternodes, announced to each node; every node probes
        # every address before it counts the masternode as enabled.
        m_vin = p2p.TxIn(collaterals[0][2], collaterals[0][3])
        m_pubkey = message_signing.public_key(collaterals[0][0], collaterals[0][1])
        m_announcement = p2p.Announcement(m_vin, M_HOST, m.port, clock.now, m_pubkey,
                                          message_signing.public_key(m_secret, True)).sign(collaterals[0][0],
                                                                                            collaterals[0][1])
        played = [p2p.Masternode("127.0.0.%d" % (20 + i), *c) for i, c in enumerate(collaterals[1:])]
        announcers = [peer_of(node, "127.0.0.%d" % (50 + i), clock) for i, node in enumerate((n, p, m))]
        peers += announcers
        for node, announcer in zip((n, p, m), announcers):
            for host, port, payload in [(M_HOST, m.port, m_announcement.encode())] + \
                    [(mn.host, mn.port, mn.announcement(clock.now)) for mn in played]:
                listed(node, announcer, payload, host, port)
        m.wait_for_log(r"CActiveMasternode::EnableHotColdMasterNode\(\) - Enabled!")
        for node in (n, p, m):
            for host, port in [(M_HOST, m.port)] + [(mn.host, mn.port) for mn in played]:
                node.wait_for_log(r"connected masternode %s:%d\n" % (re.escape(host), port), timeout=120)

        # -- A refused request (an unsigned spend) locks nothing: the
        # owner's own payment of the coin is admitted and mined.
        coin_refused, coin_locked = old_coins(n, 2)
        unsigned, unsigned_id = payment(n, coin_refused, 99, sign=False)
        requester = peer_of(n, "127.0.0.60", clock)
        peers.append(requester)
        requester.send("txlreq", unsigned)
        n.wait_for_log(lock_line(n, "rejected", unsigned_id))
        own, own_id = payment(n, coin_refused, 99)
        check(n.rpc("sendrawtransaction", own.hex()) == own_id, "the owner's payment")
        clock.mine(n, 1)
        check(n.rpc("gettransaction", own_id)["bcconfirmations"] == 1, "the owner's payment is not mined")
        tip = n.rpc("getblockcount")
        for node in (p, m):
            wait_for_height(node, tip, timeout=120)

        # -- Votes without a lock height never reach the ranking.
        start = len(n.log())
        for height in (0, -5):
            vote = lock_vote(played[0], bytes(range(32)), height)
            requester.send("txlvote", vote.encode())
            n.wait_for_log(r"Rapidseal::ProcessConsensusVote - No lock height \(%d\) - %s" %
                           (height, vote.hash()[::-1].hex()), start=start)
        requester.sync()
        check("Rapidseal::ProcessConsensusVote - Masternode ADDR" not in n.log()[start:], "a vote was ranked")

        # -- The lock request, to N and to M. The lock height is the coin's
        # block plus 4; every masternode ranks in the top 15 for it.
        tx, txid = payment(n, coin_locked, 99)
        tx_hash = bytes.fromhex(txid)[::-1]
        lock_height = coin_locked[2] + 4
        block_hash = bytes.fromhex(n.rpc("getblockhash", lock_height - 1))[::-1]
        ranked = p2p.masternode_ranks(block_hash, [(m_vin.txid, m_vin.n)] + [(mn.vin.txid, mn.vin.n) for mn in played])
        check(len(ranked) == 15, "fifteen voters")
        watcher = peer_of(m, "127.0.0.61", clock)
        p_watcher = peer_of(p, "127.0.0.62", clock)
        peers += [watcher, p_watcher]
        m_requester = peer_of(m, "127.0.0.63", clock)
        peers.append(m_requester)
        requester.send("txlreq", tx)
        m_requester.send("txlreq", tx)
        n.wait_for_log(lock_line(n, "accepted", txid))
        p.wait_for_log(lock_line(p, "accepted", txid), timeout=60)
        m.wait_for_log(lock_line(m, "accepted", txid), timeout=60)
        check(txid in n.rpc("getrawmempool"), "the request is not in N's pool")

        # M's own vote, announced, fetched and checked with M's key.
        m_vote_hash = p2p.LockVote(tx_hash, m_vin, lock_height).hash()
        deadline = time.time() + 60
        while True:
            msg = watcher.receive(max(0.1, deadline - time.time()))
            check(msg is not None, "M closed the connection")
            if msg[0] == "inv" and (p2p.MSG_LOCK_VOTE, m_vote_hash) in p2p.parse_inv(msg[1]):
                break
        watcher.send("getdata", p2p.inv_payload([(p2p.MSG_LOCK_VOTE, m_vote_hash)]))
        m_vote = p2p.LockVote.decode(watcher.expect("txlvote", timeout=30))
        check((m_vote.tx_hash, m_vote.vin, m_vote.height) == (tx_hash, m_vin, lock_height), "M's vote %r" % m_vote)
        check(m_vote.hash() == m_vote_hash, "the vote's hash")
        check(message_signing.verify(message_signing.public_key(m_secret, True), m_vote.signature,
                                     m_vote.signed_text()), "M's signature")
        n.wait_for_log(r"Rapidseal::ProcessConsensusVote - Transaction Lock Votes 1 - %s" % m_vote_hash[::-1].hex(),
                       timeout=60)

        # Nine votes signed here; a forgery of the first is sent first and
        # does not hide the real one.
        voters = [mn for mn in played if (mn.vin.txid, mn.vin.n) in ranked][:9]
        start = len(n.log())
        forged = lock_vote(voters[0], tx_hash, lock_height, key=secrets.randbelow(message_signing.N - 1) + 1)
        requester.send("txlvote", forged.encode())
        n.wait_for_log(r"Rapidseal::ProcessConsensusVote - Signature invalid\n", start=start)
        p_sender = peer_of(p, "127.0.0.64", clock)
        peers.append(p_sender)
        for mn in voters:
            vote = lock_vote(mn, tx_hash, lock_height)
            requester.send("txlvote", vote.encode())
            p_sender.send("txlvote", vote.encode())
        for node in (n, p):
            node.wait_for_log(r"Rapidseal::ProcessConsensusVote - Transaction Lock Is Complete %s" % txid, timeout=60)

        # The lock's effects: the wallet's depth, the pool and the block check.
        details = n.rpc("gettransaction", txid)
        check((details["confirmations"], details["bcconfirmations"]) == (10, 0), "the depths %r" % details)
        double, double_id = payment(n, coin_locked, 98)
        n.rpc_error("sendrawtransaction", double.hex())
        check(double_id not in n.rpc("getrawmempool"), "the double spend is in the pool")
        check(n.rpc("submitblock", double_spend_block(n, double).hex()) == "rejected", "the double spend's block")

        # -- 1200 s on, a flood of refused requests (inputs nobody has) and
        # of refused votes (collaterals nobody announced) for transactions
        # nobody sent; the next cleaning removes the lock and its effects
        # while the floods' maps stay within their bounds.
        clock.set(clock.now + 1201)
        flood = peer_of(n, "127.0.0.65", clock)
        peers.append(flood)
        script = bytes([0x76, 0xa9, 20]) + bytes(20) + bytes([0x88, 0xac])
        batch = []
        for i in range(FLOOD):
            spend = chain_oracle.tx_bytes(clock.now, [("%064x" % (i + 1), 0, b"")], [(COIN, script)])
            batch.append(p2p.frame("txlreq", spend, magic=p2p.TESTPARAMS_MAGIC))
            vote = p2p.LockVote(struct.pack("<I", i) + bytes(28), p2p.TxIn(bytes(28) + struct.pack("<I", i), 0),
                                lock_height, bytes(65))
            batch.append(p2p.frame("txlvote", vote.encode(), magic=p2p.TESTPARAMS_MAGIC))
            if len(batch) >= 2000:
                flood.send_raw(b"".join(batch))
                batch = []
        flood.send_raw(b"".join(batch))
        flood.sync(timeout=600)

        start = len(n.log())
        sizes = cleaned_sizes(n, start)
        n.wait_for_log(r"Removing old transaction lock %s\n" % txid)
        check(sizes["locks"] == 0 and sizes["locked inputs"] == 0, "after the cleaning %r" % sizes)
        check(sizes["refused requests"] == MAX_REJECTED_REQUESTS and sizes["refused votes"] == MAX_REJECTED_VOTES,
              "the bounds %r" % sizes)
        check(sizes["votes"] == 0 and sizes["voters"] == 0, "%r" % sizes)
        check(n.rpc("gettransaction", txid)["confirmations"] == 0, "the lock depth is still shown")

        for peer in peers:
            peer.close()
        peers = []
        for node in (m, p, n):
            check(node.stop() == 0, "%s did not stop cleanly" % node.datadir)
    finally:
        for peer in peers:
            peer.close()
        for mn in played:
            mn.close()
        for node in (m, p, n):
            node.stop_and_cleanup()
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
