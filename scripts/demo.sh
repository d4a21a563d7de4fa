#!/usr/bin/env bash
# Builds QLExportData and QLSampleData (Release), makes a sample Quillet.db of a few
# hundred reminders over the last 60 days, and exports the last 30 days as CSV and as XML,
# printing both files. The CSV file is in code page 1252; it is shown converted to UTF-8.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build/release}"

"$root/scripts/install-deps.sh"

export CCACHE_DIR="${CCACHE_DIR:-$root/.cache/ccache}"
export CCACHE_BASEDIR="$root"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQL_BUILD_TESTS=OFF
cmake --build "$build" -j 2 --target QLExportData QLSampleData

exporter="$build/tools/QLExportData/QLExportData"
sampler="$build/tools/QLSampleData/QLSampleData"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data"
# The settings file of the demo alone: dates as yyyy-MM-dd and HH:mm:ss, whatever the locale.
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME/Quillet"
printf '[Locale]\nShortDateFormat=yyyy-MM-dd\nLongTimeFormat=HH:mm:ss\n' \
  >"$XDG_CONFIG_HOME/Quillet/settings.ini"

run() {
  echo "\$ $*"
  (cd "$work" && "$@")
  echo
}

run "$sampler" data/Quillet.db --rows 300 --days 60
run "$exporter" TODAY-30 TODAY reminders.csv CSV data
run "$exporter" TODAY-30 TODAY reminders.csv XML data

echo "=== reminders.csv ==="
iconv -f CP1252 -t UTF-8 "$work/reminders.csv" | tr -d '\r'
echo
echo "=== reminders.xml ==="
tr -d '\r' <"$work/reminders.xml"
echo
