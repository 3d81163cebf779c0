#!/usr/bin/env python3
"""This node as a masternode, on test-only nodes sharing one mock clock: the
mining node W (127.0.0.2), whose wallet pays every collateral; the hot node
H (127.0.0.4, -masternode with its key alone); the masternode M (127.0.0.3,
its collateral in its own wallet). Cold wallets are played here.

H, started for its owner's collateral, is not taken over by a stranger who
announces a collateral of their own with H's key, which every announcement
shows: it keeps pinging for its owner's. M, whose entry every list dropped
after a pause longer than the list keeps a silent masternode (a suspended
machine: the clock jumps 4,300 s), comes back without a restart: once
through "masternode start", once by itself at its next step."""

import re
import secrets
import time

import message_signing
import signer_key
import tavrin_p2p as p2p
from funded_node import FundedNode, check, parse_args, wait_for_height, wait_until
from instant_locks_test import peer_of
from masternode_mixing_test import start_miner
from testonly_node import TestOnlyNode

BUILDDIR = parse_args().builddir
W_HOST, M_HOST, H_HOST = "127.0.0.2", "127.0.0.3", "127.0.0.4"
OWNER, STRANGER, OBSERVER = "127.0.0.12", "127.0.0.13", "127.0.0.14"
NODE_ARGS = ["-debug=masternode", "-debug=net", "-staking=0"]
# Longer than the 4,200 s after which a list removes a masternode it has not
# heard from.
PAUSE = 4300
# The masternode's steps (activation, pings) come once a minute of the
# maintenance thread's ticks, the list's clean-up once a minute too.
STEP_TIMEOUT = 150


def masternode_node(name, host, secret):
    node = TestOnlyNode(BUILDDIR, name, host=host,
                        extra_args=NODE_ARGS + ["-masternode", "-masternodeprivkey=" +
                                                signer_key.secret_text(secret, True)])
    node.extra_args.append("-masternodeaddr=%s:%d" % (host, node.port))
    return node


def vin_text(vin):
    """The start of an input's text in the log, as a regular expression."""
    return re.escape("CTxIn(COutPoint(%s, %d)" % (vin.txid[::-1].hex()[:10], vin.n))


def status(node):
    return node.rpc("masternode", "status")


def announced_by(peer, vin, since, timeout=STEP_TIMEOUT):
    """The first "fwee" of the input signed at `since` or later that the peer
    receives."""
    deadline = time.time() + timeout
    while True:
        msg = peer.receive(max(0.1, deadline - time.time()))
        check(msg is not None, "the node closed the connection")
        if msg[0] == "fwee":
            mnb = p2p.Announcement.decode(msg[1])
            if mnb.vin == vin and mnb.sig_time >= since:
                return mnb


def test_stranger(w, h, clock, owner_coin, stranger_coin, h_secret):
    """H takes its owner's announcement; a stranger's for another collateral
    with H's key leaves it running for the owner's."""
    h.start()
    wait_for_height(h, w.rpc("getblockcount"), timeout=120)
    h.wait_for_log(r"CActiveMasternode::ManageStatus\(\) - Could not find suitable coins!\n", timeout=60)
    h_pubkey = message_signing.public_key(h_secret, True)
    vins = {}
    peers = []
    try:
        for who, source, (secret, compressed, txid, n) in (("owner", OWNER, owner_coin),
                                                           ("stranger", STRANGER, stranger_coin)):
            vins[who] = p2p.TxIn(txid, n)
            mnb = p2p.Announcement(vins[who], H_HOST, h.port, clock.now, message_signing.public_key(secret, compressed),
                                   h_pubkey).sign(secret, compressed)
            peer = peer_of(h, source, clock)
            peers.append(peer)
            logged = len(h.log())
            p2p.announced_until_logged(h, peer, mnb.encode(),
                                       r"CMasternodeMan: Adding new masternode %s:%d - " % (re.escape(H_HOST), h.port))
            if who == "owner":
                h.wait_for_log(r"CActiveMasternode::EnableHotColdMasterNode\(\) - Enabled!", start=logged)
        # The announcement was handled whole before the peer's pong.
        got = status(h)
        check((got["status"], got["vin"]) == (9, "CTxIn(COutPoint(%s, %d), scriptSig=)" %
                                              (vins["owner"].txid[::-1].hex()[:10], vins["owner"].n)),
              "H's status after the stranger's announcement: %r" % got)
        check(re.search(r"CActiveMasternode::EnableHotColdMasterNode\(\) - Running for %s, scriptSig=\); %s, "
                        r"scriptSig=\) announced with this node's key is not taken\n" %
                        (vin_text(vins["owner"]), vin_text(vins["stranger"])), h.log()[logged:]),
              "no line for the stranger's announcement")

        # Its next ping is for the owner's collateral, never the stranger's.
        h.wait_for_log(r"CActiveMasternode::Fweep\(\) - RelayMasternodeEntryPing vin = %s" % vin_text(vins["owner"]),
                       timeout=STEP_TIMEOUT, start=logged)
        check(not re.search(r"RelayMasternodeEntryPing vin = %s" % vin_text(vins["stranger"]), h.log()),
              "H pinged for the stranger's collateral")
        check(status(h)["vin"] == got["vin"], "H's collateral changed")
    finally:
        for peer in peers:
            peer.close()
    check(h.stop() == 0, "H did not stop cleanly")


