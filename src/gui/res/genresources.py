#!/usr/bin/env python3
"""Draws the window's placeholder pictures and writes its resource list.

The window names its icons, pictures and spinner movies by resource path, and
no artwork comes with it; this draws plain placeholders with the standard
library alone (PNG and MNG written here), so every name resolves and each
picture looks like what it stands for. Its output is committed beside it:

  icons/<name>.png, icons/black/<name>.png   (32 x 32)
  images/splash.png, header.png, about.png
  movies/update_spinner.mng, update_spinner_black.mng   (16 x 16, 12 frames)
  locale/tavrin_<lang>.ts                    (no translated text)
  tavrin.qrc                                 (every name, without extension)

Run it from anywhere: python3 src/gui/res/genresources.py. The same input
gives the same bytes, so a second run changes nothing.
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# The translation resources, one per language (the language box lists them).
LANGUAGES = [
    'ar', 'ca_ES', 'cs', 'da', 'de', 'el_GR', 'en', 'eo', 'es', 'es_CL', 'es_DO', 'fa', 'fi', 'fr', 'fr_CA',
    'gl', 'he', 'hr', 'hu', 'it', 'ja', 'ka', 'ko_KR', 'lt', 'nb', 'nl', 'pam', 'pl', 'pt_BR', 'pt_PT',
    'ro_RO', 'ru', 'sk', 'sl_SI', 'sv', 'tr', 'uk', 'zh_CN', 'zh_TW',
]

ICON = 32
RED = (178, 34, 34)
BRIGHT_RED = (205, 40, 32)
LIGHT = (232, 232, 232)
WHITE = (255, 255, 255)
GREY = (150, 150, 150)
DARK = (40, 40, 40)
GREEN = (46, 160, 67)
BRIGHT_GREEN = (90, 200, 100)
GOLD = (222, 170, 40)
BLUE = (60, 120, 200)


# ---------------------------------------------------------------------------
# File formats
# ---------------------------------------------------------------------------

def chunk(kind, data):
    body = kind + data
    return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xffffffff)


def png_chunks(width, height, rgba):
    """IHDR, IDAT and IEND of an 8-bit RGBA image (rows of bytes, filter 0)."""
    raw = b''.join(b'\x00' + bytes(row) for row in rgba)
    return (chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def write_png(path, width, height, rgba):
    with open(path, 'wb') as fh:
        fh.write(b'\x89PNG\r\n\x1a\n' + png_chunks(width, height, rgba))


def write_mng(path, width, height, frames, ticks_per_second):
    """A looping movie of embedded PNG images, one frame per tick."""
    out = b'\x8aMNG\r\n\x1a\n'
    # Frame size, ticks per second, layer and frame counts, play time; a
    # simplicity profile of 0 promises nothing, so any decoder takes it.
    out += chunk(b'MHDR', struct.pack('>IIIIIII', width, height, ticks_per_second,
                                      len(frames) + 1, len(frames), len(frames), 0))
    # Repeat from the start without end (action 3, no delay, no limit).
    out += chunk(b'TERM', struct.pack('>BBII', 3, 0, 0, 0x7fffffff))
    for rgba in frames:
        out += png_chunks(width, height, rgba)
    out += chunk(b'MEND', b'')
    with open(path, 'wb') as fh:
        fh.write(out)


# ---------------------------------------------------------------------------
# Shapes in unit coordinates (0..1 across the picture), and their raster
# ---------------------------------------------------------------------------

def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r, w):
    return lambda x, y: (r - w) ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ellipse(cx, cy, rx, ry):
    return lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def rrect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def seg(x0, y0, x1, y1, w):
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy

    def inside(x, y):
        t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length2))
        px, py = x0 + t * dx, y0 + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= (w / 2) ** 2
    return inside


def poly(points):
    def inside(x, y):
        hit = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                hit = not hit
            j = i
        return hit
    return inside


def pie(cx, cy, r, fraction):
    """The part of a disc swept clockwise from twelve o'clock."""
    def inside(x, y):
        if (x - cx) ** 2 + (y - cy) ** 2 > r * r:
            return False
        angle = math.atan2(x - cx, cy - y) % (2 * math.pi)
        return angle <= fraction * 2 * math.pi
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


