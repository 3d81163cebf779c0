#!/usr/bin/env bash
# Installs what is missing, builds tavrin-qt and tavrind (Release, in
# build-release/) and runs the program on the main network, its data in the
# default data directory (~/Library/Application Support/Tavrinvx), or in
# $TAVRIN_DATADIR when set: with a display (DISPLAY or WAYLAND_DISPLAY) the
# window, tavrin-qt -server (so tavrind's command client reaches it); without
# one, or with TAVRIN_HEADLESS=1, the headless node tavrind in the foreground.
# Extra arguments go to the program.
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
cmake --build build-release --target tavrind tavrin-qt -j"$(nproc)"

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
if [ "${TAVRIN_HEADLESS:-0}" = 1 ]; then
  echo "TAVRIN_HEADLESS=1: running the headless node tavrind instead of the window" >&2
elif [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): running the headless node tavrind instead of the window" >&2
else
  exec build-release/src/tavrin-qt -server "${OPTS[@]}" "$@"
fi
exec build-release/src/tavrind "${OPTS[@]}" "$@"
