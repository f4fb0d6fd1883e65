#!/usr/bin/env bash
# The tool from file to file beside libvips's command for the same work: load, operation
# and save of a 6000 x 4000 24-bit uncompressed TIFF held in RAM (/dev/shm), for convert
# (to TIFF and to JPEG), resample (down with Lanczos-3, up with Mitchell), a 3 x 3 blur and
# rotate 45 degrees onto the enlarged canvas; convert of a JPEG of the same picture (with
# libvips's EXIF block, which the tool carries over) to PNG; and info (the header and a
# CRC-32 of the file) of the TIFF and of a PNG beside vipsheader. Prints the median wall
# time of hyperfine's runs and the peak resident memory (GNU time's maximum RSS) of each
# command, and trel's peak over libvips's, at each program's default threads and at one
# thread (TREL_THREADS=1, VIPS_CONCURRENCY=1).
#   bench/bench_tool.sh [TREL] [RUNS]   TREL defaults to build-bench/cli/trel, RUNS to 7
set -euo pipefail
cd "$(dirname "$0")/.."

TREL=$(realpath "${1:-build-bench/cli/trel}")
RUNS=${2:-7}
for tool in hyperfine vips vipsheader /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench_tool: $tool is missing" >&2; exit 1; }
done
[ -x "$TREL" ] || { echo "bench_tool: no tool at $TREL" >&2; exit 1; }

WORK=$(mktemp -d /dev/shm/trel-bench-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
# Photo-like content: smooth shading with noise (the uncompressed files do not depend on it).
vips gaussnoise noise.v 6000 4000 --mean 128 --sigma 24
vips bandjoin "noise.v noise.v noise.v" rgb.v
vips cast rgb.v a.tif uchar
vips cast rgb.v a.png uchar
vips cast rgb.v a.jpg uchar
rm -f noise.v rgb.v
# The tool's "blur" preset: 1 2 1 / 2 4 2 / 1 2 1, divided by 16.
printf '3 3 16 0\n1 2 1\n2 4 2\n1 2 1\n' >blur.mat

# name | trel arguments | libvips's command for the same work
CASES=(
  "convert|convert a.tif b.tif|vips copy a.tif c.tif"
  "convert TIFF to JPEG|convert a.tif b.jpg|vips copy a.tif c.jpg[Q=90]"
  "convert JPEG to PNG|convert a.jpg b.png|vips copy a.jpg c.png"
  "resample down 3000x2000|resample a.tif b.tif 3000x2000 --kernel lanczos3|vips resize a.tif c.tif 0.5"
  "resample up 9000x6000|resample a.tif b.tif 9000x6000 --kernel mitchell|vips resize a.tif c.tif 1.5"
  "filter 3x3 blur|filter a.tif b.tif --preset blur|vips conv a.tif c.tif blur.mat --precision integer"
  "rotate 45 enlarged|rotate a.tif b.tif 45 --enlarge|vips rotate a.tif c.tif 45"
  "info TIFF|info a.tif|vipsheader a.tif"
  "info PNG|info a.png|vipsheader a.png"
)

median_ms() {  # the median of hyperfine's runs of one command, in milliseconds
  hyperfine -N -w 2 -r "$RUNS" --export-json run.json "$1" >/dev/null 2>&1
  grep -o '"median": *[0-9.e+-]*' run.json | head -n 1 | awk '{printf "%.0f", $2 * 1000}'
}

peak_mb() {  # maximum resident memory of one run, in megabytes
  /usr/bin/time -f %M -o rss.txt "$@" >/dev/null 2>&1
  awk '{printf "%.0f", $1 / 1024}' rss.txt
}

printf "%-26s %-8s %12s %12s %12s %12s %10s\n" "work" "threads" "trel ms" "trel MB" "vips ms" "vips MB" \
  "MB ratio"
for entry in "${CASES[@]}"; do
  IFS='|' read -r name trelArgs vipsLine <<<"$entry"
  for threads in default 1; do
    envs=()
    [ "$threads" = 1 ] && envs=(env TREL_THREADS=1 VIPS_CONCURRENCY=1)
    # shellcheck disable=SC2086  # the arguments are words
    trelCommand="${envs[*]} $TREL $trelArgs -q"
    vipsCommand="${envs[*]} $vipsLine"
    trelMB=$(peak_mb ${envs[@]+"${envs[@]}"} "$TREL" $trelArgs -q)
    vipsMB=$(peak_mb ${envs[@]+"${envs[@]}"} $vipsLine)
    printf "%-26s %-8s %12s %12s %12s %12s %10s\n" "$name" "$threads" \
      "$(median_ms "$trelCommand")" "$trelMB" "$(median_ms "$vipsCommand")" "$vipsMB" \
      "$(awk -v t="$trelMB" -v v="$vipsMB" 'BEGIN { printf "%.2f", (v > 0 ? t / v : 0) }')"
  done
done