def render(width, height, layers, background=None, samples=4):
    """Layers of (shape, (r, g, b) or colour function of (x, y)), painted in
    order over the background (a colour function, or transparent), each pixel
    from samples x samples points."""
    rows = []
    step = 1.0 / samples
    scale = max(width, height)
    for py in range(height):
        row = bytearray()
        for px in range(width):
            if background:
                r, g, b = background(px / width, py / height)
                acc = [r, g, b, 255.0]
            else:
                acc = [0.0, 0.0, 0.0, 0.0]
            for shape, colour in layers:
                hits = 0
                for sy in range(samples):
                    for sx in range(samples):
                        if shape((px + (sx + 0.5) * step) / scale, (py + (sy + 0.5) * step) / scale):
                            hits += 1
                if not hits:
                    continue
                a = hits / (samples * samples)
                c = colour(px / width, py / height) if callable(colour) else colour
                # Source over, in straight alpha.
                out_a = a + acc[3] / 255 * (1 - a)
                for k in range(3):
                    acc[k] = (c[k] * a + acc[k] * (acc[3] / 255) * (1 - a)) / out_a
                acc[3] = out_a * 255
            row.extend(int(round(v)) for v in acc)
        rows.append(row)
    return rows


# ---------------------------------------------------------------------------
# Glyphs
# ---------------------------------------------------------------------------

FONT = {
    'T': ['#####', '..#..', '..#..', '..#..', '..#..', '..#..', '..#..'],
    'A': ['.###.', '#...#', '#...#', '#####', '#...#', '#...#', '#...#'],
    'V': ['#...#', '#...#', '#...#', '#...#', '#...#', '.#.#.', '..#..'],
    'R': ['####.', '#...#', '#...#', '####.', '#.#..', '#..#.', '#...#'],
    'I': ['.###.', '..#..', '..#..', '..#..', '..#..', '..#..', '.###.'],
    'N': ['#...#', '##..#', '#.#.#', '#..##', '#...#', '#...#', '#...#'],
}


def text(word, x0, y0, cell):
    """A word in the 5 x 7 block font, its top left at (x0, y0), cell units
    per dot."""
    dots = []
    for n, letter in enumerate(word):
        for row, line in enumerate(FONT[letter]):
            for col, mark in enumerate(line):
                if mark == '#':
                    x = x0 + (n * 6 + col) * cell
                    y = y0 + row * cell
                    dots.append(rect(x, y, x + cell, y + cell))
    return union(*dots)


def coin(cx, cy, r):
    """The coin: a disc with a rim and a T cut out."""
    t = union(rect(cx - 0.5 * r, cy - 0.5 * r, cx + 0.5 * r, cy - 0.28 * r),
              rect(cx - 0.12 * r, cy - 0.5 * r, cx + 0.12 * r, cy + 0.55 * r))
    return [(circle(cx, cy, r), RED), (ring(cx, cy, r * 0.86, r * 0.08), (235, 120, 110)), (t, WHITE)]


def arrow(x0, y0, x1, y1, w):
    """A thick arrow from (x0, y0) to a head at (x1, y1)."""
    length = math.hypot(x1 - x0, y1 - y0)
    ux, uy = (x1 - x0) / length, (y1 - y0) / length
    bx, by = x1 - ux * w * 1.6, y1 - uy * w * 1.6
    head = poly([(x1, y1), (bx - uy * w * 1.3, by + ux * w * 1.3), (bx + uy * w * 1.3, by - ux * w * 1.3)])
    return union(seg(x0, y0, bx, by, w), head)


def check_mark(w):
    return union(seg(0.24, 0.52, 0.43, 0.70, w), seg(0.43, 0.70, 0.76, 0.32, w))


def cross(w, inset=0.25):
    return union(seg(inset, inset, 1 - inset, 1 - inset, w), seg(1 - inset, inset, inset, 1 - inset, w))


def plus(cx, cy, r, w):
    return union(seg(cx - r, cy, cx + r, cy, w), seg(cx, cy - r, cx, cy + r, w))


def lock(closed):
    body = rrect(0.22, 0.46, 0.78, 0.90, 0.06)
    keyhole = union(circle(0.5, 0.63, 0.06), rect(0.475, 0.63, 0.525, 0.78))
    if closed:
        cx, cy = 0.5, 0.40
        legs = union(rect(0.30, cy, 0.37, 0.48), rect(0.63, cy, 0.70, 0.48))
    else:
        # Swung open: the left leg out of the body.
        cx, cy = 0.62, 0.28
        legs = rect(0.75, cy, 0.82, 0.48)
    shackle = union(minus(ring(cx, cy, 0.20, 0.07), rect(0.0, cy, 1.0, 1.0)), legs)
    return union(minus(body, keyhole), shackle)


