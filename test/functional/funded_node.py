"""A test-only node whose wallet this script pays by solving getwork blocks,
with this script's own record of every block it solved (read back from the
node through a Python peer and parsed here, not taken from RPC replies), the
memory pool as that peer fetches it, and the wallet file read after a stop.

    from funded_node import FundedNode, parse_args
    node = FundedNode(parse_args().builddir, "wallet").start()
    try:
        node.fund(2)                  # two mature coinbases in the wallet
        txid = node.rpc("sendtoaddress", address, 1)
        tx = node.pool_transactions()[txid]   # chain_oracle.Tx, fetched by the peer
        node.solve(1)                 # the payment confirms
        node.stop_rpc()               # "stop", then exit code 0
        records = node.wallet_records()       # [(type, decoded record)] via db5.3_dump
    finally:
        node.stop_and_cleanup()

Staking is off unless asked for, so the chain holds exactly the blocks solved
here. On the test-only parameter set a coinbase matures at depth
COINBASE_MATURITY (tip height - its height + 1).

Tests import it as `import funded_node`; only files named *_test.py are run.
"""

import json
import os
import re

import chain_oracle
import message_signing
import tavrin_p2p as p2p
from tavrind_node import walletdump
from testonly_node import TestOnlyNode, check, names, parse_args, read_ordered, wait_until  # noqa: F401 (re-exported)

COINBASE_MATURITY = 3
COIN = chain_oracle.COIN
# An amount as the node writes it in a reply body.
REAL_RE = re.compile(r"-?\d+\.\d{8}")


class SolvedBlock:
    """A block this script solved, as the peer fetched it: hash, height,
    time, the parsed block, its coinbase, the coinbase's first output value
    (granets) and the address it pays (None if not a key or key hash)."""

    def __init__(self, block, height):
        self.block = block
        self.hash = block.hash
        self.height = height
        self.time = block.time
        self.coinbase = block.vtx[0]
        self.value = self.coinbase.vout[0].value
        self.kind, _, addresses = chain_oracle.classify(self.coinbase.vout[0].script)
        self.address = addresses[0] if addresses else None


