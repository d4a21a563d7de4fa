#!/usr/bin/env bash
# The thread tests under ThreadSanitizer: a RelWithDebInfo build of its own that compiles
# only the thread-test executables (and the libraries they link), then runs them alone.
# Exits non-zero on any failure or data race.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TSAN_BUILD_DIR:-$root/build/tsan}"
targets=(storage_thread_tests tables_thread_tests)
tests='^(PageCacheThreadTest|TableThreadTest)\.'

export CCACHE_DIR="${CCACHE_DIR:-$root/.cache/ccache}"
export CCACHE_BASEDIR="$root"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQL_TSAN=ON -DQL_BUILD_TESTS=ON -DQL_BUILD_BENCH=OFF
cmake --build "$build" -j 2 --target "${targets[@]}"

export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
ctest --test-dir "$build" --output-on-failure --timeout 300 -R "$tests"