def eye():
    lids = minus(ellipse(0.5, 0.5, 0.44, 0.26), ellipse(0.5, 0.5, 0.36, 0.19))
    return union(lids, circle(0.5, 0.5, 0.13))


def bars(level, colour_on, colour_off):
    layers = []
    for n in range(4):
        height = 0.22 + n * 0.18
        shape = rect(0.14 + n * 0.19, 0.88 - height, 0.28 + n * 0.19, 0.88)
        layers.append((shape, colour_on if n < level else colour_off))
    return layers


def tool_glyph(name):
    """The symbol of a tab, menu or button icon, in unit coordinates."""
    if name == 'overview':
        return union(poly([(0.5, 0.14), (0.88, 0.48), (0.12, 0.48)]),
                     minus(rect(0.22, 0.46, 0.78, 0.86), rect(0.42, 0.60, 0.58, 0.86)))
    if name == 'receiving_addresses':
        return union(arrow(0.5, 0.12, 0.5, 0.70, 0.12), rect(0.16, 0.80, 0.84, 0.88))
    if name == 'send':
        return poly([(0.12, 0.18), (0.90, 0.50), (0.12, 0.82), (0.24, 0.50)])
    if name == 'transactionlist':
        return union(*[rect(0.14, y, 0.86, y + 0.09) for y in (0.20, 0.38, 0.56, 0.74)])
    if name == 'address-book':
        return union(minus(rrect(0.20, 0.12, 0.80, 0.88, 0.05), rect(0.30, 0.22, 0.70, 0.78)),
                     circle(0.5, 0.42, 0.09), rrect(0.36, 0.54, 0.64, 0.68, 0.05))
    if name == 'masternodes':
        return union(circle(0.5, 0.22, 0.11), circle(0.22, 0.76, 0.11), circle(0.78, 0.76, 0.11),
                     seg(0.5, 0.22, 0.22, 0.76, 0.06), seg(0.5, 0.22, 0.78, 0.76, 0.06),
                     seg(0.22, 0.76, 0.78, 0.76, 0.06))
    if name == 'edit':
        return union(seg(0.24, 0.76, 0.74, 0.26, 0.14), poly([(0.16, 0.84), (0.18, 0.70), (0.30, 0.82)]))
    if name == 'invest':
        return union(seg(0.14, 0.80, 0.38, 0.52, 0.09), seg(0.38, 0.52, 0.56, 0.66, 0.09),
                     arrow(0.56, 0.66, 0.88, 0.24, 0.09))
    if name in ('discord', 'brevalttalk'):
        bubble = union(rrect(0.12, 0.18, 0.88, 0.70, 0.14), poly([(0.30, 0.66), (0.24, 0.88), (0.48, 0.66)]))
        dots = union(circle(0.34, 0.44, 0.06), circle(0.5, 0.44, 0.06), circle(0.66, 0.44, 0.06))
        return minus(bubble, dots)
    if name == 'community':
        return union(circle(0.5, 0.30, 0.12), circle(0.22, 0.40, 0.09), circle(0.78, 0.40, 0.09),
                     rrect(0.32, 0.50, 0.68, 0.84, 0.10), rrect(0.08, 0.56, 0.34, 0.80, 0.08),
                     rrect(0.66, 0.56, 0.92, 0.80, 0.08))
    if name in ('chat', 'forum'):
        bubble = union(rrect(0.10, 0.14, 0.74, 0.58, 0.12), poly([(0.22, 0.54), (0.18, 0.74), (0.40, 0.54)]))
        if name == 'chat':
            return bubble
        return union(minus(bubble, rect(0.24, 0.28, 0.60, 0.34)),
                     rrect(0.42, 0.44, 0.90, 0.80, 0.10), poly([(0.76, 0.76), (0.82, 0.92), (0.64, 0.78)]))
    if name == 'block':
        return union(poly([(0.5, 0.12), (0.86, 0.30), (0.5, 0.48), (0.14, 0.30)]),
                     poly([(0.14, 0.36), (0.46, 0.54), (0.46, 0.90), (0.14, 0.72)]),
                     poly([(0.86, 0.36), (0.54, 0.54), (0.54, 0.90), (0.86, 0.72)]))
    if name == 'trade':
        return union(arrow(0.14, 0.34, 0.86, 0.34, 0.10), arrow(0.86, 0.68, 0.14, 0.68, 0.10))
    if name == 'browse':
        return union(rrect(0.10, 0.22, 0.46, 0.40, 0.04), rrect(0.10, 0.30, 0.90, 0.82, 0.05))
    if name == 'web':
        g = ring(0.5, 0.5, 0.38, 0.07)
        return union(g, minus(ellipse(0.5, 0.5, 0.16, 0.38), ellipse(0.5, 0.5, 0.09, 0.31)),
                     rect(0.12, 0.47, 0.88, 0.53))
    if name == 'slack':
        return union(*([rect(x, 0.12, x + 0.10, 0.88) for x in (0.32, 0.58)] +
                       [rect(0.12, y, 0.88, y + 0.10) for y in (0.32, 0.58)]))
    if name == 'explorer':
        return union(ring(0.42, 0.42, 0.28, 0.09), seg(0.62, 0.62, 0.86, 0.86, 0.13))
    if name == 'editcopy':
        back = minus(rect(0.14, 0.12, 0.62, 0.66), rect(0.22, 0.20, 0.54, 0.58))
        front = minus(rect(0.38, 0.34, 0.86, 0.88), rect(0.46, 0.42, 0.78, 0.80))
        return union(minus(back, rect(0.38, 0.34, 0.86, 0.88)), front)
    if name == 'editpaste':
        board = minus(rrect(0.18, 0.16, 0.82, 0.90, 0.05), rect(0.28, 0.30, 0.72, 0.80))
        return union(board, rrect(0.34, 0.08, 0.66, 0.24, 0.04),
                     *[rect(0.34, y, 0.66, y + 0.06) for y in (0.40, 0.54, 0.68)])
    if name == 'quit':
        return union(minus(ring(0.5, 0.54, 0.34, 0.10), poly([(0.5, 0.54), (0.26, 0.0), (0.74, 0.0)])),
                     seg(0.5, 0.12, 0.5, 0.50, 0.11))
    raise KeyError(name)


