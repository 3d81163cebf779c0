#!/usr/bin/env python3
"""Instant locks between test-only nodes on one mock clock: N (127.0.0.2,
whose wallet holds the coins), P (127.0.0.3) and the masternode M
(127.0.0.4), both connected to N, and 14 masternodes played here, each
listening on an address of its own (127.0.0.20 and up) so the nodes' probes
find it reachable. All 15 collaterals are paid from N's wallet; M runs from
its key alone, started by the announcement played here as its cold wallet.
The late node L (127.0.0.5, without the "rapidseal" category) starts after
the announcements, its one outbound peer played here and N's chain handed to
it block by block.

A payment of an old coin of N's, built with createrawtransaction and
signrawtransaction and not sent, goes to N and M as "txlreq". N admits and
announces it, P fetches it; M announces its own vote, fetched and checked
here with M's key; nine votes signed here (the first sent forged first)
complete the lock on N and P. Then the lock's effects: the wallet's depth,
the pool and the block check refusing a double spend, and after 1200 s and a
cleaning their end. Around it: a refused request locks nothing, votes
without a lock height are never ranked, and a flood of refused requests and
of votes for unseen transactions leaves the maps within their bounds, one
masternode's votes opening at most its allowance of records on N and P.

Once synced, L asks its outbound peer for the whole list (and no inbound
peer). Before that peer answers, L gets a lock request and its votes from an
inbound peer; it keeps the votes of the masternodes it does not know, and
once the list has come they count: the lock completes and L's wallet shows
the lock's depth. A flood of forged requests (a real coin, a junk signature)
then grows neither L's memory nor its log."""

import os
import re
import secrets
import socket
import struct
import time

import chain_oracle
import message_signing
import signer_key
import tavrin_p2p as p2p
from funded_node import COIN, FundedNode, check, parse_args, wait_for_height, wait_until
from testonly_node import TestOnlyNode, solve_header

BUILDDIR = parse_args().builddir
N_HOST, P_HOST, M_HOST, L_HOST = "127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"
PLAYED = 14
NODE_ARGS = ["-debug=rapidseal", "-debug=masternode", "-debug=net", "-banscore=100000"]
# Refused requests and refused votes for unseen transactions sent in the
# flood, beyond the node's bounds of 2,000 and 5,000; votes of one played
# masternode for transactions nobody sent, beyond its allowance of records.
FLOOD = 6000
VOTE_FLOOD = 300
MAX_REJECTED_REQUESTS, MAX_REJECTED_VOTES = 2000, 5000
MAX_WAITING_VOTES_PER_PEER = 500
MAX_VOTE_OPENED_LOCKS_PER_VOTER = 20
# Votes for unseen transactions a node relays of one voter at one time.
UNKNOWN_VOTE_BURST = 600 // 60
# Forged requests sent to L once its bounded maps are full, and what L's
# memory and log may grow by meanwhile: a lock record each would be some
# 200 bytes, each logged refusal some 500.
L_FLOOD_WARMUP, L_FLOOD = 4000, 40000
MAX_L_RSS_GROWTH, MAX_L_LOG_GROWTH = 3 << 20, 64 << 10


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


def payment(node, coin, value, sign=True, address=None):
    """A payment of the coin to the address, by default a fresh one of the
    node (bytes, txid)."""
    raw = node.rpc("createrawtransaction", [{"txid": coin[0], "vout": coin[1]}],
                   {address or node.rpc("getnewaddress"): value})
    if sign:
        signed = node.rpc("signrawtransaction", raw)
        check(signed["complete"], "signing %r" % signed)
        raw = signed["hex"]
    data = bytes.fromhex(raw)
    return data, p2p.dsha256(data)[::-1].hex()


def cleaned_sizes(node, start):
    """The map sizes of the next cleaning the node logs after start."""
    line = (r"CleanTransactionLocksList - (\d+) locks, (\d+) requests, (\d+) refused requests, (\d+) votes, "
            r"(\d+) refused votes, (\d+) locked inputs, (\d+) unseen-transaction voters, (\d+) locks opened by "
            r"votes, (\d+) votes waiting for their masternode\n")
    node.wait_for_log(line, timeout=150, start=start)
    names = ("locks", "requests", "refused requests", "votes", "refused votes", "locked inputs", "voters",
             "opened by votes", "waiting")
    return dict(zip(names, map(int, re.search(line, node.log()[start:]).groups())))


def forged_spend(coin, value, clock):
    """A spend of the coin signed with junk: refused by the pool's script
    check, after every check a request passes before it."""
    script_sig = bytes([72]) + bytes([0x30]) * 72 + bytes([33, 2]) + bytes(32)
    script = bytes([0x76, 0xa9, 20]) + bytes(20) + bytes([0x88, 0xac])
    return chain_oracle.tx_bytes(clock.now, [(coin[0], coin[1], script_sig)], [(value, script)])


