#!/usr/bin/env bash
# Whole-process timings of one-shot statements as a user runs them: `vuzode DIR "SQL"` against
# the `sqlite3` shell with its defaults on the same rows, each statement in a new process with
# the files already in the OS cache, output to /dev/null, the two alternating, median of three.
# Prints `ratio shell_NAME X` (our time / sqlite3's) and, where /usr/bin/time exists,
# `peak_mib shell_NAME M` (our peak resident memory). Installs nothing; skips without sqlite3.
#   bash bench/shell_vs_sqlite3.sh [ROWS]     (default 1,000,000; needs build/bin/vuzode, or
#                                             the shell named by VUZODE)
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${1:-1000000}
vuzode=${VUZODE:-$PWD/build/bin/vuzode}
if ! command -v sqlite3 > /dev/null; then
  echo "sqlite3 is not installed: nothing to compare with (tools/setup.sh installs it)"
  exit 0
fi
[ -x "$vuzode" ] || { echo "$vuzode is missing: build first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# b (id primary key, g 0-99, u 0 .. 10^9, t a 20-character text): the same CSV for both.
awk -v n="$rows" 'BEGIN { srand(7); for (i = 1; i <= n; ++i)
  printf "%d,%d,%d,t%019d\n", i, i % 100, int(rand() * 1000000000), int(rand() * 1e15) }' \
  > "$work/b.csv"

now() { date +%s%N; }
# Runs the command given as arguments; prints its microseconds and its peak KiB (0 unknown).
measure() {
  local start end peak=0
  start=$(now)
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f %M -o "$work/peak" "$@" > /dev/null 2>&1 || true
    end=$(now)
    peak=$(tail -1 "$work/peak")
  else
    "$@" > /dev/null 2>&1 || true
    end=$(now)
  fi
  echo "$(( (end - start) / 1000 )) $peak"
}
median() { printf '%s\n' "$@" | sort -n | sed -n 2p; }

mkdir "$work/ours"
import_ours() {
  rm -rf "$work/ours"
  "$vuzode" "$work/ours" "CREATE TABLE b (id INTEGER, g INTEGER, u INTEGER, t VARCHAR(20),
    PRIMARY KEY (id))" > /dev/null
  "$vuzode" "$work/ours" ".import --csv $work/b.csv b" > /dev/null
}
import_theirs() {
  rm -f "$work/lite.db"
  sqlite3 "$work/lite.db" "CREATE TABLE b (id INTEGER PRIMARY KEY, g INTEGER, u INTEGER, t TEXT);"
  sqlite3 -csv "$work/lite.db" ".import $work/b.csv b"
}

report() {  # name, our times, their times, our peaks
  local name=$1 ours theirs peak
  ours=$(median $2) theirs=$(median $3) peak=$(median $4)
  awk -v n="$name" -v o="$ours" -v t="$theirs" 'BEGIN { printf "ratio shell_%s %.2f\n", n, o / t }'
  [ "$peak" != 0 ] && awk -v n="$name" -v p="$peak" 'BEGIN { printf "peak_mib shell_%s %.1f\n", n, p / 1024 }'
  return 0
}

# The import, timed whole.
o_times="" t_times="" o_peaks=""
for run in 1 2 3; do
  start=$(now); import_theirs; end=$(now); t_times+=" $(( (end - start) / 1000 ))"
  start=$(now); import_ours; end=$(now); o_times+=" $(( (end - start) / 1000 ))"
  o_peaks+=" 0"
done
report import "$o_times" "$t_times" "$o_peaks"

statements=(
  "count|SELECT COUNT(*) FROM b|SELECT COUNT(*) FROM b"
  "count_filter|SELECT COUNT(*) FROM b WHERE u > 500000000|SELECT COUNT(*) FROM b WHERE u > 500000000"
  "sum|SELECT SUM(u) FROM b|SELECT SUM(u) FROM b"
  "group|SELECT g, COUNT(*), SUM(u) FROM b GROUP BY g|SELECT g, COUNT(*), SUM(u) FROM b GROUP BY g"
  "top10|SELECT id, u FROM b ORDER BY u TOP 10|SELECT id, u FROM b ORDER BY u LIMIT 10"
  "order|SELECT id, u, t FROM b ORDER BY u|SELECT id, u, t FROM b ORDER BY u"
  "lookup|SELECT * FROM b WHERE id = 777777|SELECT * FROM b WHERE id = 777777"
  "range_count|SELECT COUNT(*) FROM b WHERE id BETWEEN 1000 AND 200000|SELECT COUNT(*) FROM b WHERE id BETWEEN 1000 AND 200000"
  "filter_rows|SELECT id, u FROM b WHERE g = 7 AND u > 500000000|SELECT id, u FROM b WHERE g = 7 AND u > 500000000"
  # Changes last, each run on other rows ({run} is the run's number).
  "update|UPDATE b SET u = u + 1, t = 'changed' WHERE g = 1{run}|UPDATE b SET u = u + 1, t = 'changed' WHERE g = 1{run}"
  "delete|DELETE FROM b WHERE g = 2{run} AND u > 500000000|DELETE FROM b WHERE g = 2{run} AND u > 500000000"
)
# Both files into the OS cache first.
cat "$work/lite.db" "$work"/ours/* > /dev/null
for entry in "${statements[@]}"; do
  IFS='|' read -r name ours theirs <<< "$entry"
  o_times="" t_times="" o_peaks=""
  for run in 1 2 3; do
    read -r us _ <<< "$(measure sqlite3 -list "$work/lite.db" "${theirs//\{run\}/$run}")"
    t_times+=" $us"
    read -r us peak <<< "$(measure "$vuzode" -list "$work/ours" "${ours//\{run\}/$run}")"
    o_times+=" $us" o_peaks+=" $peak"
  done
  report "$name" "$o_times" "$t_times" "$o_peaks"
done