# ---------------------------------------------------------------------------
# The icon set
# ---------------------------------------------------------------------------

TOOL_ICONS = ['overview', 'receiving_addresses', 'send', 'transactionlist', 'address-book', 'masternodes',
              'edit', 'invest', 'discord', 'block', 'trade', 'browse', 'web', 'brevalttalk', 'slack', 'explorer',
              'editcopy', 'editpaste', 'quit', 'community', 'chat', 'forum']
# The tab actions' checked look (on the white checked button).
OVERLAYS = ['overview', 'transactionlist', 'receiving_addresses', 'send', 'masternodes', 'edit', 'invest',
            'discord', 'community']


def icon_layers(name, dark):
    """The layers of one icon; dark is the variant for the dark style."""
    fg = WHITE if dark else LIGHT
    off = (90, 90, 90) if dark else (110, 110, 110)
    if name in TOOL_ICONS:
        colour = (230, 90, 80) if name in ('quit',) else fg
        if name in ('editcopy', 'editpaste'):
            colour = (70, 70, 70)
        return [(tool_glyph(name), colour)]
    if name.endswith('overlay'):
        return [(tool_glyph(name[:-len('overlay')]), RED)]
    if name.startswith('connect_'):
        return bars(int(name[-1]), fg, off)
    if name == 'synced':
        return [(circle(0.5, 0.5, 0.42), GREEN if not dark else BRIGHT_GREEN), (check_mark(0.12), WHITE)]
    if name == 'staking_on':
        return [(circle(0.5, 0.5, 0.42), GREEN if not dark else BRIGHT_GREEN),
                (arrow(0.30, 0.70, 0.70, 0.30, 0.11), WHITE)]
    if name == 'staking_off':
        return [(circle(0.5, 0.5, 0.42), off), (arrow(0.30, 0.70, 0.70, 0.30, 0.11), (200, 200, 200))]
    if name == 'lock_closed':
        return [(lock(True), GOLD)]
    if name == 'lock_open':
        return [(lock(False), (170, 200, 170) if not dark else (200, 230, 200))]
    if name == 'tx_input':
        return [(arrow(0.85, 0.15, 0.30, 0.70, 0.13), BRIGHT_GREEN if dark else GREEN)]
    if name == 'tx_output':
        return [(arrow(0.15, 0.85, 0.70, 0.30, 0.13), (235, 80, 70) if dark else BRIGHT_RED)]
    if name == 'tx_inout':
        return [(arrow(0.12, 0.36, 0.80, 0.36, 0.10), BRIGHT_GREEN if dark else GREEN),
                (arrow(0.88, 0.68, 0.20, 0.68, 0.10), (235, 80, 70) if dark else BRIGHT_RED)]
    if name == 'tx_mined':
        gem = poly([(0.5, 0.10), (0.60, 0.40), (0.90, 0.50), (0.60, 0.60), (0.5, 0.90), (0.40, 0.60),
                    (0.10, 0.50), (0.40, 0.40)])
        return [(gem, GOLD)]
    if name.startswith('transaction_') and name[-1].isdigit():
        part = int(name[-1])
        layers = [(circle(0.5, 0.5, 0.40), (225, 225, 225)), (ring(0.5, 0.5, 0.42, 0.06), GREY)]
        if part:
            layers.append((pie(0.5, 0.5, 0.36, part / 5.0), GREEN))
        return layers
    if name == 'transaction_confirmed':
        return [(circle(0.5, 0.5, 0.42), GREEN), (check_mark(0.12), WHITE)]
    if name == 'transaction_conflicted':
        return [(circle(0.5, 0.5, 0.42), BRIGHT_RED), (cross(0.11, 0.32), WHITE)]
    if name == 'eye':
        return [(eye(), BLUE)]
    if name == 'eye_plus':
        return [(eye(), BLUE), (circle(0.78, 0.78, 0.20), WHITE), (plus(0.78, 0.78, 0.13, 0.07), GREEN)]
    if name == 'eye_minus':
        return [(eye(), BLUE), (circle(0.78, 0.78, 0.20), WHITE), (seg(0.65, 0.78, 0.91, 0.78, 0.07), BRIGHT_RED)]
    if name == 'remove':
        return [(cross(0.16), BRIGHT_RED)]
    if name == 'add':
        return [(plus(0.5, 0.5, 0.34, 0.16), GREEN)]
    if name == 'brevalt':
        return coin(0.5, 0.5, 0.46)
    if name == 'brevalt_testnet':
        layers = coin(0.5, 0.5, 0.46)
        return [(layers[0][0], GREEN), (layers[1][0], (140, 210, 150)), layers[2]]
    if name == 'tree_open':
        return [(poly([(0.22, 0.34), (0.78, 0.34), (0.5, 0.70)]), WHITE)]
    if name == 'tree_close':
        return [(poly([(0.34, 0.22), (0.70, 0.5), (0.34, 0.78)]), WHITE)]
    raise KeyError(name)


