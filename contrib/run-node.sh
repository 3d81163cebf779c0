#!/usr/bin/env bash
# Installs what is missing, builds tavrind (Release, in build-release/) and runs
# the headless node in the foreground on the test network, its data in
# $TAVRIN_DATADIR (default ~/.tavrin). Extra arguments go to tavrind.
# It stays on this machine: no DNS seeds, no UPnP discovery, no address
# discovery, listening on 127.0.0.1 only. SIGTERM or Ctrl-C stops it.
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

DATADIR=${TAVRIN_DATADIR:-$HOME/.tavrin}
mkdir -p "$DATADIR"
OPTS=(-datadir="$DATADIR" -testnet -dnsseed=0 -upnp=0 -discover=0 -bind=127.0.0.1)
if [ ! -e "$DATADIR/tavrin.conf" ]; then
  # A first start writes tavrin.conf with fresh RPC credentials and stops,
  # asking to be run again.
  build-release/src/tavrind "${OPTS[@]}" >/dev/null 2>&1 || true
  echo "wrote $DATADIR/tavrin.conf with fresh RPC credentials"
fi
exec build-release/src/tavrind "${OPTS[@]}" "$@"
