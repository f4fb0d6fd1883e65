#!/usr/bin/env bash
# Runs every benchmark of a Release build with the benchmarks: each comparison program on
# every core (its one-thread table and its table at the libraries' defaults), then under
# taskset on cores 0 and 1 (its table at the defaults there: two cores for every library);
# the scaling program once; then the tool's, Pillow's quantizer's and the batch's
# benchmarks.
#   bench/run_all.sh [BUILD_DIR]   BUILD_DIR defaults to build-bench
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${1:-build-bench}
started=$(date +%s)
for program in "$BUILD"/bench/bench_*; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  name=$(basename "$program")
  echo "=== $name"
  "$program"
  [ "$name" = bench_scaling ] && continue
  echo "=== $name on two cores (taskset -c 0,1)"
  taskset -c 0,1 "$program" --threads=all
done
echo "=== bench_tool.sh"
bench/bench_tool.sh "$BUILD/cli/trel"
echo "=== bench_quantize.py"
/usr/bin/python3 bench/bench_quantize.py
echo "=== bench_batch.py"
# 500 files (of its 2,000 by default) keep the whole set near half an hour; the files per
# second hardly change with the count.
/usr/bin/python3 bench/bench_batch.py "$BUILD" --files 500
echo "=== the benchmarks took $((($(date +%s) - started) / 60)) min"