NORMAL_ICONS = (TOOL_ICONS + [n + 'overlay' for n in OVERLAYS] +
                ['connect_%d' % n for n in range(5)] +
                ['synced', 'staking_on', 'staking_off', 'lock_open', 'lock_closed',
                 'tx_input', 'tx_output', 'tx_inout', 'tx_mined'] +
                ['transaction_%d' % n for n in range(6)] +
                ['transaction_confirmed', 'transaction_conflicted', 'eye', 'eye_plus', 'eye_minus',
                 'remove', 'add', 'brevalt', 'brevalt_testnet'])
BLACK_ICONS = (['connect_%d' % n for n in range(5)] +
               ['synced', 'staking_on', 'staking_off', 'lock_open', 'lock_closed', 'tree_open', 'tree_close',
                'tx_input', 'tx_output', 'tx_inout', 'tx_mined'])


# ---------------------------------------------------------------------------
# Pictures and movies
# ---------------------------------------------------------------------------

def radial(inner, outer, cx=0.5, cy=0.45):
    def colour(x, y):
        t = min(1.0, math.hypot(x - cx, y - cy) / 0.75)
        return tuple(inner[k] + (outer[k] - inner[k]) * t for k in range(3))
    return colour


def vertical(top, bottom):
    return lambda x, y: tuple(top[k] + (bottom[k] - top[k]) * y for k in range(3))


def picture(width, height, layers, background):
    return render(width, height, layers, background, samples=2)


def splash():
    # Unit coordinates follow the longer side (480): the height is 2/3.
    layers = coin(0.5, 0.27, 0.15)
    layers.append((text('TAVRIN', 0.5 - 0.0125 * 17.5, 0.47, 0.0125), WHITE))
    layers.append((rect(0.30, 0.585, 0.70, 0.59), RED))
    return picture(480, 320, layers, radial((60, 60, 64), (12, 12, 14)))


