#!/usr/bin/env bash
# Installs what is missing, builds tavrind (Release, in build-release/) and runs
# the headless node in the foreground on the main network, its data in the
# default data directory (~/Library/Application Support/Tavrinvx), or in
# $TAVRIN_DATADIR when set. Extra arguments go to tavrind.
# It stays on this machine: no DNS seeds, no UPnP, no address discovery,
# listening on 127.0.0.1 only. SIGTERM or Ctrl-C stops it.
set -euo pipefail
cd "$(dirname "$0")/.."

./contrib/install-deps.sh

LAUNCHER=()
if command -v ccache >/dev/null 2>&1; then
  LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTAVRIN_BUILD_TESTS=OFF -DTAVRIN_BUILD_BENCH=OFF "${LAUNCHER[@]}"
cmake --build build-release --target tavrind -j"$(nproc)"

OPTS=(-dnsseed=0 -upnp=0 -discover=0 -bind=127.0.0.1)
if [ -n "${TAVRIN_DATADIR:-}" ]; then
  DATADIR=$TAVRIN_DATADIR
  mkdir -p "$DATADIR"
  OPTS=(-datadir="$DATADIR" "${OPTS[@]}")
else
  DATADIR="$HOME/Library/Application Support/Tavrinvx"
fi
# A first start writes tavrin.conf with fresh RPC credentials and stops.
./contrib/first-start.sh build-release/src/tavrind "$DATADIR" "${OPTS[@]}" "$@"
exec build-release/src/tavrind "${OPTS[@]}" "$@"
