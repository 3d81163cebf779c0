"""An independent reader of block files (blk0001.dat, or a -loadblock file of
the same records) and what the node's chain commands must answer for its
blocks, computed here from the bytes alone with struct and hashlib: hashes,
sizes, transaction ids, amounts in coins, Base58Check addresses of output
scripts, the difficulty and the trust of a compact target.

Tests import it as `import chain_oracle`; only files named *_test.py are run.
"""

import hashlib
import struct

import tavrin_p2p as p2p

COIN = 100000000
# Version bytes of the test network's addresses.
TESTNET_PUBKEY_ADDRESS = 9
TESTNET_SCRIPT_ADDRESS = 196

OP_0, OP_1, OP_16 = 0x00, 0x51, 0x60
OP_PUSHDATA1, OP_PUSHDATA2, OP_PUSHDATA4 = 0x4c, 0x4d, 0x4e
OP_RETURN, OP_DUP, OP_EQUAL, OP_EQUALVERIFY = 0x6a, 0x76, 0x87, 0x88
OP_HASH160, OP_CHECKSIG, OP_CHECKMULTISIG = 0xa9, 0xac, 0xae


# ---------------------------------------------------------------------------
# Records
# ---------------------------------------------------------------------------

class Reader:
    def __init__(self, data, pos=0):
        self.data, self.pos = data, pos

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("record ends early")
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def unpack(self, fmt):
        return struct.unpack(fmt, self.take(struct.calcsize(fmt)))[0]

    def compact(self):
        n, self.pos = p2p.read_compact_size(self.data, self.pos)
        return n

    def var_bytes(self):
        return self.take(self.compact())


class TxIn:
    def __init__(self, r):
        self.prev_hash = r.take(32)
        self.prev_n = r.unpack("<I")
        self.script_sig = r.var_bytes()
        self.sequence = r.unpack("<I")

    def prevout_null(self):
        return self.prev_hash == bytes(32) and self.prev_n == 0xFFFFFFFF


class TxOut:
    def __init__(self, r):
        self.value = r.unpack("<q")
        self.script = r.var_bytes()


class Tx:
    def __init__(self, r):
        start = r.pos
        self.version = r.unpack("<i")
        self.time = r.unpack("<I")
        self.vin = [TxIn(r) for _ in range(r.compact())]
        self.vout = [TxOut(r) for _ in range(r.compact())]
        self.locktime = r.unpack("<I")
        self.raw = r.data[start:r.pos]
        self.txid = p2p.hash_hex(p2p.dsha256(self.raw))

    def is_coinbase(self):
        return len(self.vin) == 1 and self.vin[0].prevout_null() and len(self.vout) >= 1

    def is_coinstake(self):
        return (len(self.vin) > 0 and not self.vin[0].prevout_null() and len(self.vout) >= 2 and
                self.vout[0].value == 0 and self.vout[0].script == b"")


class Block:
    def __init__(self, record, offset):
        """record: the block's bytes (as the record's size field counts
        them); offset: where they start in the file."""
        self.offset = offset
        self.size = len(record)
        r = Reader(record)
        self.header = r.take(80)
        self.version, = struct.unpack_from("<i", self.header, 0)
        self.prev = p2p.hash_hex(self.header[4:36])
        self.merkleroot = p2p.hash_hex(self.header[36:68])
        self.time, self.bits, self.nonce = struct.unpack_from("<III", self.header, 68)
        self.vtx = [Tx(r) for _ in range(r.compact())]
        self.signature = r.var_bytes()
        if r.pos != len(record):
            raise ValueError("block at %d: %d bytes after the signature" % (offset, len(record) - r.pos))
        self.hash = p2p.hash_hex(p2p.block_hash(self.header))

    def is_proof_of_stake(self):
        return len(self.vtx) > 1 and self.vtx[1].is_coinstake()


def read_blocks(path, magic=p2p.TESTNET_MAGIC):
    """Every block record of a block file, in file order."""
    with open(path, "rb") as f:
        data = f.read()
    blocks, pos = [], 0
    while pos + 8 <= len(data):
        assert data[pos:pos + 4] == magic, "no block record at byte %d" % pos
        size = struct.unpack_from("<I", data, pos + 4)[0]
        blocks.append(Block(data[pos + 8:pos + 8 + size], pos + 8))
        pos += 8 + size
    return blocks


