#!/usr/bin/env bash
# Runs each variant of xml_save alone in its own process, alternating, and prints the
# median time and peak memory of each and their ratios (ours / libxml2).
#   bench/xml_save/compare.sh build/release/bench/xml_save/xml_save [runs] [records]
set -euo pipefail
binary="$1"
runs="${2:-5}"
records="${3:-1000000}"

results=""
for ((i = 0; i < runs; ++i)); do
  for variant in ours libxml2; do
    line="$("$binary" --peak-memory="$variant" --records="$records")"
    echo "$line"
    results+="$line"$'\n'
  done
done

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
field() { grep "variant=$1 " <<<"$results" | sed -E "s/.* $2=([0-9.]+).*/\1/" | median; }

ours_seconds="$(field ours seconds)"
libxml2_seconds="$(field libxml2 seconds)"
ours_cpu="$(field ours cpu_seconds)"
libxml2_cpu="$(field libxml2 cpu_seconds)"
ours_rss="$(field ours max_rss_kib)"
libxml2_rss="$(field libxml2 max_rss_kib)"
echo "median seconds: ours $ours_seconds, libxml2 $libxml2_seconds"
echo "median CPU seconds: ours $ours_cpu, libxml2 $libxml2_cpu"
echo "median peak KiB: ours $ours_rss, libxml2 $libxml2_rss"
awk -v a="$ours_seconds" -v b="$libxml2_seconds" -v c="$ours_cpu" -v d="$libxml2_cpu" \
  -v e="$ours_rss" -v f="$libxml2_rss" \
  'BEGIN { printf "ratios: time %.2f, CPU time %.2f, peak memory %.2f\n", a / b, c / d, e / f }'