class FundedNode(TestOnlyNode):
    """tavrin-testnode -fullnode -testparams in a fresh data directory with a
    Python peer connected (self.peer) once started."""

    def __init__(self, builddir, name="funded", extra_args=(), conf_lines=(), staking=False, **kwargs):
        extra = list(extra_args) if staking else ["-staking=0"] + list(extra_args)
        super().__init__(builddir, name, extra_args=extra, conf_lines=conf_lines, **kwargs)
        self.solved = []
        self.peer = None

    def start(self, extra=(), timeout=60.0, **kwargs):
        """Starts the node, connects the peer, and waits until the node
        hands out work (it refuses while it has no peer or downloads)."""
        super().start(extra, timeout, **kwargs)
        self.connect_peer()
        return self

    def start_on_clock(self, clock, extra=(), timeout=60.0):
        """Starts the node on the mock clock it shares with clock (a
        tavrin_p2p.SharedClock, at its start): a node whose tip changed less
        than 15 s ago and is hours old counts as downloading and hands out no
        work, so once the node has looked with a peer connected the clock
        moves on; then the peer is connected as start() connects it."""
        TestOnlyNode.start(self, extra, timeout)
        t0 = clock.now
        clock.set(t0 + 20)
        first = p2p.Peer(self.port, magic=p2p.TESTPARAMS_MAGIC, host=self.host, timeout=30.0)
        first.handshake(timestamp=clock.now)
        wait_until(lambda: "downloading" in self.call_text("getwork"), 60, "the node to test the download state")
        clock.set(t0 + 40)
        self.connect_peer()
        first.close()
        return self

    def connect_peer(self):
        if self.peer is not None:
            self.peer.close()
        self.peer = p2p.Peer(self.port, magic=p2p.TESTPARAMS_MAGIC, timeout=30.0, host=self.host)
        self.peer.handshake()

        def gives_work():
            error = json.loads(self.call_text("getwork"))["error"]
            return error is None
        wait_until(gives_work, 60, "the node to hand out work")
        return self.peer

    # -- Blocks ----------------------------------------------------------

    def fetch_block(self, hash_hex):
        """The parsed block, fetched by the peer with "getdata"."""
        self.peer.send("getdata", p2p.inv_payload([(p2p.MSG_BLOCK, bytes.fromhex(hash_hex)[::-1])]))
        return chain_oracle.Block(self.peer.expect("block", timeout=30), 0)

    def solve(self, count=1):
        """Solves count getwork blocks; returns their SolvedBlocks (also
        appended to self.solved)."""
        out = []
        for h in self.mine_getwork(count):
            block = self.fetch_block(h)
            if self.solved:
                check(block.prev == self.solved[-1].hash, "block %s does not follow the last solved one" % h)
                height = self.solved[-1].height + 1
            else:
                height = 1  # a fresh data directory: the first block after genesis
            solved = SolvedBlock(block, height)
            self.solved.append(solved)
            out.append(solved)
        return out

    def tip_height(self):
        return self.solved[-1].height if self.solved else 0

    def mature(self):
        """The solved blocks whose coinbases are mature at the tip."""
        tip = self.tip_height()
        return [b for b in self.solved if tip - b.height + 1 >= COINBASE_MATURITY]

    def fund(self, coins=1):
        """Solves blocks until at least `coins` coinbases are mature; returns
        the mature ones."""
        while len(self.mature()) < coins:
            self.solve(1)
        return self.mature()

    def wait_for_own_stake(self, tip, logged, timeout=120):
        """Waits until the node's chain is above tip; fails at once when the
        log from offset logged on shows the node refusing a stake block of its
        own, with the errors it logged."""
        def staked():
            text = self.log()[logged:]
            check(re.search(r"ERROR: CheckStake\(\) : ", text) is None,
                  "the node refused its own stake: %s" % re.findall(r"ERROR: .*", text))
            return self.rpc("getblockcount") > tip
        wait_until(staked, timeout, "the node's stake block at %d" % (tip + 1))

    # -- Memory pool -----------------------------------------------------

    def pool_transactions(self, peer=None):
        """{txid: chain_oracle.Tx} of the node's memory pool, as the peer
        learns it: "mempool", the "inv" answer, "getdata", the "tx"s."""
        peer = peer or self.peer
        peer.send("mempool")
        ids = []
        for command, payload in peer.sync():
            if command == "inv":
                # A payment relayed just before may be announced twice.
                ids += [h for kind, h in p2p.parse_inv(payload) if kind == p2p.MSG_TX and h not in ids]
        if not ids:
            return {}
        peer.send("getdata", p2p.inv_payload([(p2p.MSG_TX, h) for h in ids]))
        txs = {}
        while len(txs) < len(ids):
            tx = chain_oracle.Tx(chain_oracle.Reader(peer.expect("tx", timeout=30)))
            txs[tx.txid] = tx
        return txs

    # -- Masternode collaterals -------------------------------------------

    def collaterals(self, count):
        """count outputs of 70,000 coins of one transaction from the wallet,
        each to a fresh address of the wallet: (secret, compressed, txid as
        stored, output index) of each, the secret from dumpprivkey."""
        keys = []
        for _ in range(count):
            address = self.rpc("getnewaddress")
            version, payload = chain_oracle.base58check_decode(self.rpc("dumpprivkey", address))
            check(version == 239, "a test-network secret: %d" % version)
            keys.append((address, int.from_bytes(payload[:32], "big"), len(payload) == 33 and payload[32] == 1))
        txid = self.rpc("sendmany", "", {address: 70000 for address, _, _ in keys})
        tx = self.pool_transactions()[txid]
        out = []
        for address, secret, compressed in keys:
            script = bytes([0x76, 0xa9, 20]) + message_signing.hash160(message_signing.public_key(secret, compressed)) + \
                bytes([0x88, 0xac])
            n = [i for i, o in enumerate(tx.vout) if o.value == p2p.COLLATERAL and o.script == script]
            check(len(n) == 1, "the collateral of %s in %s" % (address, txid))
            out.append((secret, compressed, bytes.fromhex(txid)[::-1], n[0]))
        return out

    # -- Stopping and the wallet file -------------------------------------

    def stop_rpc(self, timeout=60):
        """"stop" over RPC; checks the reply and an exit code of 0."""
        check(self.rpc("stop") == "Tavrin server stopping", "stop's reply")
        code = self.process.wait(timeout=timeout)
        check(code == 0, "the node exited with %s: %s" % (code, self.stderr()[-2000:]))
        if self.peer is not None:
            self.peer.close()
            self.peer = None

    def wallet_path(self):
        return os.path.join(self.netdir, "wallet.dat")

    def wallet_records(self):
        """[(record type, walletdump.Record)] of the stopped node's
        wallet.dat, read with db5.3_dump."""
        out = []
        for key, value in walletdump.read_records(self.wallet_path()):
            rec = walletdump.decode(key, value)
            out.append((rec.type, rec))
        return out


def reals(body):
    """The amount texts of a reply body, in order."""
    return REAL_RE.findall(body)


def wait_for_height(node, height, timeout=60):
    """Until the node's chain reaches the height (another node syncing)."""
    wait_until(lambda: node.rpc("getblockcount") >= height, timeout, "height %d" % height)
