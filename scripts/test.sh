#!/usr/bin/env bash
# The project's test command: installs what is missing, builds a Debug build with
# AddressSanitizer and UBSan, and runs every test. Exits non-zero on any failure.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build/test}"

"$root/scripts/install-deps.sh"
"$root/scripts/format.sh" --check

export CCACHE_DIR="${CCACHE_DIR:-$root/.cache/ccache}"
export CCACHE_BASEDIR="$root"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DQL_SANITIZE=ON -DQL_BUILD_TESTS=ON -DQL_BUILD_BENCH=ON
"$root/scripts/check-link-graph.sh" "$build"
cmake --build "$build" -j 2

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# A test that hangs (a deadlock) fails after five minutes instead of holding up the run.
ctest --test-dir "$build" --output-on-failure -j 2 --timeout 300
