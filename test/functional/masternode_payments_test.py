#!/usr/bin/env python3
"""Sporks, payment winners and a local masternode between test-only nodes on
one mock clock: the signer S (127.0.0.2, started with the test signer key as
-masternodepaymentskey), B (127.0.0.3) and the masternode M (127.0.0.4, its
collateral in its own wallet), each connected to the others. The chain is
mined past 600 blocks first, since a winner's score reads the block 577 below
its height. Sporks and winners are fetched by a Python peer with "getdata"
and checked here with the shared signer; mncache.dat is parsed here."""

import os
import re
import secrets
import struct
import time

import chain_oracle
import message_signing
import signer_key
import tavrin_p2p as p2p
from funded_node import FundedNode, check, parse_args, wait_for_height, wait_until
from testonly_node import TestOnlyNode

BUILDDIR = parse_args().builddir
S_HOST, B_HOST, M_HOST, H_HOST = "127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"
NODE_ARGS = ["-debug=masternode", "-debug=net", "-banscore=100000"]



def refused_starts():
    """Start-ups stopped with their message: a payments key that is not the
    chain's, and a masternode without its wallet."""
    rows = [
        ("a wrong payments key", ["-masternodepaymentskey=" + signer_key.secret_text(12345)],
         "Unable to sign masternode payment winner, wrong key?"),
        ("a masternode without a wallet", ["-masternode", "-masternodeprivkey=" + signer_key.secret_text(12345, True),
                                           "-disablewallet"],
         "A masternode needs its wallet: -masternode cannot be used with -disablewallet."),
    ]
    for name, args, message in rows:
        node = TestOnlyNode(BUILDDIR, "mn_refused", extra_args=args)
        try:
            code, _, _ = node.run(timeout=120)
            check(code == 1, "%s started the node: %s" % (name, code))
            check(message in node.log(), "%s: no %r" % (name, message))
        finally:
            node.cleanup()


def getdata(peer, kind, item_hash, command):
    """The node's answer to a "getdata" of one item."""
    peer.send("getdata", p2p.inv_payload([(kind, item_hash)]))
    return peer.expect(command, timeout=30)


def announced(peer, kind, timeout=60):
    """The hashes of the given kind the node announces until one comes."""
    deadline = time.time() + timeout
    while True:
        # Raises once the deadline has passed.
        msg = peer.receive(max(0.1, deadline - time.time()))
        check(msg is not None, "the node closed the connection")
        if msg[0] == "inv":
            hashes = [h for k, h in p2p.parse_inv(msg[1]) if k == kind]
            if hashes:
                return hashes


def parse_cache(path, magic):
    """The records of an mncache.dat, each its 23 fields after the version
    byte, with the layout checked on the way."""
    with open(path, "rb") as f:
        data = f.read()
    check(p2p.dsha256(data[:-32]) == data[-32:], "the checksum")
    r = chain_oracle.Reader(data[:-32])

    def unpack(fmt):
        return struct.unpack(fmt, r.take(struct.calcsize(fmt)))

    check(r.var_bytes() == b"MasternodeCache", "the magic text")
    check(r.take(4) == magic, "the network magic")
    check(r.take(1) == b"\0", "the list's version")
    records = []
    for _ in range(r.compact()):
        check(r.take(1) == b"\0", "a record's version")
        vin_start = r.pos
        r.take(36)
        r.var_bytes()
        r.take(4)
        vin = p2p.TxIn.decode(r.data[vin_start:r.pos])[0]
        (ip, port), r.pos = p2p.parse_service(r.data, r.pos)
        fields = {"vin": vin, "addr": (ip, port), "pubkey": r.var_bytes(), "pubkey2": r.var_bytes(),
                  "sig": r.var_bytes()}
        (fields["state"], fields["sig_time"], fields["last_ping"], fields["last_seen"], fields["input_age"],
         fields["age_height"], fields["skip_check"], fields["free_tx"], fields["protocol"], fields["last_fwq"]) = \
            unpack("<iqqqii??iq")
        fields["reward_script"] = r.var_bytes()
        (fields["reward_percentage"], fields["vote"], fields["last_vote"], fields["errors"], fields["error_height"],
         fields["last_paid"], fields["reachable"]) = unpack("<iiqiiq?")
        records.append(fields)
    for _ in range(2):
        for _ in range(r.compact()):
            r.take(16 + 8)
    for _ in range(r.compact()):
        r.take(36 + 8)
    r.unpack("<q")
    return records


