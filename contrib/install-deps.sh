#!/usr/bin/env bash
# Installs the Debian 12 packages the build needs, only when some are missing.
# Runs as root (or through sudo when available); does nothing when all are present.
set -euo pipefail

PACKAGES=(
  build-essential clang cmake ninja-build pkg-config python3 libgtest-dev libbenchmark-dev
  qtbase5-dev qttools5-dev-tools
  # the window: Qt's translation tools and own translations, the MNG plug-in of
  # the spinner, an X server for runs that need one, a font for offscreen text
  qttools5-dev qttranslations5-l10n qt5-image-formats-plugins xvfb xauth fonts-dejavu-core
  # the notification tests run a private session bus
  dbus-daemon
  libboost-all-dev libssl-dev libdb5.3++-dev db5.3-util
  libleveldb-dev libsnappy-dev libsecp256k1-dev libminiupnpc-dev liblz4-dev libxxhash-dev
  openssl curl locales
  # the tests' independent checks of secure messages and their database
  python3-cryptography python3-lz4 python3-xxhash python3-plyvel
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
    echo "missing packages: ${missing[*]}; run this script as root" >&2
    exit 1
  fi
fi

echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# apt's and dpkg's progress go to a log, shown only when something fails.
LOG=$(mktemp "${TMPDIR:-/tmp}/tavrin-install-deps.XXXXXX")
if ! { $SUDO apt-get update -qq && \
       $SUDO apt-get install -y -qq --no-install-recommends -o Dpkg::Use-Pty=0 "${missing[@]}"; } >"$LOG" 2>&1; then
  cat "$LOG" >&2
  echo "installing packages failed (log: $LOG)" >&2
  exit 1
fi
rm -f "$LOG"
echo "installed: ${missing[*]}"
