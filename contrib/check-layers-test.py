#!/usr/bin/env python3
"""Shows that the layer check and the layer helper catch what they claim to,
on small trees made for the purpose. Run by CTest as layers_selftest."""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, 'check-layers.py')
HELPER = os.path.join(os.path.dirname(HERE), 'cmake', 'TavrinLayers.cmake')
CMAKE = 'cmake'

# Two layers, low below high, and a test binary that links only low.
BASE_TARGETS = {
    'low': {'files': ['src/low.h', 'src/low.cpp'], 'links': []},
    'high': {'files': ['src/high.h', 'src/high.cpp'], 'links': ['low']},
    'test_low': {'files': ['src/test/low/low_tests.cpp'], 'links': ['low']},
}
BASE_FILES = {
    'src/low.h': '',
    'src/low.cpp': '#include "low.h"\n',
    'src/high.h': '#include "low.h"\n',
    'src/high.cpp': '#include "high.h"\n#include <vector>\n',
    'src/test/low/low_tests.cpp': '#include "low.h"\n#include "test/lib/helper.h"\n',
    'src/test/lib/helper.h': '#include "low.h"\n',
    'src/CMakeLists.txt': '# not code\n',
}


def run_checker(files, targets):
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w') as fh:
                fh.write(text)
        manifest = os.path.join(root, 'layers.json')
        with open(manifest, 'w') as fh:
            json.dump({'targets': targets}, fh)
        proc = subprocess.run([sys.executable, CHECKER, '--root', root, '--manifest', manifest],
                              capture_output=True, text=True)
        return proc.returncode, proc.stdout


class LayerCheck(unittest.TestCase):
    def test_cases(self):
        # (name, files changed or added, targets changed, expected lines; none = clean)
        cases = [
            ('clean tree', {}, {}, []),
            ('lower layer includes a higher header',
             {'src/low.cpp': '#include "low.h"\n#include "high.h"\n'}, {},
             ['src/low.cpp:2: includes "high.h" of high, which low does not link',
              'high and low include each other: src/high.h includes "low.h"; src/low.cpp includes "high.h"']),
            ('header no library lists', {'src/stray.h': ''}, {},
             ['src/stray.h: belongs to no library (list it in src/CMakeLists.txt)']),
            ('file listed twice', {}, {'high': {'files': ['src/high.h', 'src/high.cpp', 'src/low.h'],
                                                'links': ['low']}},
             ['src/low.h: listed in both low and high']),
            ('layers that link each other',
             {'src/low.cpp': '#include "high.h"\n'}, {'low': {'files': ['src/low.h', 'src/low.cpp'],
                                                             'links': ['high']}},
             ['link cycle: high -> low -> high',
              'high and low include each other: src/high.h includes "low.h"; src/low.cpp includes "high.h"']),
            ('test helper reaches a layer the binary does not link',
             {'src/test/lib/helper.h': '#include "high.h"\n'}, {},
             ['src/test/low/low_tests.cpp:2: includes "test/lib/helper.h", which includes "high.h" of high, '
              'which test_low does not link']),
        ]
        for name, files, targets, expected in cases:
            with self.subTest(name):
                all_files = dict(BASE_FILES, **files)
                all_targets = dict(BASE_TARGETS, **targets)
                rc, out = run_checker(all_files, all_targets)
                lines = out.splitlines()
                if expected:
                    self.assertEqual(rc, 1, out)
                    self.assertEqual(lines[:-1], expected, out)
                    self.assertEqual(lines[-1], f'{len(expected)} layer violation(s)')
                else:
                    self.assertEqual(rc, 0, out)


class LayerHelper(unittest.TestCase):
    def configure(self, listed):
        with tempfile.TemporaryDirectory() as root:
            with open(os.path.join(root, 'present.cpp'), 'w') as fh:
                fh.write('int present() { return 1; }\n')
            with open(os.path.join(root, 'CMakeLists.txt'), 'w') as fh:
                fh.write('cmake_minimum_required(VERSION 3.25)\nproject(t LANGUAGES CXX)\n'
                         f'include({HELPER})\ntavrin_layer(t_layer {" ".join(listed)})\n')
            proc = subprocess.run([CMAKE, '-S', root, '-B', os.path.join(root, 'build')],
                                  capture_output=True, text=True)
            return proc.returncode, proc.stdout + proc.stderr

    def test_listed_file_that_does_not_exist_fails_configure(self):
        rc, out = self.configure(['present.cpp', 'missing.h'])
        self.assertNotEqual(rc, 0, out)
        self.assertRegex(out, r'listed file \S*missing\.h\s+does not\s+exist')

    def test_listed_files_that_exist_configure(self):
        rc, out = self.configure(['present.cpp'])
        self.assertEqual(rc, 0, out)


if __name__ == '__main__':
    parser = argparse.ArgumentParser()
    parser.add_argument('--cmake', default='cmake')
    args, rest = parser.parse_known_args()
    CMAKE = args.cmake
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
