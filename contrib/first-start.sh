#!/usr/bin/env bash
# Usage: first-start.sh TAVRIND DATADIR [tavrind options...]
# Gives DATADIR a tavrin.conf when it has none, the way run-node.sh needs it:
# tavrind's first start writes the file with fresh RPC credentials and stops,
# asking to be run again. Says "wrote DATADIR/tavrin.conf ..." only when the
# file was written; otherwise shows what the start said and exits 1. Does
# nothing when the file exists.
set -euo pipefail

TAVRIND=$1
DATADIR=$2
shift 2
CONF="$DATADIR/tavrin.conf"
[ -e "$CONF" ] && exit 0

status=0
output=$("$TAVRIND" "$@" 2>&1) || status=$?
if [ -s "$CONF" ]; then
  echo "wrote $CONF with fresh RPC credentials"
  exit 0
fi
# An empty file is what a start leaves when it could not write the real one.
[ -e "$CONF" ] && [ ! -s "$CONF" ] && rm -f "$CONF"
echo "the first start of tavrind did not write $CONF (exit code $status):" >&2
printf '%s\n' "$output" >&2
exit 1
