#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs them.
#   fuzz/run.sh [SECONDS]   every target for SECONDS (default 60), in parallel
#   fuzz/run.sh --smoke     every target over its seeds and regression inputs, then 10 s;
#                           the cost targets' seeds also replayed as in the cost run
#   fuzz/run.sh --cost [SECONDS]  the cost run: the metafile, PNG, TIFF, JPEG, WebP, GIF,
#                           JPEG XL, HEIF and AVIF readers at the library's real pixel limit (2^28), failing any input
#                           that takes more than 10 s or 2 GiB (default 60 s)
# Fails when any target finds a crash, a leak, a timeout or runs out of memory.
# TREL_FUZZ_BUILD names the build folder (default build-fuzz); TREL_FUZZ_TARGETS, a
# space-separated list of short names (pcx tiff ...), limits the run to those targets.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=long
seconds=${1:-60}
if [ "${1:-}" = "--smoke" ]; then
  mode=smoke
  seconds=10
elif [ "${1:-}" = "--cost" ]; then
  mode=cost
  seconds=${2:-60}
fi
# The readers whose cost (time and memory per input) is searched at the real limit.
cost_targets="wmf png tiff jpeg webp gif jxl heif avif"

build=${TREL_FUZZ_BUILD:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTREL_BUILD_FUZZ=ON -DTREL_SANITIZE=ON -DTREL_BUILD_TESTS=OFF -DTREL_WITH_QT=OFF \
  -DTREL_WERROR="${TREL_WERROR:-OFF}" >/dev/null
cmake --build "$build" -j "$(nproc)"
rm -rf "$build/seeds"
# The HEIC seeds are written through x265, which keeps a few blocks it never frees.
LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp "$build/fuzz/make_seeds" "$build/seeds" >/dev/null
mkdir -p "$build/corpus" "$build/crashes" "$build/logs"

run_target() {
  local binary=$1 name
  name=$(basename "$binary")
  local short=${name#fuzz_}
  local corpus=$build/corpus/$name
  # The targets cap images at 2^22 pixels (16 MiB at 4 bytes a pixel) and inputs stay
  # below 1 MiB, so a single allocation above 128 MiB is one that the input did not
  # pay for.
  local args=(-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=128 -print_final_stats=0
    "-artifact_prefix=$build/crashes/$name-")
  # At the real pixel limit a single image may take its 768 MiB; what counts is that no
  # input takes more than a few seconds or 2 GiB in all.
  local cost_args=(-timeout=10 -rss_limit_mb=2048 -print_final_stats=0
    "-artifact_prefix=$build/crashes/cost-$name-")
  [ -f "fuzz/$short.dict" ] && args+=("-dict=fuzz/$short.dict")
  [ -f "fuzz/$short.dict" ] && cost_args+=("-dict=fuzz/$short.dict")
  mkdir -p "$corpus"
  local inputs=("$build/seeds/$short")
  [ -d "fuzz/regressions/$short" ] && inputs+=("fuzz/regressions/$short")
  if [ "$mode" = cost ]; then
    corpus=$build/corpus-cost/$name
    mkdir -p "$corpus"
    if TREL_FUZZ_COST=1 "$binary" "${cost_args[@]}" -max_total_time="$seconds" "$corpus" \
        "${inputs[@]}" >"$build/logs/$name.cost" 2>&1; then
      echo "ok   $name (cost)"
      return 0
    fi
    echo "FAIL $name (cost): see $build/logs/$name.cost"
    tail -n 30 "$build/logs/$name.cost"
    return 1
  fi
  if [ "$mode" = smoke ]; then
    # Every seed and every input that once failed must pass, then a short search.
    "$binary" "${args[@]}" -runs=0 "${inputs[@]}" >"$build/logs/$name.replay" 2>&1 || {
      echo "FAIL $name (replay): see $build/logs/$name.replay"; return 1; }
    if [[ " $cost_targets " == *" $short "* ]]; then
      TREL_FUZZ_COST=1 "$binary" "${cost_args[@]}" -runs=0 "${inputs[@]}" \
        >"$build/logs/$name.cost-replay" 2>&1 || {
        echo "FAIL $name (cost replay): see $build/logs/$name.cost-replay"; return 1; }
    fi
  fi
  if [ "$mode" = smoke ] && [ -d "fuzz/open/$short" ]; then
    # A finding that is not fixed yet (fuzz/open/README.md) would fail every short
    # search; the long runs keep reporting it.
    echo "open $name: known unfixed finding in fuzz/open/$short, short search skipped"
    return 0
  fi
  if "$binary" "${args[@]}" -max_total_time="$seconds" "$corpus" "${inputs[@]}" \
      >"$build/logs/$name.log" 2>&1; then
    echo "ok   $name"
  else
    echo "FAIL $name: see $build/logs/$name.log"
    tail -n 30 "$build/logs/$name.log"
    return 1
  fi
}
export -f run_target
export mode seconds build cost_targets

targets=$(find "$build/fuzz" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x | sort)
if [ -n "${TREL_FUZZ_TARGETS:-}" ] || [ "$mode" = cost ]; then
  chosen=""
  for short in ${TREL_FUZZ_TARGETS:-$cost_targets}; do chosen+=" $build/fuzz/fuzz_$short"; done
  targets=$chosen
fi
failed=0
printf '%s\n' $targets | xargs -P "$(nproc)" -I{} bash -c 'run_target {}' || failed=1
count=$(printf '%s\n' $targets | wc -l)
if [ "$failed" -ne 0 ]; then
  echo "fuzz: failures among $count targets"
  exit 1
fi
echo "fuzz: $count targets clean"
