#!/usr/bin/env bash
# Installs, only when missing, the Debian packages that the build, the tests, the
# benchmarks and the fuzz targets need. Safe to run again: it does nothing when all is there.
set -euo pipefail

packages=(
  g++ clang clang-format cmake ninja-build ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libbz2-dev libicu-dev libcrypto++-dev libreadline-dev libxml2-dev
  libinih-dev libxml2-utils faketime
  sqlite3 libsqlite3-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  if ! command -v sudo >/dev/null; then
    echo "Not root and no sudo: install these packages as root, then run again." >&2
    exit 1
  fi
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