def rss(node):
    """The node process's resident memory in bytes."""
    with open("/proc/%d/status" % node.process.pid) as f:
        return int(re.search(r"VmRSS:\s+(\d+) kB", f.read()).group(1)) * 1024


def send_all(peer, frames, batch=500, timeout=600):
    """Sends the frames in batches, each once the node has handled the one
    before, so what waits in its receive queue stays small."""
    for i in range(0, len(frames), batch):
        peer.send_raw(b"".join(frames[i:i + batch]))
        peer.sync(timeout=timeout)


def late_node(n, l, upstream_listener, clock, played, m_announcement, m_secret, coin, peers):
    """L, started with one outbound peer played here (upstream) and N's chain
    handed to it through submitblock, asks upstream for the whole list once
    it is synced. Before upstream answers, L gets a lock request and the
    votes of every masternode but the last played one from an inbound peer:
    it keeps them, and once the list has come they complete the lock."""
    upstream = p2p.Peer.accepted(upstream_listener, magic=p2p.TESTPARAMS_MAGIC)
    peers.append(upstream)
    upstream.handshake(timestamp=clock.now)
    fetcher = peer_of(n, "127.0.0.66", clock)
    peers.append(fetcher)
    tip = n.rpc("getblockcount")
    for height in range(1, tip + 1):
        block_hash = bytes.fromhex(n.rpc("getblockhash", height))[::-1]
        fetcher.send("getdata", p2p.inv_payload([(p2p.MSG_BLOCK, block_hash)]))
        l.rpc("submitblock", fetcher.expect("block", timeout=30).hex())
    check(l.rpc("getblockcount") == tip, "L's chain")
    check(p2p.TxIn.decode(upstream.expect("fweg", timeout=60))[0] == p2p.TxIn(), "L asked for one entry")

    feeder = peer_of(l, "127.0.0.67", clock)
    peers.append(feeder)
    tx, txid = payment(n, coin, 99, address=l.rpc("getnewaddress"))
    tx_hash = bytes.fromhex(txid)[::-1]
    lock_height = coin[2] + 4
    feeder.send("txlreq", tx)
    wait_until(lambda: txid in l.rpc("getrawmempool"), 30, "L admits the request")
    votes = [p2p.LockVote(tx_hash, m_announcement.vin, lock_height).sign(m_secret)] + \
        [lock_vote(mn, tx_hash, lock_height) for mn in played[:-1]]
    for vote in votes:
        feeder.send("txlvote", vote.encode())
    # L asks the sender for the voters' entries (a few a minute) and, for
    # three of its maintenance ticks of a second, not for the whole list: it
    # asked upstream, and asks no inbound peer.
    asked = [p2p.TxIn.decode(payload)[0] for command, payload in feeder.sync() if command == "fweg"]
    check(asked and all(vin != p2p.TxIn() for vin in asked), "L asked %r" % asked)
    deadline = time.time() + 3
    while time.time() < deadline:
        try:
            msg = feeder.receive(max(0.1, deadline - time.time()))
        except (AssertionError, socket.timeout):
            break
        check(msg is not None and (msg[0] != "fweg" or p2p.TxIn.decode(msg[1])[0] != p2p.TxIn()),
              "L asked an inbound peer for the list")
    check(l.rpc("gettransaction", txid)["confirmations"] == 0, "a lock of unknown voters")

    # Upstream's reply: each entry with the list's size and its position.
    entries = [(M_HOST, m_announcement.port, m_announcement)] + \
        [(mn.host, mn.port, p2p.Announcement(mn.vin, mn.host, mn.port, clock.now, mn.pubkey, mn.pubkey2)
          .sign(mn.secret, mn.compressed)) for mn in played]
    for i, (host, port, entry) in enumerate(entries):
        entry.count, entry.current, entry.last_updated = len(entries), i, clock.now
        listed(l, upstream, entry.encode(), host, port)
    wait_until(lambda: l.rpc("gettransaction", txid)["confirmations"] == 10, 120, "L's lock")
    check(len(re.findall(r"CMasternodeMan: the list is stale; asking [^\n]* for it\n", l.log())) == 1,
          "L asked more than once")