def lapse(w, m, clock, vin):
    """Moves the clock past the time a silent masternode is listed and mines
    a block there, so the nodes count as synced again; until M's own list has
    dropped its entry and its ping fails (a ping that came before the list's
    clean-up refreshed the entry instead: the clock moves on once more).
    Returns the log offset from which the failure is logged."""
    for _ in range(3):
        start = len(m.log())
        clock.set(clock.now + PAUSE)
        clock.mine(w, 1)
        found = m.wait_for_log(r"CActiveMasternode::ManageStatus\(\) - Error on Ping: Fogweave Masternode List "
                               r"doesn't include our masternode|RelayMasternodeEntryPing vin = %s" % vin_text(vin),
                               timeout=STEP_TIMEOUT, start=start)
        if found.group(0).startswith("CActiveMasternode"):
            return start
    raise AssertionError("M's entry never lapsed")


def test_lapse(w, m, clock, vin, key):
    """M's entry lapses twice; it comes back through "masternode start" the
    first time and by itself the second."""
    logged = len(m.log())
    m.start()
    m.wait_for_log(r"CActiveMasternode::ManageStatus\(\) - Is capable master node!\n", timeout=60, start=logged)
    wait_until(lambda: w.rpc("masternodelist", "status").get(key) == "ENABLED", 120, "W to list M")

    start = lapse(w, m, clock, vin)
    got = status(m)
    check(got["status"] == 2 and got["notCapableReason"].startswith("Fogweave Masternode List doesn't include"),
          "M's status after the lapse: %r" % got)
    observer = peer_of(m, OBSERVER, clock)
    try:
        since = clock.now
        reply = m.rpc("masternode", "start")
        check(reply == "successfully started masternode", "masternode start after the lapse: %r" % reply)
        check(status(m)["status"] == 1, "M's status after the start")
        mnb = announced_by(observer, vin, since)
        check(message_signing.verify(mnb.pubkey, mnb.signature, mnb.signed_text()), "the new announcement's signature")
        check(vin.txid[::-1].hex() not in [u["txid"] for u in m.rpc("listunspent")], "the collateral was unlocked")
        wait_until(lambda: w.rpc("masternodelist", "status").get(key) == "ENABLED", 120, "W to list M again")
    finally:
        observer.close()

    start = lapse(w, m, clock, vin)
    observer = peer_of(m, OBSERVER, clock)
    try:
        since = clock.now
        m.wait_for_log(r"CActiveMasternode::ManageStatus\(\) - Is capable master node!\n", timeout=STEP_TIMEOUT,
                       start=start)
        announced_by(observer, vin, since)
        check(status(m)["status"] == 1, "M's status after its own step")
        wait_until(lambda: w.rpc("masternodelist", "status").get(key) == "ENABLED", 120, "W to list M again")
    finally:
        observer.close()


def main():
    w = FundedNode(BUILDDIR, "mnl_w", host=W_HOST, extra_args=NODE_ARGS)
    h_secret = secrets.randbelow(message_signing.N - 1) + 1
    h = masternode_node("mnl_h", H_HOST, h_secret)
    m = masternode_node("mnl_m", M_HOST, secrets.randbelow(message_signing.N - 1) + 1)
    for node in (h, m):
        node.extra_args.append("-addnode=%s:%d" % (W_HOST, w.port))
    t0 = int(time.time())
    clock = p2p.SharedClock([w, h, m], t0)
    try:
        start_miner(w, clock, t0, 3 * 70000 + 1)

        # -- The collaterals: two of W's for H's owner and the stranger, one
        # in M's wallet; six blocks deep when M starts again.
        m.start()
        wait_for_height(m, w.rpc("getblockcount"), timeout=120)
        m_address = m.rpc("getnewaddress")
        owner_coin, stranger_coin = w.collaterals(2)
        txid = w.rpc("sendtoaddress", m_address, 70000)
        index = [o["n"] for o in w.rpc("getrawtransaction", txid, 1)["vout"]
                 if m_address in o["scriptPubKey"].get("addresses", [])][0]
        clock.mine(w, 7)
        wait_for_height(m, w.rpc("getblockcount"), timeout=120)
        check(m.stop() == 0, "M did not stop cleanly")

        test_stranger(w, h, clock, owner_coin, stranger_coin, h_secret)
        test_lapse(w, m, clock, p2p.TxIn(bytes.fromhex(txid)[::-1], index), "%s-%d" % (txid, index))

        for node in (m, w):
            check(node.stop() == 0, "%s did not stop cleanly" % node.datadir)
    finally:
        for node in (m, h, w):
            node.stop_and_cleanup()
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
