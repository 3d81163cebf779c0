#!/usr/bin/env python3
"""Runs tavrin-qt-screenshots into a folder and checks its pictures.

Each expected name must have <name>.png that decodes as a PNG, has the size
of the widget it was grabbed from (sizes.txt, written by the program) and is
not one flat colour. Exits 0 when all pass, 1 otherwise.
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import zlib


def decode_png(path):
    """(width, height, rows of pixel tuples) of an 8-bit PNG (grey, RGB,
    RGBA; not interlaced), or raises ValueError."""
    with open(path, 'rb') as fh:
        data = fh.read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError('not a PNG')
    pos, idat, header = 8, b'', None
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc, = struct.unpack('>I', data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) & 0xffffffff != crc:
            raise ValueError('bad checksum in %r' % kind)
        if kind == b'IHDR':
            header = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat += body
        elif kind == b'IEND':
            break
        pos += 12 + length
    if header is None:
        raise ValueError('no header')
    width, height, depth, colour, _, _, interlace = header
    channels = {0: 1, 2: 3, 4: 2, 6: 4}.get(colour)
    if depth != 8 or channels is None or interlace:
        raise ValueError('unexpected PNG form (depth %d, colour %d)' % (depth, colour))
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = prev[i]
            ul = prev[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xff
            elif kind == 2:
                line[i] = (line[i] + up) & 0xff
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xff
            elif kind == 4:
                p = left + up - ul
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - ul)
                pred = left if pa <= pb and pa <= pc else (up if pb <= pc else ul)
                line[i] = (line[i] + pred) & 0xff
            elif kind != 0:
                raise ValueError('bad filter %d' % kind)
        rows.append(line)
        prev = line
    return width, height, channels, rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--program', required=True)
    parser.add_argument('--dir', required=True)
    parser.add_argument('--expect', nargs='+', required=True, help='picture names without .png')
    args = parser.parse_args()

    shutil.rmtree(args.dir, ignore_errors=True)
    env = dict(os.environ)
    env.setdefault('QT_QPA_PLATFORM', 'offscreen')
    run = subprocess.run([args.program, args.dir], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         timeout=240)
    sys.stdout.write(run.stdout.decode('utf-8', 'replace'))
    if run.returncode != 0:
        print('tavrin-qt-screenshots exited with %d' % run.returncode)
        return 1

    sizes = {}
    with open(os.path.join(args.dir, 'sizes.txt'), encoding='utf-8') as fh:
        for line in fh:
            name, width, height = line.split()
            sizes[name] = (int(width), int(height))

    failures = []
    for name in args.expect:
        path = os.path.join(args.dir, name + '.png')
        if not os.path.isfile(path):
            failures.append('%s: missing' % name)
            continue
        try:
            width, height, channels, rows = decode_png(path)
        except (ValueError, zlib.error, struct.error) as e:
            failures.append('%s: does not decode: %s' % (name, e))
            continue
        if sizes.get(name) != (width, height):
            failures.append('%s: %dx%d, the widget was %s' % (name, width, height, sizes.get(name)))
        first = bytes(rows[0][:channels])
        if all(bytes(row[i:i + channels]) == first for row in rows for i in range(0, len(row), channels)):
            failures.append('%s: one flat colour' % name)
    for f in failures:
        print(f)
    if failures:
        return 1
    print('%d screenshots in %s' % (len(args.expect), args.dir))
    return 0


if __name__ == '__main__':
    sys.exit(main())
