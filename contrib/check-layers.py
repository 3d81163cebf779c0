#!/usr/bin/env python3
"""Checks that every file under src/ keeps to its layer.

The manifest (written by the configure step, see cmake/TavrinLayers.cmake)
names each library's files and the libraries it links. A file may include the
headers of its own library and of every library its library links, directly or
through others. Reported, one line each:
  - a file including a header of a library its library does not link;
  - two libraries whose files include each other, and a cycle of links;
  - a file under src/ that no library lists (or that two list).
Tests and benchmarks (src/test, src/bench) belong to the binaries that build
them: their files, and the helper headers they include, may include only what
that binary links.

Exits 1 when anything is reported, 0 otherwise.
"""

import argparse
import json
import os
import re
import sys

INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
CODE_SUFFIXES = ('.h', '.hpp', '.c', '.cc', '.cpp')
# Files here belong to test and benchmark binaries, not to a layer.
BINARY_DIRS = ('src/test/', 'src/bench/')


def link_closure(links):
    """Every library reachable from each target through its links."""
    closure = {}
    for name in links:
        found, todo = set(), list(links[name])
        while todo:
            dep = todo.pop()
            if dep not in found:
                found.add(dep)
                todo.extend(links.get(dep, ()))
        found.discard(name)
        closure[name] = found
    return closure


def link_cycles(links):
    """Each cycle of the link graph once, as a list of names."""
    cycles, seen = [], set()

    def walk(name, path):
        for dep in links.get(name, ()):
            if dep in path:
                cycle = path[path.index(dep):]
                key = frozenset(cycle)
                if key not in seen:
                    seen.add(key)
                    cycles.append(cycle + [dep])
            elif dep not in done:
                walk(dep, path + [dep])
        done.add(name)

    done = set()
    for name in sorted(links):
        if name not in done:
            walk(name, [name])
    return cycles


class Checker:
    def __init__(self, root, manifest):
        self.root = os.path.abspath(root)
        targets = manifest['targets']
        self.links = {name: list(t['links']) for name, t in targets.items()}
        self.allowed = link_closure(self.links)
        self.errors = []
        self.owner = {}
        for name, t in targets.items():
            for f in t['files']:
                if f in self.owner and self.owner[f] != name:
                    self.errors.append(f'{f}: listed in both {self.owner[f]} and {name}')
                else:
                    self.owner[f] = name
        # (from, to) -> first (file, include) seen, for the mutual check
        self.edges = {}
        self.include_cache = {}

    def exists(self, rel):
        return os.path.isfile(os.path.join(self.root, rel))

    def includes(self, rel):
        """(line number, include text, included file or None) of a file."""
        if rel in self.include_cache:
            return self.include_cache[rel]
        result = []
        with open(os.path.join(self.root, rel), encoding='utf-8', errors='replace') as fh:
            for number, line in enumerate(fh, 1):
                m = INCLUDE_RE.match(line)
                if not m:
                    continue
                quote, text = m.groups()
                candidates = ['src/' + text, 'src/test/' + text]
                if quote == '"':
                    candidates.insert(0, os.path.normpath(os.path.join(os.path.dirname(rel), text)))
                found = next((c for c in candidates if self.exists(c)), None)
                result.append((number, text, found))
        self.include_cache[rel] = result
        return result

    def check_file(self, target, rel):
        self.visit(target, rel, rel, None, [], set())

    def visit(self, target, origin, rel, origin_line, chain, seen):
        """Checks rel's includes for target; rel is origin or a helper header
        that origin includes (at origin_line) through chain."""
        for number, text, found in self.includes(rel):
            if found is None:
                continue
            line = origin_line if origin_line is not None else number
            where = ', which includes '.join(chain + [f'"{text}"'])
            lib = self.owner.get(found)
            if lib is None:
                # A test or benchmark helper header: its includes count for
                # every binary that includes it.
                if found.startswith(BINARY_DIRS) and found not in seen:
                    seen.add(found)
                    self.visit(target, origin, found, line, chain + [f'"{text}"'], seen)
                continue
            if lib == target:
                continue
            self.edges.setdefault((target, lib), (origin, where))
            if lib not in self.allowed.get(target, set()):
                self.errors.append(f'{origin}:{line}: includes {where} of {lib}, which {target} does not link')

    def run(self):
        for cycle in link_cycles(self.links):
            self.errors.append('link cycle: ' + ' -> '.join(cycle))
        src = os.path.join(self.root, 'src')
        for dirpath, dirnames, filenames in os.walk(src):
            dirnames.sort()
            for name in sorted(filenames):
                if not name.endswith(CODE_SUFFIXES):
                    continue
                rel = os.path.relpath(os.path.join(dirpath, name), self.root).replace(os.sep, '/')
                if rel not in self.owner and not rel.startswith(BINARY_DIRS):
                    self.errors.append(f'{rel}: belongs to no library (list it in src/CMakeLists.txt)')
        for rel, target in sorted(self.owner.items()):
            if not self.exists(rel):
                self.errors.append(f'{rel}: listed in {target} but missing')
                continue
            if rel.endswith(CODE_SUFFIXES):
                self.check_file(target, rel)
        for (a, b), (file_a, inc_a) in sorted(self.edges.items()):
            if a < b and (b, a) in self.edges:
                file_b, inc_b = self.edges[(b, a)]
                self.errors.append(f'{a} and {b} include each other: {file_a} includes {inc_a}; '
                                   f'{file_b} includes {inc_b}')
        return self.errors


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--root', required=True, help='the source tree (holds src/)')
    parser.add_argument('--manifest', required=True, help='layers.json from the build directory')
    args = parser.parse_args()
    with open(args.manifest, encoding='utf-8') as fh:
        manifest = json.load(fh)
    errors = Checker(args.root, manifest).run()
    for e in errors:
        print(e)
    if errors:
        print(f'{len(errors)} layer violation(s)')
        return 1
    print(f'layers: {len(manifest["targets"])} targets, no violation')
    return 0


if __name__ == '__main__':
    sys.exit(main())
