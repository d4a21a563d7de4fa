#!/usr/bin/env bash
# Builds a Release build and shows QLExportData at work on a few command lines.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build/release}"

"$root/scripts/install-deps.sh"

export CCACHE_DIR="${CCACHE_DIR:-$root/.cache/ccache}"
export CCACHE_BASEDIR="$root"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQL_BUILD_TESTS=OFF
cmake --build "$build" -j 2 --target QLExportData

exporter="$build/tools/QLExportData/QLExportData"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

run() {
  echo "\$ QLExportData $*"
  set +e
  (cd "$work" && XDG_CONFIG_HOME="$work/config" "$exporter" "$@")
  echo "[exit status $?]"
  set -e
  echo
}

run TODAY
run TODAY-7 TODAY "$work/out.csv"
run 20130229 TODAY "$work/out.csv"
run TODAY TODAY+3000000 "$work/out.csv"   # the rejected date shows what TODAY became
mkdir -p "$work/data" && : > "$work/data/Quillet.db"
run 20130401 20130401 "$work/out.xml" XML "$work/data"
