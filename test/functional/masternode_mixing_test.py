#!/usr/bin/env python3
"""A mixing session run by the masternode M (127.0.0.4, a test-only node with
its collateral in its own wallet) for three Python clients on their own
addresses (127.0.0.21 to .23), each backed by a wallet node of its own
(127.0.0.11 to .13) that holds its coins, paid by the mining node W
(127.0.0.2): each client's collateral and its signature of the final
transaction are made by its wallet (createrawtransaction,
signrawtransaction with "ALL|ANYONECANPAY"), which can sign its own inputs
only; the messages are built and parsed here. On the way, the refusals a stranger (127.0.0.30) and an old
peer get, a coin already joined offered again, and signatures that must not count. A watcher fetches the
finished transaction as "fwtx" and checks M's signature here."""

import ctypes
import ctypes.util
import re
import struct
import secrets
import time

import chain_oracle
import message_signing
import signer_key
import tavrin_p2p as p2p
from funded_node import FundedNode, check, parse_args, wait_for_height, wait_until
from masternode_payments_test import announced, getdata
from testonly_node import TestOnlyNode

BUILDDIR = parse_args().builddir
W_HOST, M_HOST = "127.0.0.2", "127.0.0.4"
CLIENT_HOSTS = ["127.0.0.21", "127.0.0.22", "127.0.0.23"]
WALLET_HOSTS = ["127.0.0.11", "127.0.0.12", "127.0.0.13"]
STRANGER_HOST, OLD_HOST, WATCHER_HOST, ANNOUNCER_HOST = "127.0.0.30", "127.0.0.31", "127.0.0.32", "127.0.0.33"
NODE_ARGS = ["-debug=fogweave", "-debug=masternode", "-banscore=100000"]
COIN = chain_oracle.COIN
MSG_MIXING_TX = 9
# Two of the denominations (1.00001 and 0.100001 coins, bits 3 and 4) and
# each client's coin: both plus a fee of 0.001 coins.
DENOMS = [100001000, 10000100]
SESSION_DENOM = (1 << 3) | (1 << 4)
CLIENT_COIN = sum(DENOMS) + 100000


def key_hash_script(address):
    version, payload = chain_oracle.base58check_decode(address)
    check(len(payload) == 20, "a key address: %s" % address)
    return bytes([0x76, 0xa9, 20]) + payload + bytes([0x88, 0xac])


def parse_tx(data):
    """(inputs as p2p.TxIn, outputs as (value, script)) of a transaction."""
    pos = 8
    count, pos = p2p.read_compact_size(data, pos)
    vin = []
    for _ in range(count):
        txin, pos = p2p.TxIn.decode(data, pos)
        vin.append(txin)
    count, pos = p2p.read_compact_size(data, pos)
    vout = []
    for _ in range(count):
        value = struct.unpack_from("<q", data, pos)[0]
        script, pos = p2p.read_var_bytes(data, pos + 8)
        vout.append((value, script))
    return vin, vout


def output_index(w, txid, address):
    """The index of the one output of txid that pays address."""
    tx = w.rpc("getrawtransaction", txid, 1)
    n = [o["n"] for o in tx["vout"] if address in o["scriptPubKey"].get("addresses", [])]
    check(len(n) == 1, "the output to %s" % address)
    return n[0]


def list_masternode(node, m, n, m_address, collateral_txid, mn_secret, clock, source=ANNOUNCER_HOST):
    """Hands M's announcement (its collateral, output n of collateral_txid
    paid to m_address in M's wallet, signed with that key) to node from a
    Python peer at source, until node lists M; the peer. M announced itself
    at start-up, before it had peers, and its pings make a node ask for its
    entry only a minute apart. node may have listed M from a ping meanwhile;
    a new announcement is dropped while another thread holds cs_main."""
    _, payload = chain_oracle.base58check_decode(m.rpc("dumpprivkey", m_address))
    secret, compressed = int.from_bytes(payload[:32], "big"), len(payload) == 33
    announcement = p2p.Announcement(
        p2p.TxIn(bytes.fromhex(collateral_txid)[::-1], n), m.host, m.port, clock.now,
        message_signing.public_key(secret, compressed), message_signing.public_key(mn_secret, True)).sign(
            secret, compressed)
    announcer = p2p.Peer(node.port, magic=p2p.TESTPARAMS_MAGIC, host=node.host, source=source, timeout=30.0)
    announcer.handshake(timestamp=clock.now)
    listed = r"CMasternodeMan: Adding new masternode %s:%d - " % (re.escape(m.host), m.port)
    for _ in range(5):
        if re.search(listed, node.log()):
            break
        p2p.sent_and_logged(node, announcer, "fwee", announcement.encode())
    check(re.search(listed, node.log()), "%s lists M" % node.host)
    return announcer


