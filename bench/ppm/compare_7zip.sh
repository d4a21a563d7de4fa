#!/usr/bin/env bash
# Runs the PPM benchmark's corpora through 7-Zip's PPMd at the orders and memories of the
# PPM modes (and bzip2 -9), printing size, ratio and CPU time of compression and
# decompression, best of three. The 7-Zip figures include its archive header (about 120
# bytes) and its process start. Needs the 7zip package (7zz), installed by hand: it is a
# comparison point, not a dependency.
#
#   bench/ppm/compare_7zip.sh BUILD_DIR     (a Release build with QL_BUILD_BENCH=ON)
set -euo pipefail
build="${1:?usage: compare_7zip.sh BUILD_DIR}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/bench/ppm/ppm_bench" --write-corpus "$work/corpus"

# CPU seconds (user + system) of the command, best of three runs.
cpu_seconds() {
  local best=""
  for _ in 1 2 3; do
    local spent
    spent=$( { TIMEFORMAT='%U %S'; time "$@" >/dev/null 2>&1; } 2>&1 | awk '{print $1 + $2}')
    if [[ -z "$best" ]] || awk "BEGIN{exit !($spent < $best)}"; then best="$spent"; fi
  done
  echo "$best"
}

printf '%-10s %-16s %10s %8s %10s %10s\n' corpus coder bytes ratio% comp_MB/s dec_MB/s
for file in "$work"/corpus/*.txt; do
  name="$(basename "$file" .txt)"
  size=$(stat -c %s "$file")
  row() {  # coder, packed bytes, compression seconds, decompression seconds
    awk -v n="$name" -v c="$1" -v p="$2" -v s="$size" -v ct="$3" -v dt="$4" 'BEGIN{
      printf "%-10s %-16s %10d %8.2f %10.1f %10.1f\n", n, c, p, 100*p/s, s/1e6/ct, s/1e6/dt}'
  }
  for om in 2:2 3:3 4:7 5:16 7:22 8:25 10:40 13:100 16:100; do
    order=${om%:*}
    memory=${om#*:}
    archive="$work/$name-$order.7z"
    ct=$(cpu_seconds bash -c "rm -f '$archive'; 7zz a -t7z -mmt=1 -m0=PPMd:o=$order:mem=${memory}m '$archive' '$file'")
    dt=$(cpu_seconds 7zz e -so "$archive")
    row "7z o=$order m=$memory" "$(stat -c %s "$archive")" "$ct" "$dt"
  done
  ct=$(cpu_seconds bash -c "bzip2 -9 -k -c '$file' > '$work/$name.bz2'")
  dt=$(cpu_seconds bash -c "bzip2 -d -c '$work/$name.bz2'")
  row "bzip2 -9" "$(stat -c %s "$work/$name.bz2")" "$ct" "$dt"
done