def main():
    refused_starts()

    s = FundedNode(BUILDDIR, "mn_s", host=S_HOST,
                   extra_args=NODE_ARGS + ["-masternodepaymentskey=" + signer_key.secret_text()])
    b = TestOnlyNode(BUILDDIR, "mn_b", host=B_HOST, extra_args=NODE_ARGS + ["-staking=0"])
    mn_secret = secrets.randbelow(message_signing.N - 1) + 1
    m = TestOnlyNode(BUILDDIR, "mn_m", host=M_HOST, extra_args=NODE_ARGS + ["-staking=0", "-masternode",
                                                                             "-masternodeprivkey=" +
                                                                             signer_key.secret_text(mn_secret, True)])
    m.extra_args.append("-masternodeaddr=%s:%d" % (M_HOST, m.port))
    # The hot node: a masternode with its key only, started by a cold wallet
    # played here whose collateral is in S's wallet.
    h_secret = secrets.randbelow(message_signing.N - 1) + 1
    h = TestOnlyNode(BUILDDIR, "mn_h", host=H_HOST, extra_args=NODE_ARGS + ["-staking=0", "-masternode",
                                                                             "-masternodeprivkey=" +
                                                                             signer_key.secret_text(h_secret, True)])
    h.extra_args += ["-masternodeaddr=%s:%d" % (H_HOST, h.port), "-addnode=%s:%d" % (S_HOST, s.port)]
    t0 = int(time.time())
    clock = p2p.SharedClock([s, b, m, h], t0)
    peers = []
    try:
        b.extra_args += ["-addnode=%s:%d" % (S_HOST, s.port)]
        m.extra_args += ["-addnode=%s:%d" % (S_HOST, s.port), "-addnode=%s:%d" % (B_HOST, b.port)]
        TestOnlyNode.start(s)
        b.start()
        clock.set(t0 + 20)
        s.connect_peer()

        # -- Past 600 blocks (their times run ahead of the clock, which then
        # follows).
        clock.mine(s, 610)
        wait_for_height(b, 610, timeout=120)

        # -- A spork signed on S reaches B by inventory; a peer fetches it
        # and checks it here.
        watcher = p2p.Peer(s.port, magic=p2p.TESTPARAMS_MAGIC, host=S_HOST, source="127.0.0.7", timeout=30.0)
        watcher.handshake(timestamp=clock.now)
        peers.append(watcher)
        check(s.rpc("spork", "SPORK_5_MAX_VALUE", 1000) == "success", "spork on S")
        spork_hash = announced(watcher, p2p.MSG_SPORK)[0]
        spork = p2p.Spork.decode(getdata(watcher, p2p.MSG_SPORK, spork_hash, "spork"))
        check((spork.spork_id, spork.value) == (10004, 1000), "the spork %r" % vars(spork))
        check(spork.hash() == spork_hash, "the spork's hash")
        recovered = message_signing.recover(spork.signature, message_signing.message_hash(spork.signed_text()))
        check(recovered is not None and message_signing.hash160(recovered) ==
              message_signing.hash160(signer_key.PUBKEY), "the spork's signer")
        wait_until(lambda: b.rpc("spork", "show").get("SPORK_5_MAX_VALUE") == 1000, 60, "the spork on B")
        check(b.rpc("spork", "SPORK_5_MAX_VALUE", 5) == "failure", "B has no key")

        # -- The masternode: a collateral of 70,000 coins in M's wallet, five
        # blocks deep at its first start, six at its second.
        m.start()
        wait_for_height(m, 610, timeout=120)
        address = m.rpc("getnewaddress")
        txid = s.rpc("sendtoaddress", address, 70000)
        cold_secret, cold_compressed, cold_txid, cold_n = s.collaterals(1)[0]
        height = s.rpc("getblockcount") + 1
        clock.mine(s, 6)
        wait_for_height(m, height + 5)
        check(m.stop() == 0, "M did not stop")
        m.start()
        m.wait_for_log(r"CActiveMasternode::ManageStatus\(\) - Input must have least 6 confirmations - 5 "
                       r"confirmations\n", timeout=60)
        check(m.stop() == 0, "M did not stop")
        clock.mine(s, 1)
        logged = len(m.log())
        m.start()
        m.wait_for_log(r"CActiveMasternode::ManageStatus\(\) - Is capable master node!\n", timeout=60, start=logged)
        unspent = [(u["txid"], u["vout"]) for u in m.rpc("listunspent")]
        check(not any(t == txid for t, _ in unspent), "the collateral is spendable: %r" % unspent)

        # The hot node finds no collateral of its own; the cold wallet's
        # announcement, sent to H and to S as a wallet's peers get it, makes
        # it take the masternode as its own and ping for it.
        h.start()
        wait_for_height(h, height + 6, timeout=120)
        h.wait_for_log(r"CActiveMasternode::ManageStatus\(\) - Could not find suitable coins!\n", timeout=60)
        cold = p2p.Announcement(p2p.TxIn(cold_txid, cold_n), H_HOST, h.port, clock.now,
                                message_signing.public_key(cold_secret, cold_compressed),
                                message_signing.public_key(h_secret, True)).sign(cold_secret, cold_compressed)
        for node, source in ((h, "127.0.0.12"), (s, "127.0.0.13")):
            wallet = p2p.Peer(node.port, magic=p2p.TESTPARAMS_MAGIC, host=node.host, source=source, timeout=30.0)
            wallet.handshake(timestamp=clock.now)
            peers.append(wallet)
            p2p.announced_until_logged(node, wallet, cold.encode(),
                                       r"CMasternodeMan: Adding new masternode %s:%d - " % (re.escape(H_HOST), h.port))
        h.wait_for_log(r"CActiveMasternode::EnableHotColdMasterNode\(\) - Enabled! You may shut down the cold "
                       r"daemon\.\n")

        # Its pings reach S and B, which ask it for its entry and list it.
        # They list it from its announcement or, when that reached nobody,
        # by asking the sender of its first ping for the entry; then its
        # pings arrive.
        for node in (s, b):
            node.wait_for_log(r"CMasternodeMan: Adding new masternode %s:%d - " % (re.escape(M_HOST), m.port),
                              timeout=150)
            node.wait_for_log(r"connected masternode %s:%d\n" % (re.escape(M_HOST), m.port), timeout=60)
            node.wait_for_log(r"fweep - ping of CTxIn\(COutPoint\(%s, \d+\), scriptSig=\) signed at" % txid[:10],
                              timeout=150)
        # H pings as a running masternode (status 9): S, which found its
        # address reachable, takes its pings.
        s.wait_for_log(r"connected masternode %s:%d\n" % (re.escape(H_HOST), h.port), timeout=60)
        s.wait_for_log(r"fweep - ping of CTxIn\(COutPoint\(%s, %d\), scriptSig=\) signed at" %
                       (cold_txid[::-1].hex()[:10], cold_n), timeout=150)
        check("Shutting down masternode pinging service" not in h.log(), "H stopped pinging")
        lister = p2p.Peer(s.port, magic=p2p.TESTPARAMS_MAGIC, host=S_HOST, source="127.0.0.8", timeout=30.0)
        lister.handshake(timestamp=clock.now)
        peers.append(lister)
        lister.send("fweg", p2p.list_request())
        got = {(e.ip, e.port): e for e in (p2p.Announcement.decode(payload) for command, payload in lister.sync()
                                           if command == "fwee")}
        check(sorted(got) == sorted([(M_HOST, m.port), (H_HOST, h.port)]), "S's list %r" % got)
        entry, hot = got[(M_HOST, m.port)], got[(H_HOST, h.port)]
        check(entry.vin.txid == bytes.fromhex(txid)[::-1], "the collateral %r" % entry.vin)
        check(entry.pubkey2 == message_signing.public_key(mn_secret, True), "the masternode key")
        check((hot.vin.txid, hot.vin.n, hot.pubkey2) == (cold_txid, cold_n, message_signing.public_key(h_secret, True)),
              "the hot node's entry %r" % hot)
        for e in (entry, hot):
            check(message_signing.verify(e.pubkey, e.signature, e.signed_text()), "the entry's signature %r" % e)
        masternodes = [e.vin for e in (entry, hot)]

        def collateral_script(e):
            return bytes([0x76, 0xa9, 20]) + message_signing.hash160(e.pubkey) + bytes([0x88, 0xac])
        payees = {e.vin.encode(): collateral_script(e) for e in (entry, hot)}

        # -- Winners: every block S accepts makes it sign one for tip + 10,
        # naming the masternode unpaid longest outside the recent payees: one
        # of the two, then the other, then (both recent) the older payee
        # again; each paid at its collateral key.
        tip = s.rpc("getblockcount")
        clock.mine(s, 3)
        # Every announcement first (a "getdata" answer is awaited skipping
        # what comes meanwhile), then the winners.
        hashes = []
        deadline = time.time() + 60
        while len(hashes) < 3:
            hashes += [x for x in announced(watcher, p2p.MSG_MASTERNODE_WINNER, max(1, deadline - time.time()))
                       if x not in hashes]
        watcher.send("getdata", p2p.inv_payload([(p2p.MSG_MASTERNODE_WINNER, x) for x in hashes]))
        winners = sorted((p2p.Winner.decode(watcher.expect("mnw", timeout=30)) for _ in hashes),
                         key=lambda w: w.height)
        check(sorted(w.hash() for w in winners) == sorted(hashes), "the winners' hashes")
        check([w.height for w in winners] == [tip + 11, tip + 12, tip + 13], "the winners' heights %r" % winners)
        named = [w.vin for w in winners]
        check(sorted(named[:2], key=masternodes.index) == masternodes and named[2] == named[0],
              "the winners' masternodes %r" % winners)
        for w in winners:
            check(w.payee == payees[w.vin.encode()], "the winner's payee %r" % w)
            check(message_signing.verify(signer_key.PUBKEY, w.signature, w.signed_text()), "a winner's signature")
        # B stores and serves them, and sends the window once per connection.
        wait_for_height(b, tip + 3)
        asker = p2p.Peer(b.port, magic=p2p.TESTPARAMS_MAGIC, host=B_HOST, source="127.0.0.9", timeout=30.0)
        asker.handshake(timestamp=clock.now)
        peers.append(asker)

        def b_window():
            asker_b = p2p.Peer(b.port, magic=p2p.TESTPARAMS_MAGIC, host=B_HOST, source="127.0.0.10", timeout=30.0)
            asker_b.handshake(timestamp=clock.now)
            asker_b.send("mnget")
            found = sorted(p2p.Winner.decode(payload).height for command, payload in asker_b.sync()
                           if command == "mnw")
            asker_b.close()
            return found
        wait_until(lambda: b_window() == [tip + 11, tip + 12, tip + 13], 60, "B's winners")
        asker.send("mnget")
        asker.sync()
        start = len(b.log())
        asker.send("mnget")
        check([c for c, _ in asker.sync() if c == "mnw"] == [], "a second mnget answered")
        b.wait_for_log(r"mnget - peer already asked me for the list\n", start=start)
        stored = p2p.Winner.decode(getdata(asker, p2p.MSG_MASTERNODE_WINNER, winners[0].hash(), "mnw"))
        check((stored.height, stored.vin, stored.payee) == (winners[0].height, winners[0].vin, winners[0].payee),
              "B's stored winner %r" % stored)

        # -- mncache.dat: B writes its list at shutdown and reads it back. B
        # lists M from its announcement, and H too once a ping of H relayed
        # by S has made it ask for the entry.
        for peer in peers:
            peer.close()
        peers = []
        check(b.stop() == 0, "B did not stop")
        records = parse_cache(os.path.join(b.netdir, "mncache.dat"), p2p.TESTPARAMS_MAGIC)
        check(records and all(r["vin"] in masternodes for r in records), "B's cache %r" % records)
        own = [r for r in records if r["vin"] == entry.vin]
        check(len(own) == 1 and own[0]["addr"] == (M_HOST, m.port), "M in B's cache %r" % records)
        check(own[0]["pubkey2"] == entry.pubkey2 and own[0]["protocol"] == 60010, "the record's keys")
        logged = len(b.log())
        b.start()
        # The summary is a line of its own, so another thread's line may come between.
        b.wait_for_log(r"Loaded info from mncache.dat  \d+ms\n(?:.*\n)*?.*  masternodes: %d," % len(records),
                       start=logged)
        lister = p2p.Peer(b.port, magic=p2p.TESTPARAMS_MAGIC, host=B_HOST, source="127.0.0.11", timeout=30.0)
        lister.handshake(timestamp=clock.now)
        peers.append(lister)
        lister.send("fweg", p2p.list_request())
        got = [p2p.Announcement.decode(payload) for command, payload in lister.sync() if command == "fwee"]
        check([e.vin for e in got] == [r["vin"] for r in records], "B's list after the restart %r" % got)

        for peer in peers:
            peer.close()
        peers = []
        for node in (h, m, b, s):
            check(node.stop() == 0, "%s did not stop cleanly" % node.datadir)
    finally:
        for peer in peers:
            peer.close()
        for node in (h, m, b, s):
            node.stop_and_cleanup()
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