def vector(items):
    return p2p.compact_size(len(items)) + b"".join(items)


def txout(value, script):
    return struct.pack("<q", value) + p2p.var_bytes(script)


def status(payload):
    """(session id, state, entries, accepted, text) of an "fwsu"."""
    session, state, entries, accepted = struct.unpack_from("<iiii", payload, 0)
    text, _ = p2p.read_var_bytes(payload, 16)
    return session, state, entries, accepted, text.decode()


def reply(peer, timeout=60):
    """The next "fwsu" answering this peer (accepted 0 or 1)."""
    deadline = time.time() + timeout
    while True:
        got = status(peer.expect("fwsu", timeout=max(0.1, deadline - time.time())))
        if got[3] != -1:
            return got


def join_payload(collateral_hex, denom=SESSION_DENOM):
    return struct.pack("<i", denom) + bytes.fromhex(collateral_hex)


class Client:
    """A mixing client: a Python peer of M from its own address, its coins
    in the wallet node w."""

    def __init__(self, w, host):
        self.w = w
        self.host = host
        self.address = w.rpc("getnewaddress")
        self.collateral_address = w.rpc("getnewaddress")
        self.fund = None
        self.peer = None

    def payments(self):
        """What the funding transaction pays this client: its collateral's
        coin and the coin it mixes."""
        return {self.collateral_address: 2000, self.address: CLIENT_COIN / COIN}

    def outpoint(self, address):
        return self.fund, output_index(self.w, self.fund, address)

    def make_collateral(self, fee=1000 * COIN):
        txid, n = self.outpoint(self.collateral_address)
        raw = self.w.rpc("createrawtransaction", [{"txid": txid, "vout": n}],
                         {self.collateral_address: (2000 * COIN - fee) / COIN})
        signed = self.w.rpc("signrawtransaction", raw, None, None, "ALL|ANYONECANPAY")
        check(signed["complete"], "the collateral signed")
        return signed["hex"]

    def connect(self, port, clock):
        self.peer = p2p.Peer(port, magic=p2p.TESTPARAMS_MAGIC, host=M_HOST, source=self.host, timeout=30.0)
        self.peer.handshake(timestamp=clock.now)

    def entry_payload(self, collateral_hex):
        txid, n = self.outpoint(self.address)
        self.input = p2p.TxIn(bytes.fromhex(txid)[::-1], n)
        script = key_hash_script(self.address)
        return (vector([self.input.encode()]) + struct.pack("<q", CLIENT_COIN) + bytes.fromhex(collateral_hex) +
                vector([txout(d, script) for d in DENOMS]))

    def own_signed(self, final_raw):
        """This client's inputs of the final transaction, signed by its
        wallet."""
        signed = self.w.rpc("signrawtransaction", final_raw.hex(), None, None, "ALL|ANYONECANPAY")
        vin, _ = parse_tx(bytes.fromhex(signed["hex"]))
        return [i for i in vin if (i.txid, i.n) == (self.input.txid, self.input.n)]


def masternode_node(builddir, name, w, mn_secret):
    """The masternode M on the test-only set, a peer of W, its generator
    seeded."""
    m = TestOnlyNode(builddir, name, host=M_HOST,
                     extra_args=NODE_ARGS + ["-staking=0", "-masternode", "-fogweaveseed=7",
                                             "-masternodeprivkey=" + signer_key.secret_text(mn_secret, True)])
    m.extra_args += ["-masternodeaddr=%s:%d" % (M_HOST, m.port), "-addnode=%s:%d" % (W_HOST, w.port)]
    return m


