#!/usr/bin/env bash
# CPU time of whole processes exporting one day of reminders through the index: QLExportData
# against the sqlite3 shell writing the same rows as the same CSV text from a SQLite copy of
# the same database. Both run ROUNDS blocks of RUNS processes, the two sides alternating
# block by block so that the machine's drift falls on both; the CPU time (user + system) of
# each block is what bash's `times` reports for its children. An empty range on the engine
# shows the fixed cost of starting.
#
#   scripts/bench-startup.sh [BUILD_DIR]    (default build/release; needs QLExportData and
#                                            QLSampleData built there, and sqlite3)
#
# STARTUP_ROWS (default 100000) and STARTUP_RUNS / STARTUP_ROUNDS (default 100 / 4) change
# the database and the number of processes; STARTUP_WORK names the scratch folder (default:
# a new one under /tmp, removed at the end).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build/release}" && pwd)"
rows="${STARTUP_ROWS:-100000}"
runs="${STARTUP_RUNS:-100}"
rounds="${STARTUP_ROUNDS:-4}"
work="${STARTUP_WORK:-$(mktemp -d /tmp/ql-startup.XXXXXX)}"
[[ -n "${STARTUP_WORK:-}" ]] || trap 'rm -rf "$work"' EXIT
export_tool="$build/tools/QLExportData/QLExportData"
sample_tool="$build/tools/QLSampleData/QLSampleData"
command -v sqlite3 >/dev/null || { echo "sqlite3 is needed" >&2; exit 1; }

# The same database on both sides: the engine's sample, and its every row exported and
# imported into SQLite, dates as ISO text so that a range is a text range on both.
mkdir -p "$work/db" "$work/config/Quillet"
export XDG_CONFIG_HOME="$work/config"
printf '[Locale]\nShortDateFormat=yyyy-MM-dd\nLongTimeFormat=HH:mm:ss\n[Export]\nCsvCodePage=65001\n' \
  >"$work/config/Quillet/settings.ini"
rm -f "$work/db/Quillet.db" "$work/verk.sqlite"
"$sample_tool" "$work/db/Quillet.db" --rows "$rows" --days 1000 --last-day 20241231 --index \
  >/dev/null
"$export_tool" 19000101 21001231 "$work/all.csv" CSV "$work/db" >/dev/null
sqlite3 "$work/verk.sqlite" "CREATE TABLE verk(DagsTimi TEXT, Texti TEXT);" ".mode csv" \
  ".separator ;" ".import --skip 1 $work/all.csv verk" \
  "CREATE INDEX verk_dagstimi ON verk(DagsTimi);"
cat >"$work/day.sql" <<EOF
.mode list
.separator "" "\r\n"
.output $work/sqlite.csv
SELECT '"DATETIME";"TEXT"' UNION ALL SELECT * FROM (SELECT '"' || DagsTimi || '";"' ||
  replace(Texti, '"', '""') || '"' FROM verk
  WHERE DagsTimi >= '2024-01-01' AND DagsTimi < '2024-01-02');
EOF

engine_day() { "$export_tool" 20240101 20240101 "$work/engine.csv" CSV "$work/db" >/dev/null; }
engine_empty() { "$export_tool" 20300101 20300101 "$work/empty.csv" CSV "$work/db" >/dev/null; }
sqlite_day() { sqlite3 -init "$work/day.sql" "$work/verk.sqlite" .quit >/dev/null; }

engine_day
sqlite_day
cmp -s "$work/engine.csv" "$work/sqlite.csv" || { echo "the two CSV files differ" >&2; exit 1; }

# Milliseconds of CPU per process over one block of runs of `side`.
block() {
  (
    for ((i = 0; i < runs; i++)); do "$1"; done
    times >"$work/times"  # in this shell: a pipe would run it in a child that had none
    awk -v runs="$runs" 'NR == 2 {
      split($1, u, "m"); split($2, s, "m")
      printf "%.3f\n", ((u[1] * 60 + u[2]) + (s[1] * 60 + s[2])) * 1000 / runs }' "$work/times"
  )
}

declare -A total
sides=(engine_day sqlite_day engine_empty)
for ((round = 0; round < rounds; round++)); do
  for side in "${sides[@]}"; do
    total[$side]=$(awk -v a="${total[$side]:-0}" -v b="$(block "$side")" 'BEGIN { print a + b }')
  done
done
ms() { awk -v t="${total[$1]}" -v r="$rounds" 'BEGIN { printf "%.2f", t / r }'; }
echo "rows=$rows processes per side=$((runs * rounds)) load: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-34s %8s ms CPU\n' "QLExportData, one day" "$(ms engine_day)" \
  "sqlite3 shell, one day" "$(ms sqlite_day)" "QLExportData, empty range" "$(ms engine_empty)"
awk -v a="$(ms engine_day)" -v b="$(ms sqlite_day)" 'BEGIN { printf "ratio %.2fx\n", a / b }'
