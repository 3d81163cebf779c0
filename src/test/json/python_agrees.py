#!/usr/bin/env python3
"""Checks JSON texts written by the node against Python's json module.

Usage: python_agrees.py DIR

DIR holds three files of NUL-separated records, one record per generated value:
compact.bin and pretty.bin (the two written forms) and expect.bin (the value
itself in a plain line format independent of JSON, see read_expected). Every
text must be valid UTF-8, parse with json.loads (no NaN or Infinity), and hold
the same content as the value it was written from:
- strings and names: the value's bytes decoded as UTF-8, where each byte that is
  not part of a valid character stands for the code point of its value;
- ints exactly, and as ints; finite reals as floats within the eight decimals;
  a NaN or an infinity as null;
- objects pair by pair in order, repeated names included.
Exits 0 when every record agrees, else prints the first disagreements.
"""

import codecs
import json
import math
import sys


def bytes_as_code_points(err):
    return ("".join(chr(b) for b in err.object[err.start:err.end]), err.end)


codecs.register_error("tavrin_bytes", bytes_as_code_points)


class Pairs(list):
    """An object as the list of its pairs, so that order and repeats survive."""


def refuse_constant(name):
    raise ValueError("non-JSON constant " + name)


def parse(text):
    return json.loads(text, object_pairs_hook=Pairs, parse_constant=refuse_constant)


def read_expected(lines, pos):
    """One value from the line format; returns (value, next position).

    O n / A n: an object or array of n members or elements; K hex: a member
    name's bytes, before its value; S hex: a string's bytes; I n: an int;
    R hexfloat|nan|inf|-inf: a real; B 0|1; Z: null.
    """
    tag, _, arg = lines[pos].partition(" ")
    pos += 1
    if tag == "O":
        pairs = []
        for _ in range(int(arg)):
            ktag, _, khex = lines[pos].partition(" ")
            assert ktag == "K", lines[pos]
            value, pos = read_expected(lines, pos + 1)
            pairs.append((bytes.fromhex(khex), value))
        return ("O", pairs), pos
    if tag == "A":
        items = []
        for _ in range(int(arg)):
            value, pos = read_expected(lines, pos)
            items.append(value)
        return ("A", items), pos
    if tag == "S":
        return ("S", bytes.fromhex(arg)), pos
    if tag == "I":
        return ("I", int(arg)), pos
    if tag == "R":
        return ("R", float(arg) if arg in ("nan", "inf", "-inf") else float.fromhex(arg)), pos
    if tag == "B":
        return ("B", arg == "1"), pos
    if tag == "Z":
        return ("Z", None), pos
    raise ValueError("bad expectation line " + lines[pos - 1])


def text_of(raw):
    return raw.decode("utf-8", errors="tavrin_bytes")


def compare(expected, parsed, path):
    """None when parsed holds the expected content, else what differs."""
    tag, want = expected
    if tag == "O":
        if not isinstance(parsed, Pairs) or len(parsed) != len(want):
            return f"{path}: want an object of {len(want)} pairs, got {parsed!r:.80}"
        for i, ((wname, wvalue), (name, value)) in enumerate(zip(want, parsed)):
            if text_of(wname) != name:
                return f"{path}[{i}]: name {text_of(wname)!r} written as {name!r}"
            diff = compare(wvalue, value, f"{path}.{name}")
            if diff:
                return diff
        return None
    if tag == "A":
        if not isinstance(parsed, list) or isinstance(parsed, Pairs) or len(parsed) != len(want):
            return f"{path}: want an array of {len(want)}, got {parsed!r:.80}"
        for i, (w, p) in enumerate(zip(want, parsed)):
            diff = compare(w, p, f"{path}[{i}]")
            if diff:
                return diff
        return None
    if tag == "S":
        if not isinstance(parsed, str) or parsed != text_of(want):
            return f"{path}: want the string {text_of(want)!r}, got {parsed!r}"
        return None
    if tag == "I":
        if type(parsed) is not int or parsed != want:
            return f"{path}: want the int {want}, got {parsed!r}"
        return None
    if tag == "R":
        if not math.isfinite(want):
            return None if parsed is None else f"{path}: want null for {want}, got {parsed!r}"
        if type(parsed) is not float:
            return f"{path}: want a real near {want!r}, got {parsed!r}"
        # Eight decimals: within half of 1e-8, plus the rounding of the two
        # conversions.
        if abs(parsed - want) > 5e-9 + 2 * math.ulp(want):
            return f"{path}: want {want!r}, got {parsed!r}"
        return None
    if tag == "B":
        return None if parsed is want else f"{path}: want {want}, got {parsed!r}"
    if tag == "Z":
        return None if parsed is None else f"{path}: want null, got {parsed!r}"
    return f"{path}: unknown tag {tag}"


def records(path):
    with open(path, "rb") as f:
        data = f.read()
    parts = data.split(b"\0")
    if parts and parts[-1] == b"":
        parts.pop()
    return parts


def main():
    directory = sys.argv[1]
    compact = records(directory + "/compact.bin")
    pretty = records(directory + "/pretty.bin")
    expect = records(directory + "/expect.bin")
    if not (len(compact) == len(pretty) == len(expect)) or not compact:
        print(f"record counts differ or are zero: {len(compact)} {len(pretty)} {len(expect)}")
        return 1
    failures = []
    for n, (c, p, e) in enumerate(zip(compact, pretty, expect)):
        lines = e.decode("ascii").split("\n")
        expected, end = read_expected(lines, 0)
        assert end == len(lines) or lines[end:] == [""], f"record {n}: trailing expectation lines"
        for form, raw in (("compact", c), ("pretty", p)):
            try:
                parsed = parse(raw.decode("utf-8"))
            except ValueError as err:  # also UnicodeDecodeError and JSONDecodeError
                failures.append(f"record {n} {form}: not JSON: {err}: {raw[:120]!r}")
                continue
            diff = compare(expected, parsed, "$")
            if diff:
                failures.append(f"record {n} {form}: {diff}")
            if form == "compact" and b"\n" in raw:
                failures.append(f"record {n} compact: holds a line break")
    for line in failures[:20]:
        print(line)
    print(f"{len(compact)} records, {len(failures)} disagreements")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