def best_chain(blocks):
    """The blocks from the genesis block to the tip, by height: every block
    links to the one before, and none of the file is left out."""
    by_prev = {}
    for b in blocks:
        by_prev.setdefault(b.prev, []).append(b)
    chain = by_prev.get("00" * 32, [])
    assert len(chain) == 1, "%d blocks without a parent" % len(chain)
    while chain[-1].hash in by_prev:
        children = by_prev[chain[-1].hash]
        assert len(children) == 1, "a fork at height %d" % (len(chain) - 1)
        chain.append(children[0])
    assert len(chain) == len(blocks), "%d of %d blocks on one chain" % (len(chain), len(blocks))
    return chain


# ---------------------------------------------------------------------------
# Records built here, for blocks a test sends or submits
# ---------------------------------------------------------------------------

def height_push(height):
    """The script push of a block height a coinbase starts with: OP_1 to
    OP_16 for 1 to 16, else the shortest little-endian number."""
    if 1 <= height <= 16:
        return bytes([0x50 + height])
    data = height.to_bytes((height.bit_length() + 8) // 8, "little")
    return bytes([len(data)]) + data


def tx_bytes(time_stamp, vin, vout, version=1, locktime=0):
    """A transaction: vin as (previous txid as shown, output index, script
    signature), each with the final sequence; vout as (value, script)."""
    out = struct.pack("<iI", version, time_stamp) + p2p.compact_size(len(vin))
    for txid, n, script_sig in vin:
        out += (bytes.fromhex(txid)[::-1] + struct.pack("<I", n) + p2p.compact_size(len(script_sig)) + script_sig +
                struct.pack("<I", 0xffffffff))
    out += p2p.compact_size(len(vout))
    for value, script in vout:
        out += struct.pack("<q", value) + p2p.compact_size(len(script)) + script
    return out + struct.pack("<I", locktime)


def coinbase_tx(time_stamp, value, script_pubkey, height, tag=b"tvr"):
    """A coinbase for a block at height: version 1, its time stamp, the null
    outpoint with the height and tag pushed, one output, lock time 0."""
    script_sig = height_push(height) + bytes([len(tag)]) + tag
    return (struct.pack("<iI", 1, time_stamp) + p2p.compact_size(1) + bytes(32) + struct.pack("<I", 0xffffffff) +
            p2p.compact_size(len(script_sig)) + script_sig + struct.pack("<I", 0xffffffff) + p2p.compact_size(1) +
            struct.pack("<q", value) + p2p.compact_size(len(script_pubkey)) + script_pubkey + struct.pack("<I", 0))


def merkle_root(tx_hashes):
    """The merkle root of raw (stored-order) transaction hashes."""
    level = list(tx_hashes)
    while len(level) > 1:
        if len(level) % 2:
            level.append(level[-1])
        level = [p2p.dsha256(level[i] + level[i + 1]) for i in range(0, len(level), 2)]
    return level[0]


def block_bytes(header, txs):
    """A block as the wire and submitblock carry it: the 80-byte header, the
    transactions, and an empty block signature."""
    return header + p2p.compact_size(len(txs)) + b"".join(txs) + p2p.compact_size(0)


# ---------------------------------------------------------------------------
# Numbers as the node shows them
# ---------------------------------------------------------------------------

def amount_text(value):
    """Granets as coins with eight decimals, as the reply's number text."""
    sign = "-" if value < 0 else ""
    whole, frac = divmod(abs(value), COIN)
    return "%s%d.%08d" % (sign, whole, frac)


def difficulty(bits):
    shift = (bits >> 24) & 0xFF
    diff = 65535.0 / (bits & 0x00FFFFFF)
    while shift < 29:
        diff *= 256.0
        shift += 1
    while shift > 29:
        diff /= 256.0
        shift -= 1
    return diff


def target(bits):
    """The compact target expanded; negative or zero targets give 0."""
    size, word = bits >> 24, bits & 0x007FFFFF
    if size <= 3:
        value = word >> (8 * (3 - size))
    else:
        value = word << (8 * (size - 3))
    if word != 0 and bits & 0x00800000:
        return 0
    return value


def block_trust(bits):
    t = target(bits)
    return (1 << 256) // (t + 1) if t > 0 else 0


# ---------------------------------------------------------------------------
# Scripts and addresses
# ---------------------------------------------------------------------------

B58_ALPHABET = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"


def base58check(version, payload):
    data = bytes([version]) + payload
    data += p2p.dsha256(data)[:4]
    n = int.from_bytes(data, "big")
    text = ""
    while n:
        n, rem = divmod(n, 58)
        text = B58_ALPHABET[rem] + text
    return "1" * (len(data) - len(data.lstrip(b"\0"))) + text


def base58check_decode(text):
    """(version, payload) of a Base58Check text; ValueError on a bad
    character or checksum."""
    n = 0
    for c in text:
        if c not in B58_ALPHABET:
            raise ValueError("not base58: %r" % text)
        n = n * 58 + B58_ALPHABET.index(c)
    raw = b"\0" * (len(text) - len(text.lstrip("1"))) + n.to_bytes((n.bit_length() + 7) // 8, "big")
    if len(raw) < 5 or p2p.dsha256(raw[:-4])[:4] != raw[-4:]:
        raise ValueError("bad checksum in %r" % text)
    return raw[0], raw[1:-4]


def hash160(data):
    return hashlib.new("ripemd160", hashlib.sha256(data).digest()).digest()


def script_ops(script):
    """(opcode, pushed bytes or None) of each step; None for the whole
    script when a push runs past its end."""
    ops, pos = [], 0
    while pos < len(script):
        op = script[pos]
        pos += 1
        if op <= OP_PUSHDATA4:
            if op < OP_PUSHDATA1:
                n = op
            else:
                width = {OP_PUSHDATA1: 1, OP_PUSHDATA2: 2, OP_PUSHDATA4: 4}[op]
                if pos + width > len(script):
                    return None
                n = int.from_bytes(script[pos:pos + width], "little")
                pos += width
            if pos + n > len(script):
                return None
            ops.append((op, script[pos:pos + n]))
            pos += n
        else:
            ops.append((op, None))
    return ops


def is_key(data):
    return data is not None and 33 <= len(data) <= 120


def classify(script):
    """(type, required signatures, addresses) of an output script as the
    node's JSON names them; the last two None where it shows neither."""
    s = script
    if len(s) == 25 and s[:3] == bytes([OP_DUP, OP_HASH160, 20]) and s[23:] == bytes([OP_EQUALVERIFY, OP_CHECKSIG]):
        return "pubkeyhash", 1, [base58check(TESTNET_PUBKEY_ADDRESS, s[3:23])]
    if len(s) == 23 and s[:2] == bytes([OP_HASH160, 20]) and s[22] == OP_EQUAL:
        return "scripthash", 1, [base58check(TESTNET_SCRIPT_ADDRESS, s[2:22])]
    ops = script_ops(s)
    if ops is None:
        return "nonstandard", None, None
    if len(ops) == 2 and is_key(ops[0][1]) and ops[1] == (OP_CHECKSIG, None):
        return "pubkey", 1, [base58check(TESTNET_PUBKEY_ADDRESS, hash160(ops[0][1]))]
    if (len(ops) >= 4 and ops[-1] == (OP_CHECKMULTISIG, None) and OP_1 <= ops[0][0] <= OP_16 and
            OP_1 <= ops[-2][0] <= OP_16 and all(is_key(d) for _, d in ops[1:-2])):
        m, n = ops[0][0] - OP_1 + 1, ops[-2][0] - OP_1 + 1
        if n == len(ops) - 3 and m <= n:
            return "multisig", m, [base58check(TESTNET_PUBKEY_ADDRESS, hash160(d)) for _, d in ops[1:-2]]
    if ops and ops[0] == (OP_RETURN, None) and (len(ops) == 1 or (len(ops) == 2 and len(ops[1][1] or b"") <= 40)):
        return "nulldata", None, None
    if is_narration(ops):
        return "nulldata", None, None
    return "nonstandard", None, None


# The longest narration text and the longest encrypted one.
MAX_NARRATION, MAX_ENCRYPTED_NARRATION = 24, 48


def is_narration(ops):
    """A narration's output: OP_RETURN, a push of "np" or of a 33-byte
    ephemeral key, OP_RETURN, a push of 1 to 24 bytes of text after "np" or
    of 1 to 48 encrypted bytes after the key."""
    if len(ops) != 4 or ops[0] != (OP_RETURN, None) or ops[2] != (OP_RETURN, None) or not ops[3][1]:
        return False
    if ops[1] == (2, b"np"):
        return len(ops[3][1]) <= MAX_NARRATION
    return ops[1][1] is not None and len(ops[1][1]) == 33 and len(ops[3][1]) <= MAX_ENCRYPTED_NARRATION
