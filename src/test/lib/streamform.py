"""Records in their stream form, from the serialisation rules alone: integers
little-endian, compact sizes, byte strings behind their compact length, and
the double SHA-256 the files are checked with. Shared by the tests' independent
file readers and writers (import it with this folder on sys.path)."""

import hashlib
import struct


def dsha(data):
    return hashlib.sha256(hashlib.sha256(data).digest()).digest()


def compact(n):
    if n < 253:
        return bytes([n])
    if n <= 0xFFFF:
        return b"\xfd" + struct.pack("<H", n)
    if n <= 0xFFFFFFFF:
        return b"\xfe" + struct.pack("<I", n)
    return b"\xff" + struct.pack("<Q", n)


def vec(data):
    return compact(len(data)) + bytes(data)


class ShortData(ValueError):
    pass


class Reader:
    def __init__(self, data):
        self.data, self.pos = bytes(data), 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ShortData("short data at %d" % self.pos)
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def unpack(self, fmt):
        return struct.unpack(fmt, self.take(struct.calcsize(fmt)))[0]

    def compact(self):
        """A compact size; one written longer than needed is refused."""
        first = self.unpack("<B")
        if first < 253:
            return first
        fmt, least = {253: ("<H", 253), 254: ("<I", 0x10000), 255: ("<Q", 0x100000000)}[first]
        n = self.unpack(fmt)
        if n < least:
            raise ValueError("non-canonical compact size at %d" % self.pos)
        return n

    def vec(self):
        return self.take(self.compact())

    def rest(self):
        out = self.data[self.pos:]
        self.pos = len(self.data)
        return out

    def done(self):
        return self.pos == len(self.data)
