#!/usr/bin/env python3
"""Reads a CSV file as UTF-8 with the csv module and prints each row as a
JSON list on a line of its own ("ROW [...]"), after "BOM 0" or "BOM 1", then
"END"."""

import csv
import io
import json
import sys

with open(sys.argv[1], encoding='utf-8', newline='') as fh:
    data = fh.read()
print('BOM %d' % (1 if data.startswith('\ufeff') else 0))
for row in csv.reader(io.StringIO(data, newline='')):
    print('ROW ' + json.dumps(row, ensure_ascii=True))
print('END')
