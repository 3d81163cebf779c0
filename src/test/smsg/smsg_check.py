#!/usr/bin/env python3
"""Secure messages made and read from their byte layout alone, independently
of the node's code: the proof of work (HMAC-SHA256 keyed with the nonce's four
bytes eight times, over header bytes 4 to 103 and the payload twice, 17 zero
bits at the end), and the encryption (ECDH on secp256k1 giving the shared
point's x, SHA-512 split into an AES-256 key and an HMAC-SHA256 key, the MAC
over the timestamp's 8 bytes and the ciphertext, AES-256-CBC with PKCS#7, the
signed or anonymous plaintext prefix and LZ4 for texts above 128 bytes), with
the cryptography, lz4 and hashlib modules and its own curve arithmetic for the
recoverable signature.

  smsg_check.py pow HEADERHEX PAYLOADHEX [--once]
      Searches the first nonce from 0 (with --once feeding the payload once)
      and prints "NONCE <n> TAG <hex>".
  smsg_check.py decrypt SECRETHEX VERSION MESSAGEHEX
      Decrypts header and payload for the recipient's secret; prints
      "TIME <t>", "FROM <address or anon>" and "TEXT <hex>".
  smsg_check.py encrypt PUBKEYHEX SENDER VERSION TEXTHEX TIME
      Encrypts to the recipient's public key from SENDER (a compressed key's
      secret in hex, or "anon"), stamped TIME; prints "MESSAGE <hex>" (header
      and payload, tag and nonce zero).
  smsg_check.py seal PUBKEYHEX PLAINHEX TIME [SAMPLEHEX]
      The same for a plaintext payload given byte for byte; with SAMPLEHEX
      (8 bytes) the ciphertext starts with them, as a sender choosing its
      token can make it.
  smsg_check.py bucket PATH
      Reads a bucket file record by record (104-byte header, then the payload
      its size field gives), taking only records whose proof of work
      validates and searching on byte by byte after one that does not, and
      prints "TOKENS <n>", "HASH <h>" and "END <e>": the number of distinct
      tokens (time, first 8 payload bytes, zeros for a shorter payload), the
      XXH32 with seed 1 of their samples in (time, sample) order, and where
      the last valid record ends.
VERSION is the address prefix byte in decimal. A refusal prints "FAIL <reason>"
and exits 1.
"""

import hashlib
import hmac
import os
import secrets
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "wallet"))
sys.path.insert(0, os.path.join(HERE, "..", "lib"))
import crypter_check  # noqa: E402
import streamform  # noqa: E402

import lz4.block  # noqa: E402
import xxhash  # noqa: E402
from cryptography.hazmat.primitives import padding  # noqa: E402
from cryptography.hazmat.primitives.asymmetric import ec  # noqa: E402
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes  # noqa: E402
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat  # noqa: E402

P, N, G = crypter_check.P, crypter_check.N, crypter_check.G
HEADER = 104
ANON = 250
B58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"


class Refused(Exception):
    pass


def pow_output(header, payload, once):
    key = header[96:100] * 8
    return hmac.digest(key, header[4:HEADER] + payload + (b"" if once else payload), "sha256")


def solve(header, payload, once=False):
    """(nonce, tag) of the first nonce from 0 whose output meets the target."""
    header = bytearray(header)
    for nonce in range(2**32):
        header[96:100] = struct.pack("<I", nonce)
        out = pow_output(bytes(header), payload, once)
        if out[31] == 0 and out[30] == 0 and out[29] & 1 == 0:
            return nonce, out[:4]
    raise Refused("no nonce")


def with_proof_of_work(message):
    """The message (header and payload) with its nonce and tag set."""
    nonce, tag = solve(message[:HEADER], message[HEADER:])
    return tag + message[4:96] + struct.pack("<I", nonce) + message[100:]


def cmd_pow(header, payload, once):
    nonce, tag = solve(header, payload, once)
    print("NONCE %d TAG %s" % (nonce, tag.hex()))
    return 0


def b58(data):
    """Base58 of the bytes, without version or checksum (how a public key
    is shown)."""
    n, text = int.from_bytes(data, "big"), ""
    while n:
        n, r = divmod(n, 58)
        text = B58[r] + text
    return "1" * (len(data) - len(data.lstrip(b"\0"))) + text


def b58check(data):
    return b58(data + streamform.dsha(data)[:4])


def hash160(data):
    return hashlib.new("ripemd160", hashlib.sha256(data).digest()).digest()