def start_miner(w, clock, t0, balance):
    """Starts W and mines until its balance reaches balance coins."""
    TestOnlyNode.start(w)
    clock.set(t0 + 20)
    # The download test's first call (getwork asks once a peer is there)
    # starts its 14 s window; the clock then moves past it.
    first = p2p.Peer(w.port, magic=p2p.TESTPARAMS_MAGIC, host=W_HOST, timeout=30.0)
    first.handshake(timestamp=clock.now)
    wait_until(lambda: "downloading" in w.call_text("getwork"), 60, "W to test the download state")
    clock.set(t0 + 40)
    w.connect_peer()
    first.close()
    while w.rpc("getbalance") < balance:
        clock.mine(w, 20)


CAPABLE = r"CActiveMasternode::ManageStatus\(\) - Is capable master node!\n"


def start_capable(m, w, timeout=240):
    """Starts M and waits until it is a capable masternode (its status checks
    come a minute apart) at W's tip and connected to W."""
    logged = len(m.log())
    m.start()
    m.wait_for_log(CAPABLE, timeout=timeout, start=logged)
    wait_for_height(m, w.rpc("getblockcount"))
    wait_until(lambda: any(p["addr"].split(":")[0] == w.host for p in m.rpc("getpeerinfo")), 60,
               "M connected to W")


def confirm_collateral_while_down(w, m, wallets, clock):
    """Mines M's collateral six blocks deep with M down, then starts M, so M
    announces itself only once it is up for good: a node probes a masternode
    once, when it first lists it, and one that listed M from M's own
    announcement and probed it while it stopped would never count it
    reachable."""
    check(m.stop() == 0, "M did not stop")
    clock.mine(w, 7)
    for node in wallets:
        wait_for_height(node, w.rpc("getblockcount"))
    start_capable(m, w)


def joining_seeds(first, count):
    """count values for -fogweaveseed, from first on, for wallets that mix by
    themselves. A wallet's pool takes its seed again at every reset, so each
    attempt draws the same first number, and that draw decides whether the
    wallet joins a session a masternode announced (above 33 of 100) or only
    ever asks for one of its own, which another wallet's session refuses
    unless their denominations happen to match. These seeds join: whichever
    wallet opens a session, the others take it at their next step. The draw
    is the C library's, which the nodes share with this process."""
    libc = ctypes.CDLL(ctypes.util.find_library("c"))
    seeds = []
    seed = first
    while len(seeds) < count:
        libc.srand(seed)
        if libc.rand() % 100 > 33:
            seeds.append(seed)
        seed += 1
    return seeds


# Logged at every 15th tick of a node's mixing thread, the tick at which an
# idle pool takes its automatic step.
STEP = "ThreadCheckFogWeavePool -- automatic step\n"
# At most this many 5 s moves of the mock clock between two steps of a node:
# on an idle machine a step comes every 15 s, as the clock's moves do.
MOVES_PER_STEP = 3


def mine_while_waiting(w, nodes, clock, done, what, timeout=480):
    """Until done(): a block whenever a transaction waits in W's pool, else
    the clock moved on 5 s when nothing came within 5 s. The sessions' time-outs
    follow the mock clock and the nodes' steps their own ticks, which a busy
    machine stretches: a move waits until each running node has taken a step
    within the last MOVES_PER_STEP moves, so a session gives the steps the
    room it gives them on an idle machine. A session that ended in an error
    resets only once the clock moves."""
    deadline = time.time() + timeout
    steps = {node: node.log().count(STEP) for node in nodes}
    moves = {node: 0 for node in nodes}

    def stepped():
        for node in nodes:
            if getattr(node, "process", None) is None or node.process.poll() is not None:
                moves[node] = 0
                continue
            count = node.log().count(STEP)
            if count > steps[node]:
                steps[node], moves[node] = count, 0
        return all(n < MOVES_PER_STEP for n in moves.values())

    while not done():
        check(time.time() < deadline, "%s within the time: %s" % (what, [n.log()[-3000:] for n in nodes]))
        if w.rpc("getrawmempool"):
            height = w.rpc("getblockcount") + 1
            clock.mine(w, 1)
            for node in nodes:
                wait_for_height(node, height)
            continue
        try:
            wait_until(lambda: done() or w.rpc("getrawmempool"), 5, "a step")
            continue
        except AssertionError:
            pass
        wait_until(stepped, 120, "the nodes' automatic steps", interval=0.5)
        clock.set(clock.now + 5)
        for node in nodes:
            moves[node] += 1