def header():
    layers = coin(0.5, 0.40, 0.26)
    layers.append((text('TAVRIN', 0.5 - 0.024 * 17.5, 0.75, 0.024), WHITE))
    return picture(156, 156, layers, radial((46, 46, 50), (0, 0, 0), 0.5, 0.4))


def about():
    # 164 x 350: unit coordinates follow the height.
    w = 164 / 350
    layers = coin(w / 2, 0.22, 0.16)
    layers.append((text('TAVRIN', w / 2 - 0.0115 * 17.5, 0.44, 0.0115), WHITE))
    layers.append((rect(w * 0.2, 0.53, w * 0.8, 0.535), RED))
    return picture(164, 350, layers, vertical((40, 40, 44), (10, 10, 12)))


def spinner_frames(colour, faint):
    frames = []
    for n in range(12):
        layers = []
        for k in range(12):
            angle = 2 * math.pi * k / 12
            age = (n - k) % 12
            shade = colour if age == 0 else tuple(faint[c] + (colour[c] - faint[c]) * max(0, 3 - age) / 4
                                                  for c in range(3))
            x, y = 0.5 + 0.30 * math.sin(angle), 0.5 - 0.30 * math.cos(angle)
            layers.append((circle(x, y, 0.11), shade))
        frames.append(render(16, 16, layers))
    return frames


# ---------------------------------------------------------------------------
# The resource list and the empty translations
# ---------------------------------------------------------------------------

def write_ts(path, language):
    with open(path, 'w', encoding='utf-8', newline='\n') as fh:
        fh.write('<?xml version="1.0" encoding="utf-8"?>\n<!DOCTYPE TS>\n')
        fh.write('<TS version="2.1" language="%s">\n</TS>\n' % language)


def write_qrc(path):
    lines = ['<!DOCTYPE RCC><RCC version="1.0">']
    lines.append('<qresource prefix="/icons">')
    lines += ['    <file alias="%s">icons/%s.png</file>' % (n, n) for n in NORMAL_ICONS]
    lines += ['    <file alias="black/%s">icons/black/%s.png</file>' % (n, n) for n in BLACK_ICONS]
    lines.append('</qresource>')
    lines.append('<qresource prefix="/images">')
    lines += ['    <file alias="%s">images/%s.png</file>' % (n, n) for n in ('splash', 'header', 'about')]
    lines.append('</qresource>')
    lines.append('<qresource prefix="/movies">')
    lines += ['    <file alias="%s">movies/%s.mng</file>' % (n, n) for n in ('update_spinner', 'update_spinner_black')]
    lines.append('</qresource>')
    # The compiled translations come from the build (lrelease of locale/*.ts).
    lines.append('<qresource prefix="/translations">')
    lines += ['    <file alias="%s">locale/tavrin_%s.qm</file>' % (n, n) for n in LANGUAGES]
    lines.append('</qresource>')
    lines.append('</RCC>')
    with open(path, 'w', encoding='utf-8', newline='\n') as fh:
        fh.write('\n'.join(lines) + '\n')


def main():
    for sub in ('icons', 'icons/black', 'images', 'movies', 'locale'):
        os.makedirs(os.path.join(HERE, sub), exist_ok=True)
    for name in NORMAL_ICONS:
        write_png(os.path.join(HERE, 'icons', name + '.png'), ICON, ICON, render(ICON, ICON, icon_layers(name, False)))
    for name in BLACK_ICONS:
        write_png(os.path.join(HERE, 'icons', 'black', name + '.png'), ICON, ICON,
                  render(ICON, ICON, icon_layers(name, True)))
    write_png(os.path.join(HERE, 'images', 'splash.png'), 480, 320, splash())
    write_png(os.path.join(HERE, 'images', 'header.png'), 156, 156, header())
    write_png(os.path.join(HERE, 'images', 'about.png'), 164, 350, about())
    write_mng(os.path.join(HERE, 'movies', 'update_spinner.mng'), 16, 16,
              spinner_frames((60, 60, 60), (200, 200, 200)), 12)
    write_mng(os.path.join(HERE, 'movies', 'update_spinner_black.mng'), 16, 16,
              spinner_frames((250, 250, 250), (70, 70, 70)), 12)
    for language in LANGUAGES:
        write_ts(os.path.join(HERE, 'locale', 'tavrin_%s.ts' % language), language)
    write_qrc(os.path.join(HERE, 'tavrin.qrc'))


if __name__ == '__main__':
    main()