def lift_x(x, odd):
    y = pow((x * x * x + 7) % P, (P + 1) // 4, P)
    if (y * y - x * x * x - 7) % P:
        raise Refused("not on the curve")
    return (x, y if (y & 1) == odd else P - y)


def sign_compact(secret, digest):
    """65 bytes: 27 + recovery id + 4 (compressed key), r, s (low s)."""
    e = int.from_bytes(digest, "big")
    while True:
        k = secrets.randbelow(N - 1) + 1
        point = crypter_check.point_mul(k, G)
        r = point[0] % N
        s = pow(k, -1, N) * (e + r * secret) % N
        if r and s:
            break
    recid = (point[1] & 1) | (2 if point[0] >= N else 0)
    if s > N // 2:
        s, recid = N - s, recid ^ 1
    return bytes([27 + recid + 4]) + r.to_bytes(32, "big") + s.to_bytes(32, "big")


def recover_compact(sig, digest):
    """The compressed or uncompressed public key that made the signature."""
    header = sig[0] - 27
    if len(sig) != 65 or not 0 <= header < 8:
        raise Refused("bad signature header")
    recid, compressed = header & 3, bool(header & 4)
    r, s = int.from_bytes(sig[1:33], "big"), int.from_bytes(sig[33:], "big")
    point_r = lift_x(r + (recid >> 1) * N, recid & 1)
    e = int.from_bytes(digest, "big")
    r_inv = pow(r, -1, N)
    q = crypter_check.point_add(crypter_check.point_mul(s * r_inv % N, point_r),
                                crypter_check.point_mul((-e * r_inv) % N, G))
    if q is None:
        raise Refused("no key")
    return encode_point(q, compressed)


def encode_point(point, compressed):
    if compressed:
        return bytes([2 + (point[1] & 1)]) + point[0].to_bytes(32, "big")
    return b"\x04" + point[0].to_bytes(32, "big") + point[1].to_bytes(32, "big")


def shared_keys(private, public_bytes):
    peer = ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256K1(), public_bytes)
    secret = private.exchange(ec.ECDH(), peer)
    hashed = hashlib.sha512(secret).digest()
    return hashed[:32], hashed[32:]


def decrypt(secret_hex, version, message):
    """(time, sender address or "anon", text) of a message for the secret."""
    header, payload = message[:HEADER], message[HEADER:]
    if header[4] != 1 or struct.unpack("<I", header[100:104])[0] != len(payload):
        raise Refused("header")
    private = ec.derive_private_key(int(secret_hex, 16), ec.SECP256K1())
    key_e, key_m = shared_keys(private, header[31:64])
    if not hmac.compare_digest(hmac.new(key_m, header[7:15] + payload, hashlib.sha256).digest(), header[64:96]):
        raise Refused("MAC")
    decryptor = Cipher(algorithms.AES(key_e), modes.CBC(header[15:31])).decryptor()
    unpadder = padding.PKCS7(128).unpadder()
    plain = unpadder.update(decryptor.update(payload) + decryptor.finalize()) + unpadder.finalize()
    prefix = 9 if plain[0] == ANON else 90
    length = struct.unpack("<I", plain[prefix - 4:prefix])[0]
    data = plain[prefix:]
    text = lz4.block.decompress(data, uncompressed_size=length) if length > 128 else data[:length]
    if len(text) != length:
        raise Refused("length")
    if prefix == 9:
        if plain[1:5] != b"\0\0\0\0":
            raise Refused("anonymous prefix")
        sender = "anon"
    else:
        signer = recover_compact(plain[21:86], streamform.dsha(text))
        if hash160(signer) != plain[1:21]:
            raise Refused("signer is not the sender")
        sender = b58check(bytes([version]) + hash160(signer))
    return struct.unpack("<q", header[7:15])[0], sender, text


def cmd_decrypt(secret_hex, version, message):
    time, sender, text = decrypt(secret_hex, version, message)
    print("TIME %d" % time)
    print("FROM %s" % sender)
    print("TEXT %s" % text.hex())
    return 0


