#!/usr/bin/env bash
# Times `gridport convert` on a folder of 40 small workbooks (20 copies each of
# xls_small.xls and xlsx_small.xlsx) with -j 1 and -j 2 in one run, and
# `gridport convert` against `gridport AUTO` on xlsx_large.xlsx.
#   scripts/bench_cli.sh GRIDPORT [DATA]     (DATA: the generated benchmark
#   workbooks, default $BENCH_DATA or /work/bench-data; make them with
#   make_workbooks.py of the shared benchmarks)
# Prints one line per measurement (the medians of RUNS runs of each command,
# default 3, the two commands of a pair run in turn) and the machine's load
# average before the first.
set -euo pipefail
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
data=${2:-${BENCH_DATA:-/work/bench-data}}
runs=${RUNS:-3}
for name in xls_small.xls xlsx_small.xlsx; do
  [ -f "$data/$name" ] || { echo "bench_cli: $data/$name is missing" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in"
for i in $(seq -w 1 20); do
  cp "$data/xls_small.xls" "$work/in/small_$i.xls"
  cp "$data/xlsx_small.xlsx" "$work/in/small_$i.xlsx"
done

# One run's wall time in seconds, into a fresh output folder.
wall() {
  rm -rf "$work/out"
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

# The medians of two commands, given as the names of two functions, run in
# turn (a, b, a, b, ...) so that a change of the machine's load falls on both.
paired_medians() {
  local a=() b=()
  for _ in $(seq "$runs"); do
    a+=("$(wall "$1")")
    b+=("$(wall "$2")")
  done
  local middle=$(((runs + 1) / 2))
  echo "$(printf '%s\n' "${a[@]}" | sort -n | sed -n "${middle}p") $(printf '%s\n' "${b[@]}" | sort -n | sed -n "${middle}p")"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), processors: $(nproc)"
jobs1() { "$bin" convert -q -j 1 -o "$work/out" "$work/in"; }
jobs2() { "$bin" convert -q -j 2 -o "$work/out" "$work/in"; }
read -r j1 j2 < <(paired_medians jobs1 jobs2)
echo "40 small workbooks: -j 1 ${j1} s, -j 2 ${j2} s, ratio $(echo "scale=3; $j2 / $j1" | bc)"
# Both -j runs give the same files.
"$bin" convert -q -j 1 -o "$work/one" "$work/in"
"$bin" convert -q -j 2 -o "$work/two" "$work/in"
diff -r "$work/one" "$work/two" >/dev/null && echo "-j 1 and -j 2 outputs: identical" || echo "-j 1 and -j 2 outputs: DIFFER"
rm -rf "$work/one" "$work/two" "$work/in"

if [ -f "$data/xlsx_large.xlsx" ]; then
  large="$data/xlsx_large.xlsx"
  printf '[Options]\r\nConversionMode=SINGLE\r\nConversionSheet=EVERY\r\nActionFile=REPLACE\r\nEncoding=UTF-8\r\nPrimaryFyle=%s\r\nPrimaryCatalog=%s\r\nFinalCatalog=%s\r\nFinalFile=xlsx_large.csv\r\n' \
    "$(basename "$large")" "$(dirname "$large")" "$work/out" >"$work/AutoSettings.ini"
  auto() { mkdir -p "$work/out" && cd "$work" && "$bin" AUTO; }
  convert() { "$bin" convert -q -o "$work/out/" "$large"; }
  read -r a c < <(paired_medians auto convert)
  echo "xlsx_large: AUTO ${a} s, convert ${c} s"
fi
