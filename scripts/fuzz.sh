#!/usr/bin/env bash
# Builds one libFuzzer target with clang (ASan + UBSan) and fuzzes it for a while.
#   scripts/fuzz.sh TARGET [SECONDS]      e.g. scripts/fuzz.sh database_open_fuzz 600
# New inputs go to a scratch copy of the seed corpus; add the interesting ones to
# fuzz/<name>/corpus by hand. Crash inputs are written to the current folder.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
target="${1:?usage: scripts/fuzz.sh TARGET [SECONDS]}"
seconds="${2:-600}"
build="${BUILD_DIR:-$root/build/fuzz}"

"$root/scripts/install-deps.sh"
export CCACHE_DIR="${CCACHE_DIR:-$root/.cache/ccache}"
CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQL_BUILD_FUZZ=ON -DQL_SANITIZE=ON -DQL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j 2 --target "$target"

binary="$(find "$build/fuzz" -type f -name "$target" -perm -u+x | head -n1)"
seeds="$root/fuzz/$(basename "$(dirname "$binary")")/corpus"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cp -r "$seeds/." "$scratch/"
"$binary" -max_total_time="$seconds" -rss_limit_mb=2048 "$scratch"
