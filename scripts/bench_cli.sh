#!/usr/bin/env bash
# Times `gridport convert` on a folder of 40 small workbooks (20 copies each of
# xls_small.xls and xlsx_small.xlsx) with -j 1 and -j 2 in one run, and
# `gridport convert` against `gridport AUTO` on xlsx_large.xlsx.
#   scripts/bench_cli.sh GRIDPORT [DATA]     (DATA: the generated benchmark
#   workbooks, default $BENCH_DATA or /work/bench-data; make them with
#   make_workbooks.py of the shared benchmarks)
# Prints one line per measurement (the median of RUNS runs, default 3) and the
# machine's load average before the first.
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

# Median wall time in seconds of `"$@"`, each run into a fresh output folder.
median() {
  local times=()
  for _ in $(seq "$runs"); do
    rm -rf "$work/out"
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc)")
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), processors: $(nproc)"
j1=$(median "$bin" convert -q -j 1 -o "$work/out" "$work/in")
j2=$(median "$bin" convert -q -j 2 -o "$work/out" "$work/in")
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
  a=$(median auto)
  c=$(median "$bin" convert -q -o "$work/out/" "$large")
  echo "xlsx_large: AUTO ${a} s, convert ${c} s"
fi