def seal(pubkey_hex, plain, time, sample=None):
    """Header and payload of a plaintext payload given as it is; with sample
    (8 bytes) the ciphertext starts with them: its first block is chosen and
    the IV made to match the plaintext's first block."""
    onetime = ec.generate_private_key(ec.SECP256K1())
    key_e, key_m = shared_keys(onetime, bytes.fromhex(pubkey_hex))
    padder = padding.PKCS7(128).padder()
    padded = padder.update(plain) + padder.finalize()
    if sample is None:
        iv = secrets.token_bytes(16)
        encryptor = Cipher(algorithms.AES(key_e), modes.CBC(iv)).encryptor()
        cipher = encryptor.update(padded) + encryptor.finalize()
    else:
        first = sample + secrets.token_bytes(8)
        decryptor = Cipher(algorithms.AES(key_e), modes.ECB()).decryptor()
        iv = bytes(a ^ b for a, b in zip(decryptor.update(first) + decryptor.finalize(), padded[:16]))
        encryptor = Cipher(algorithms.AES(key_e), modes.CBC(first)).encryptor()
        cipher = first + encryptor.update(padded[16:]) + encryptor.finalize()
    stamp = struct.pack("<q", time)
    mac = hmac.new(key_m, stamp + cipher, hashlib.sha256).digest()
    onetime_pub = onetime.public_key().public_bytes(Encoding.X962, PublicFormat.CompressedPoint)
    header = b"\0" * 4 + b"\x01\x01" + b"\0" + stamp + iv + onetime_pub + mac + b"\0" * 4 + \
        struct.pack("<I", len(cipher))
    return header + cipher


def encrypt(pubkey_hex, sender, version, text, time):
    """Header and payload (tag and nonce zero) of text from sender (a
    compressed key's secret in hex, or "anon") to the public key."""
    data = lz4.block.compress(text, store_size=False) if len(text) > 128 else text
    if sender == "anon":
        plain = bytes([ANON]) + b"\0\0\0\0" + struct.pack("<I", len(text)) + data
    else:
        secret = int(sender, 16)
        own = crypter_check.public_key(bytes.fromhex(sender), True)
        plain = bytes([version]) + hash160(own) + sign_compact(secret, streamform.dsha(text)) + \
            struct.pack("<I", len(text)) + data
    return seal(pubkey_hex, plain, time)


def cmd_encrypt(pubkey_hex, sender, version, text, time):
    print("MESSAGE %s" % encrypt(pubkey_hex, sender, version, text, time).hex())
    return 0


def valid(header, payload):
    """Whether a message passes the checks every peer makes."""
    if header[4] != 1 or len(payload) > 4218:
        return False
    out = pow_output(header, payload, False)
    return out[31] == 0 and out[30] == 0 and out[29] & 1 == 0 and out[:4] == header[:4]


def bucket_summary(data):
    """(tokens, hash, end of the last valid record) of a bucket file's
    bytes."""
    tokens, pos, end = set(), 0, 0
    while pos + HEADER <= len(data):
        size = struct.unpack_from("<I", data, pos + 100)[0]
        if pos + HEADER + size <= len(data) and valid(data[pos:pos + HEADER], data[pos + HEADER:pos + HEADER + size]):
            sample = data[pos + HEADER:pos + HEADER + 8] if size >= 8 else bytes(8)
            tokens.add((struct.unpack_from("<q", data, pos + 7)[0], sample))
            pos += HEADER + size
            end = pos
        else:
            pos += 1
    return len(tokens), xxhash.xxh32(b"".join(sample for _, sample in sorted(tokens)), seed=1).intdigest(), end


def cmd_bucket(path):
    with open(path, "rb") as f:
        tokens, digest, end = bucket_summary(f.read())
    print("TOKENS %d" % tokens)
    print("HASH %d" % digest)
    print("END %d" % end)
    return 0


def main(argv):
    if argv[:1] == ["pow"] and len(argv) in (3, 4):
        return cmd_pow(bytes.fromhex(argv[1]), bytes.fromhex(argv[2]), argv[3:] == ["--once"])
    if argv[:1] == ["decrypt"] and len(argv) == 4:
        return cmd_decrypt(argv[1], int(argv[2]), bytes.fromhex(argv[3]))
    if argv[:1] == ["seal"] and len(argv) in (4, 5):
        sample = bytes.fromhex(argv[4]) if len(argv) == 5 else None
        if sample is not None and len(sample) != 8:
            raise Refused("a sample is 8 bytes")
        print("MESSAGE %s" % seal(argv[1], bytes.fromhex(argv[2]), int(argv[3]), sample).hex())
        return 0
    if argv[:1] == ["bucket"] and len(argv) == 2:
        return cmd_bucket(argv[1])
    if argv[:1] == ["encrypt"] and len(argv) == 6:
        return cmd_encrypt(argv[1], argv[2], int(argv[3]), bytes.fromhex(argv[4]), int(argv[5]))
    print(__doc__)
    return 2


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except (Refused, ValueError, IndexError, lz4.block.LZ4BlockError) as e:
        print("FAIL %s" % e)
        sys.exit(1)