def forged_flood(l, clock, coin, peers):
    """Forged requests of a real coin, with junk signatures, to L once its
    bounded maps are full: its memory and its log stay as they were."""
    flooder = peer_of(l, "127.0.0.68", clock)
    peers.append(flooder)
    frames = [p2p.frame("txlreq", forged_spend(coin, 99 * COIN - i, clock), magic=p2p.TESTPARAMS_MAGIC)
              for i in range(L_FLOOD_WARMUP + L_FLOOD)]
    send_all(flooder, frames[:L_FLOOD_WARMUP])
    rss_before, log_before = rss(l), os.path.getsize(l.log_path)
    send_all(flooder, frames[L_FLOOD_WARMUP:])
    rss_growth, log_growth = rss(l) - rss_before, os.path.getsize(l.log_path) - log_before
    print("L: %d forged requests grew its memory by %d bytes and its log by %d" % (L_FLOOD, rss_growth, log_growth))
    check(rss_growth < MAX_L_RSS_GROWTH, "L's memory grew by %d bytes" % rss_growth)
    check(log_growth < MAX_L_LOG_GROWTH, "L's log grew by %d bytes: %r" % (log_growth, l.log()[-2000:]))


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
    peers, played, late = [], [], None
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
        coin_refused, coin_locked, coin_late, coin_forged = old_coins(n, 4)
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

        # -- The late node.
        upstream_listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        upstream_listener.bind(("127.0.0.69", 0))
        upstream_listener.listen(1)
        late = TestOnlyNode(BUILDDIR, "il_l", host=L_HOST,
                            extra_args=["-debug=masternode", "-staking=0",
                                        "-addnode=127.0.0.69:%d" % upstream_listener.getsockname()[1]])
        clock.clocks.append(p2p.MockClock(late, clock.now))
        clock.nodes.append(late)
        # Freed memory is reused at once, so what the node holds shows.
        late.env_extra["ASAN_OPTIONS"] = ":".join(x for x in (os.environ.get("ASAN_OPTIONS"),
                                                               "quarantine_size_mb=0") if x)
        late.start()
        late_node(n, late, upstream_listener, clock, played, m_announcement, m_secret, coin_late, peers)
        upstream_listener.close()
        forged_flood(late, clock, coin_forged, peers)

        # -- 1200 s on, the next cleaning removes every lock record and their
        # effects. Then a flood of refused requests (forged ones of a real
        # coin, and inputs nobody has), of refused votes (collaterals nobody
        # announced) for transactions nobody sent, and of one masternode's
        # votes for such transactions; the maps stay within their bounds, and
        # that masternode opens its allowance of records on N and, by N's
        # relay, fewer on P.
        clock.set(clock.now + 1201)
        start, p_start = len(n.log()), len(p.log())
        cleaned_sizes(n, start)
        cleaned_sizes(p, p_start)
        n.wait_for_log(r"Removing old transaction lock %s\n" % txid)
        check(n.rpc("gettransaction", txid)["confirmations"] == 0, "the lock depth is still shown")
        flood = peer_of(n, "127.0.0.65", clock)
        peers.append(flood)
        script = bytes([0x76, 0xa9, 20]) + bytes(20) + bytes([0x88, 0xac])
        frames = []
        for i in range(FLOOD):
            if i % 2:
                spend = chain_oracle.tx_bytes(clock.now, [("%064x" % (i + 1), 0, b"")], [(COIN, script)])
            else:
                spend = forged_spend(coin_forged, 99 * COIN - i, clock)
            frames.append(p2p.frame("txlreq", spend, magic=p2p.TESTPARAMS_MAGIC))
            vote = p2p.LockVote(struct.pack("<I", i) + bytes(28), p2p.TxIn(bytes(28) + struct.pack("<I", i), 0),
                                lock_height, bytes(65))
            frames.append(p2p.frame("txlvote", vote.encode(), magic=p2p.TESTPARAMS_MAGIC))
        spammer = played[-1]
        for i in range(VOTE_FLOOD):
            vote = lock_vote(spammer, secrets.token_bytes(32), lock_height)
            frames.append(p2p.frame("txlvote", vote.encode(), magic=p2p.TESTPARAMS_MAGIC))
        start, p_start = len(n.log()), len(p.log())
        send_all(flood, frames)

        sizes, p_sizes = cleaned_sizes(n, start), cleaned_sizes(p, p_start)
        check(sizes["locked inputs"] == 0, "after the cleaning %r" % sizes)
        check(sizes["refused requests"] == MAX_REJECTED_REQUESTS and sizes["refused votes"] == MAX_REJECTED_VOTES and
              sizes["waiting"] == MAX_WAITING_VOTES_PER_PEER, "the bounds %r" % sizes)
        check(sizes["locks"] == sizes["opened by votes"] == sizes["votes"] == MAX_VOTE_OPENED_LOCKS_PER_VOTER and
              sizes["voters"] == 1, "the records of one masternode's votes on N: %r" % sizes)
        check(p_sizes["locks"] == p_sizes["opened by votes"] == UNKNOWN_VOTE_BURST,
              "the records of one masternode's votes on P: %r" % p_sizes)

        for peer in peers:
            peer.close()
        peers = []
        for node in (late, m, p, n):
            check(node.stop() == 0, "%s did not stop cleanly" % node.datadir)
    finally:
        for peer in peers:
            peer.close()
        for mn in played:
            mn.close()
        for node in (late, m, p, n):
            if node is not None:
                node.stop_and_cleanup()
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