def main():
    w = FundedNode(BUILDDIR, "mix_w", host=W_HOST, extra_args=NODE_ARGS)
    mn_secret = secrets.randbelow(message_signing.N - 1) + 1
    m = masternode_node(BUILDDIR, "mix_m", w, mn_secret)
    wallets = [TestOnlyNode(BUILDDIR, "mix_wallet%d" % i, host=host,
                            extra_args=NODE_ARGS + ["-staking=0", "-addnode=%s:%d" % (W_HOST, w.port)])
               for i, host in enumerate(WALLET_HOSTS)]
    t0 = int(time.time())
    clock = p2p.SharedClock([w, m] + wallets, t0)
    peers = []
    try:
        start_miner(w, clock, t0, 150000)

        # -- M: its collateral six blocks deep when it starts again.
        m.start()
        for node in wallets:
            node.start()
        for node in [m] + wallets:
            wait_for_height(node, w.rpc("getblockcount"), timeout=120)
        clients = [Client(wallet, host) for wallet, host in zip(wallets, CLIENT_HOSTS)]
        stranger = Client(w, STRANGER_HOST)
        m_address = m.rpc("getnewaddress")
        payments = {m_address: 70000}
        for c in clients + [stranger]:
            payments.update(c.payments())
        fund = w.rpc("sendmany", "", payments)
        for c in clients + [stranger]:
            c.fund = fund
        collateral_txid = fund
        clock.mine(w, 7)
        for node in [m] + wallets:
            wait_for_height(node, w.rpc("getblockcount"))
        check(m.stop() == 0, "M did not stop")
        logged = len(m.log())
        m.start()
        m.wait_for_log(r"CActiveMasternode::ManageStatus\(\) - Is capable master node!\n", timeout=60, start=logged)
        check(collateral_txid not in [u["txid"] for u in m.rpc("listunspent")], "the collateral is spendable")

        # -- W must list M before the session: it takes M's open-session
        # announcement (which lets one signed transaction of M's pass without
        # fee) and a signed transaction only from a listed masternode.
        wait_until(lambda: any(p["addr"].split(":")[0] == W_HOST for p in m.rpc("getpeerinfo")), 60,
                   "M connected to W")
        peers.append(list_masternode(w, m, output_index(w, collateral_txid, m_address), m_address, collateral_txid,
                                     mn_secret, clock))

        collaterals = [c.make_collateral() for c in clients]
        watcher = p2p.Peer(m.port, magic=p2p.TESTPARAMS_MAGIC, host=M_HOST, source=WATCHER_HOST, timeout=30.0)
        watcher.handshake(timestamp=clock.now)
        peers.append(watcher)
        for c in clients + [stranger]:
            c.connect(m.port, clock)
            peers.append(c.peer)

        # -- A peer below protocol 60010 never reaches the pool: the node
        # closes its connection at its version. A collateral a granet short
        # of its fee opens no session.
        old = p2p.Peer(m.port, magic=p2p.TESTPARAMS_MAGIC, host=M_HOST, source=OLD_HOST, timeout=30.0)
        peers.append(old)
        old.send("version", p2p.version_payload(version=60009, timestamp=clock.now))
        check(old.closed_by_node(timeout=30), "the old peer kept")
        stranger.peer.send("fwa", join_payload(stranger.make_collateral(fee=1000 * COIN - 1)))
        check(reply(stranger.peer)[3:] == (0, "Collateral not valid."), "the short collateral")

        # -- Three joins; the third fills the session, which M announces as
        # ready; a fourth finds it full. Between the first and the second, the
        # first client's coin is offered again from other connections, as its
        # collateral and as another transaction spending it: one coin holds
        # one place.
        logged_w = len(w.log())
        respent = clients[0].make_collateral(fee=1001 * COIN)
        for i, (c, collateral) in enumerate(zip(clients, collaterals)):
            c.peer.send("fwa", join_payload(collateral))
            got = reply(c.peer)
            check(got[3:] == (1, ""), "the join of %s: %r" % (c.host, got))
            if i == 0:
                for peer in (clients[1].peer, stranger.peer):
                    for again in (collaterals[0], respent):
                        peer.send("fwa", join_payload(again))
                        got = reply(peer)
                        check(got[3:] == (0, "Already have that input."), "the first coin again: %r" % (got,))
        w.wait_for_log(r"fwq - new Fogweave queue object - %s:%d\n" % (re.escape(M_HOST), m.port), timeout=60,
                       start=logged_w)
        deadline = time.time() + 60
        while True:
            payload = clients[0].peer.expect("fwq", timeout=max(0.1, deadline - time.time()))
            if payload[-67] == 1:  # fReady, then the 65-byte signature's length and bytes
                break
        stranger.peer.send("fwa", join_payload(stranger.make_collateral()))
        check(reply(stranger.peer)[3:] == (0, "Masternode queue is full."), "the fourth join")

        # -- Entries: the stranger's is refused and the session keeps its
        # users; the clients' make the final transaction.
        stranger.peer.send("fwi", stranger.entry_payload(collaterals[0]))
        check(reply(stranger.peer)[3:] == (0, "Not compatible with existing transactions."), "the stranger's entry")
        for c, collateral in zip(clients, collaterals):
            c.peer.send("fwi", c.entry_payload(collateral))
            check(reply(c.peer)[3:] == (1, ""), "the entry of %s" % c.host)
        finals = []
        for c in clients:
            payload = c.peer.expect("fwf", timeout=60)
            finals.append(payload[4:])
        check(finals[0] == finals[1] == finals[2], "one final transaction")
        vin, vout = parse_tx(finals[0])
        check(sorted((i.txid, i.n) for i in vin) == sorted((c.input.txid, c.input.n) for c in clients),
              "the final inputs %r" % vin)
        check(sorted(v for v, _ in vout) == sorted(DENOMS * 3), "the final outputs %r" % vout)

        # -- Signatures that must not count: the stranger's (no entry), and
        # garbage from a client. The session still completes.
        stranger.peer.send("fws", vector([i.encode() for i in clients[0].own_signed(finals[0])]))
        bad = clients[1].own_signed(finals[0])[0]
        bad.script = bytes([72]) + bytes(72) + bytes([33]) + bytes(33)
        clients[1].peer.send("fws", vector([bad.encode()]))
        for c in clients:
            c.peer.send("fws", vector([i.encode() for i in c.own_signed(finals[0])]))
        for c in clients:
            payload = c.peer.expect("fwc", timeout=60)
            session, error = struct.unpack_from("<i?", payload, 0)
            text, _ = p2p.read_var_bytes(payload, 5)
            check((error, text) == (False, b"Transaction created successfully."), "the completion %r" % payload)

        # -- The watcher fetches the announced transaction, signed by M's key
        # over its hash and time; asked again, the same bytes.
        mixed_hash = announced(watcher, MSG_MIXING_TX)[0]
        fwtx = getdata(watcher, MSG_MIXING_TX, mixed_hash, "fwtx")
        r = chain_oracle.Reader(fwtx)
        tx = chain_oracle.Tx(r)
        check(p2p.dsha256(tx.raw) == mixed_hash, "the announced hash")
        mn_vin, pos = p2p.TxIn.decode(fwtx, r.pos)
        signature, pos = p2p.read_var_bytes(fwtx, pos)
        sig_time = struct.unpack_from("<q", fwtx, pos)[0]
        check(mn_vin.txid == bytes.fromhex(collateral_txid)[::-1], "M's collateral input %r" % mn_vin)
        check(message_signing.verify(message_signing.public_key(mn_secret, True), signature,
                                     tx.txid + str(sig_time)), "M's signature")
        check(getdata(watcher, MSG_MIXING_TX, mixed_hash, "fwtx") == fwtx, "the second answer")
        for node in [w] + wallets:
            wait_until(lambda: tx.txid in node.rpc("getrawmempool"), 60, "the mixed transaction in a wallet's pool")

        # No mixing message raised a score.
        check("Misbehaving" not in m.log(), "a score was raised")
        for peer in peers:
            peer.close()
        peers = []
        for node in [m] + wallets + [w]:
            check(node.stop() == 0, "%s did not stop cleanly" % node.datadir)
    finally:
        for peer in peers:
            peer.close()
        for node in [m] + wallets + [w]:
            node.stop_and_cleanup()
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
