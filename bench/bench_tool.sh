#!/usr/bin/env bash
# The tool from file to file beside libvips's command for the same work: load, operation
# and save of a 6000 x 4000 24-bit uncompressed TIFF held in RAM (/dev/shm), for convert,
# resample (down with Lanczos-3, up with Mitchell), rotate 45 degrees onto the enlarged
# canvas (nearest pixel in both: libvips's default is bilinear), the 7 x 7 Gaussian blur
# (the same integer weights, libvips at integer precision: its default is float), and info
# (the header and a CRC-32 of the file) of the TIFF and of a PNG beside vipsheader. Both
# write uncompressed TIFF; besides, convert of the TIFF to JPEG, of a JPEG of the picture
# (with libvips's EXIF block, which the tool carries over) to PNG, and the 3 x 3 blur.
#
# The two commands of a case alternate round by round (trel first in even rounds, libvips
# in odd ones) after one warm-up run each, at one thread (TREL_THREADS=1,
# VIPS_CONCURRENCY=1), at each program's default threads on every core, and at the
# defaults on two cores (taskset -c 0,1). Prints the median and the minimum wall time of
# the rounds, the largest resident memory of any run (GNU time's maximum RSS) and the
# ratio of the medians and of the minimums; the load average at the start and the end.
#   bench/bench_tool.sh [TREL] [ROUNDS]   TREL defaults to build-bench/cli/trel, ROUNDS to 7
set -euo pipefail
cd "$(dirname "$0")/.."

TREL=$(realpath "${1:-build-bench/cli/trel}")
ROUNDS=${2:-7}
for tool in vips vipsheader taskset /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench_tool: $tool is missing" >&2; exit 1; }
done
[ -x "$TREL" ] || { echo "bench_tool: no tool at $TREL" >&2; exit 1; }

load_average() {  # the three figures of /proc/loadavg
  echo "load average at $1: $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min; $(nproc) cores)"
}
load_average start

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
# The weights of trel's "Blur Gaussian" preset, with its divisor.
cat >gauss.mat <<'EOF'
7 7 999 0
1 4 8 10 8 4 1
4 12 25 29 25 12 4
8 25 49 58 49 25 8
10 29 58 67 58 29 10
8 25 49 58 49 25 8
4 12 25 29 25 12 4
1 4 8 10 8 4 1
EOF

# name | trel arguments | libvips's command for the same work (words as the shell splits them)
CASES=(
  "convert|convert a.tif b.tif|vips copy a.tif c.tif"
  "convert TIFF to JPEG|convert a.tif b.jpg|vips copy a.tif c.jpg[Q=90]"
  "convert JPEG to PNG|convert a.jpg b.png|vips copy a.jpg c.png"
  "resample down 3000x2000|resample a.tif b.tif 3000x2000 --kernel lanczos3|vips resize a.tif c.tif 0.5"
  "resample up 9000x6000|resample a.tif b.tif 9000x6000 --kernel mitchell|vips resize a.tif c.tif 1.5"
  "rotate 45 enlarged|rotate a.tif b.tif 45 --enlarge|vips rotate a.tif c.tif 45 --interpolate nearest"
  "filter 3x3 blur|filter a.tif b.tif --preset blur|vips conv a.tif c.tif blur.mat --precision integer"
  "convolution 7x7|filter a.tif b.tif --preset 'blur gaussian'|vips conv a.tif c.tif gauss.mat --precision integer"
  "info TIFF|info a.tif|vipsheader a.tif"
  "info PNG|info a.png|vipsheader a.png"
)

# One run of the command words: its wall milliseconds and its peak resident megabytes.
run_once() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f %M -o rss.txt "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo "$(((end - start) / 1000)) $(($(cat rss.txt) / 1024))"
}

# The median and the minimum of the numbers on standard input (microseconds), in ms.
median_and_minimum() {
  sort -n | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.1f %.1f", m / 1000, v[1] / 1000 }'
}

# Runs the two commands (arrays named by $1 and $2) round by round, alternating which goes
# first; prints median, minimum and peak MB of each.
interleave() {
  local -n first=$1 second=$2
  local times_a=() times_b=() peak_a=0 peak_b=0 ms mb
  run_once "${first[@]}" >/dev/null
  run_once "${second[@]}" >/dev/null
  for ((round = 0; round < ROUNDS; ++round)); do
    for side in $((round % 2)) $((1 - round % 2)); do
      if [ "$side" = 0 ]; then
        read -r ms mb < <(run_once "${first[@]}")
        times_a+=("$ms")
        ((mb > peak_a)) && peak_a=$mb
      else
        read -r ms mb < <(run_once "${second[@]}")
        times_b+=("$ms")
        ((mb > peak_b)) && peak_b=$mb
      fi
    done
  done
  echo "$(printf '%s\n' "${times_a[@]}" | median_and_minimum) $peak_a" \
    "$(printf '%s\n' "${times_b[@]}" | median_and_minimum) $peak_b"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

echo "wall ms: median/minimum of $ROUNDS interleaved rounds; MB: largest resident memory"
printf "%-24s %-8s %14s %8s %14s %8s %11s\n" "work" "threads" "trel ms" "trel MB" "vips ms" \
  "vips MB" "trel/vips"
for entry in "${CASES[@]}"; do
  IFS='|' read -r name trelArgs vipsLine <<<"$entry"
  for threads in 1 all 2cores; do
    case $threads in
      1) prefix=(env TREL_THREADS=1 VIPS_CONCURRENCY=1) ;;
      all) prefix=() ;;
      2cores) prefix=(taskset -c 0,1) ;;
    esac
    eval "trelWords=($trelArgs)" "vipsWords=($vipsLine)"
    trelCommand=(${prefix[@]+"${prefix[@]}"} "$TREL" "${trelWords[@]}" -q)
    vipsCommand=(${prefix[@]+"${prefix[@]}"} "${vipsWords[@]}")
    read -r trelMedian trelMin trelMB vipsMedian vipsMin vipsMB < <(interleave trelCommand vipsCommand)
    printf "%-24s %-8s %14s %8s %14s %8s %11s\n" "$name" "$threads" "$trelMedian/$trelMin" \
      "$trelMB" "$vipsMedian/$vipsMin" "$vipsMB" \
      "$(ratio "$trelMedian" "$vipsMedian")/$(ratio "$trelMin" "$vipsMin")"
  done
done
echo "(info: trel reads the whole file for its CRC-32, vipsheader the header only: no"
echo " like-for-like peer among the installed tools)"
load_average end
