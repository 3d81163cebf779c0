"""Signed messages checked independently of the node's code: the signed-message
hash, 65-byte compact recoverable signatures and key recovery, on the curve
arithmetic of the wallet checks (src/test/wallet/crypter_check.py).

    digest = message_hash(b"text")          # double SHA-256 over magic and text
    sig = sign(secret, b"text")             # header 27 + recid (+ 4 compressed), r, s
    pub = recover(sig, digest)              # the key as the header says
    verify(pub, sig, b"text")               # recovered key has pub's Hash160

Texts are bytes, or str taken as UTF-8. Tests import it as `import
message_signing`; only files named *_test.py are run.
"""

import hashlib
import os
import secrets
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "test", "wallet"))
import crypter_check  # noqa: E402

P, N, G = crypter_check.P, crypter_check.N, crypter_check.G
MESSAGE_MAGIC = b"Tavrin Signed Message:\n"


def _compact_size(n):
    if n < 253:
        return bytes([n])
    if n <= 0xFFFF:
        return b"\xfd" + n.to_bytes(2, "little")
    if n <= 0xFFFFFFFF:
        return b"\xfe" + n.to_bytes(4, "little")
    return b"\xff" + n.to_bytes(8, "little")


def _bytes(message):
    return message.encode() if isinstance(message, str) else bytes(message)


def message_hash(message):
    """Double SHA-256 of the compact-size length and bytes of the magic, then
    of the message."""
    data = _bytes(message)
    raw = _compact_size(len(MESSAGE_MAGIC)) + MESSAGE_MAGIC + _compact_size(len(data)) + data
    return hashlib.sha256(hashlib.sha256(raw).digest()).digest()


def public_key(secret, compressed=True):
    """The serialised public key of an integer secret."""
    return crypter_check.public_key(secret.to_bytes(32, "big"), compressed)


def hash160(data):
    return hashlib.new("ripemd160", hashlib.sha256(data).digest()).digest()


def sign(secret, message, compressed=True):
    """A 65-byte compact signature of the message by the integer secret, low
    s, with a fresh random nonce."""
    z = int.from_bytes(message_hash(message), "big")
    while True:
        k = secrets.randbelow(N - 1) + 1
        r_point = crypter_check.point_mul(k, G)
        r = r_point[0] % N
        if r == 0:
            continue
        s = pow(k, N - 2, N) * (z + r * secret) % N
        if s == 0:
            continue
        recid = (r_point[1] & 1) | (2 if r_point[0] >= N else 0)
        if s > N // 2:
            s, recid = N - s, recid ^ 1
        header = 27 + recid + (4 if compressed else 0)
        return bytes([header]) + r.to_bytes(32, "big") + s.to_bytes(32, "big")


def recover(signature, digest):
    """The public key (serialised as the header byte says) that made the
    65-byte compact signature over the 32-byte digest; None when none can be
    recovered."""
    if len(signature) != 65 or not 27 <= signature[0] <= 34:
        return None
    header = signature[0]
    recid, compressed = (header - 27) & 3, header >= 31
    r, s = int.from_bytes(signature[1:33], "big"), int.from_bytes(signature[33:], "big")
    if not (0 < r < N and 0 < s < N):
        return None
    x = r + (recid >> 1) * N
    if x >= P:
        return None
    y = pow((x * x * x + 7) % P, (P + 1) // 4, P)
    if y * y % P != (x * x * x + 7) % P:
        return None
    if y & 1 != recid & 1:
        y = P - y
    e = int.from_bytes(digest, "big")
    rinv = pow(r, -1, N)
    q = crypter_check.point_add(crypter_check.point_mul(s * rinv % N, (x, y)),
                                crypter_check.point_mul(-e * rinv % N, G))
    if q is None:
        return None
    if compressed:
        return bytes([2 + (q[1] & 1)]) + q[0].to_bytes(32, "big")
    return b"\x04" + q[0].to_bytes(32, "big") + q[1].to_bytes(32, "big")


def verify(pubkey, signature, message):
    """Whether the key recovered from the signature over the message has the
    Hash160 of pubkey (so the compressed and uncompressed forms of one key
    never stand for each other)."""
    recovered = recover(signature, message_hash(message))
    return recovered is not None and hash160(recovered) == hash160(pubkey)
