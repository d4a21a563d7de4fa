#!/usr/bin/env bash
# Compares the table and export benchmarks (bench/table, bench/export) of two git revisions
# on this machine in one session: builds both in Release from worktrees under a scratch
# folder, then runs the two builds' benchmarks in turn, ROUNDS times (the order of the two
# alternates from round to round, so drift of the machine falls on both), and prints per
# case the median real time of each revision and the ratio B/A.
#
#   scripts/bench-compare.sh [--rounds N] REV_A REV_B
#
# QL_BENCH_ROWS (passed on) changes the benchmarks' row count; BENCH_FILTER (a benchmark
# regex, default: the engine's cases, as the SQLite cases do not change with the code)
# chooses the cases; BENCH_WORK names the scratch folder (default: a new one under /tmp,
# removed at the end unless BENCH_KEEP=1).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

rounds=3
if [[ "${1:-}" == "--rounds" ]]; then
  rounds="$2"
  shift 2
fi
if (($# != 2)); then
  echo "usage: scripts/bench-compare.sh [--rounds N] REV_A REV_B" >&2
  exit 2
fi
filter="${BENCH_FILTER:-[Ee]ngine}"
work="${BENCH_WORK:-$(mktemp -d /tmp/ql-bench-compare.XXXXXX)}"
mkdir -p "$work/results"

sides=(a b)
declare -A revision
revision[a]="$(git -C "$root" rev-parse --verify "$1^{commit}")"
revision[b]="$(git -C "$root" rev-parse --verify "$2^{commit}")"

cleanup() {
  for side in "${sides[@]}"; do
    if [[ -d "$work/$side/src" ]]; then
      git -C "$root" worktree remove --force "$work/$side/src" || true
    fi
  done
  if [[ "${BENCH_KEEP:-0}" != 1 ]]; then rm -rf "$work"; fi
}
trap cleanup EXIT

export CCACHE_DIR="${CCACHE_DIR:-$root/.cache/ccache}"
export CCACHE_NOHASHDIR=1
for side in "${sides[@]}"; do
  echo "== building ${side^^}: ${revision[$side]}"
  git -C "$root" worktree add --detach "$work/$side/src" "${revision[$side]}" >/dev/null
  # The same base folder name for both trees lets the second build reuse the first's cache.
  CCACHE_BASEDIR="$work/$side/src" cmake -S "$work/$side/src" -B "$work/$side/build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DQL_BUILD_TESTS=OFF -DQL_BUILD_BENCH=ON >/dev/null
  CCACHE_BASEDIR="$work/$side/src" cmake --build "$work/$side/build" -j 2 \
    --target table_bench export_bench >/dev/null
  mkdir -p "$work/$side/tmp"
done

for ((round = 1; round <= rounds; round++)); do
  order=(a b)
  if ((round % 2 == 0)); then order=(b a); fi
  for bench in table export; do
    for side in "${order[@]}"; do
      echo "== round $round/$rounds: $bench ${side^^}"
      # Each side makes its benchmark files in a folder of its own.
      out="$work/results/$bench.$side.$round"
      if ! TMPDIR="$work/$side/tmp" "$work/$side/build/bench/$bench/${bench}_bench" \
        --benchmark_filter="$filter" --benchmark_out="$out.json" \
        --benchmark_out_format=json >"$out.log" 2>&1; then
        cat "$out.log" >&2
        exit 1
      fi
    done
  done
done

python3 - "$work/results" "${revision[a]}" "${revision[b]}" <<'EOF'
import json, pathlib, re, statistics, sys

results, rev_a, rev_b = pathlib.Path(sys.argv[1]), sys.argv[2], sys.argv[3]
# Export cases ran on the random-order file alone before the date-ordered file came; they
# are keyed by the name the same case has had since, so revisions on both sides pair up.
def case_name(name):
    return re.sub(r"^(ExportCsv/[^/]+)/(index|noindex)/", r"\1/random/\2/", name)

times = {}  # (bench, case) -> side -> [ms]
order = []
for path in sorted(results.glob("*.json")):
    bench, side, _ = path.name.split(".", 2)
    for run in json.loads(path.read_text())["benchmarks"]:
        if run.get("run_type", "iteration") != "iteration":
            continue
        key = (bench, case_name(run["name"]))
        if key not in times:
            times[key] = {"a": [], "b": []}
            order.append(key)
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[run.get("time_unit", "ns")]
        times[key][side].append(run["real_time"] * scale)
# The minimum is the run the machine disturbed least; the median shows the usual run.
print(f"A = {rev_a}\nB = {rev_b}\nreal time in ms over the rounds: median and minimum\n")
print(f"{'case':<42} {'A med':>9} {'B med':>9} {'B/A':>6} {'A min':>9} {'B min':>9} {'B/A':>6}")
for key in sorted(order):
    a, b = times[key]["a"], times[key]["b"]
    if not a or not b:
        print(f"{key[1]:<42} (missing on one side)")
        continue
    ma, mb = statistics.median(a), statistics.median(b)
    print(f"{key[1]:<42} {ma:>9.2f} {mb:>9.2f} {mb / ma:>6.3f} "
          f"{min(a):>9.2f} {min(b):>9.2f} {min(b) / min(a):>6.3f}")
EOF
