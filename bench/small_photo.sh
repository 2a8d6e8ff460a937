#!/usr/bin/env bash
# A small photo through zenvari-batch beside libjpeg-turbo's djpeg decoding the same file.
#
#   bench/small_photo.sh [one|many|both] [RUNS]
#
# one:  zenvari-batch --effect negative PHOTO -o out.jpg, one process per photo, against
#       djpeg -outfile out.ppm PHOTO. The two run in turn, RUNS times each (default 41), every run
#       under perf stat; printed are the medians of processor time (user + system) and page
#       faults, and the ratio of the medians (the target: at most 1.25).
# many: 100 copies of the photo in one zenvari-batch --effect negative --out-dir run, against one
#       djpeg process per photo; printed is the batch run's time per photo beside the median
#       djpeg process (the target: at most 0.6), from RUNS / 4 + 1 runs of each.
#
# The photo (480 x 640, baseline 4:2:0) is cut from a shared photograph by tools/make_small_photo
# into a scratch folder; nothing is copied into the project. Processor time is used because the
# shared machine disturbs it less than the wall clock. Needs perf (Debian package linux-perf)
# and djpeg (libjpeg-turbo-progs); tools/setup.sh bench installs them when missing.
# BATCH=path/to/zenvari-batch measures another build (default build/app/zenvari-batch);
# PHOTOS=folder of the shared photographs (default ../shared/photos, else /work/shared/photos).
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-both}
runs=${2:-41}
batch=${BATCH:-build/app/zenvari-batch}
photos=${PHOTOS:-../shared/photos}
[ -d "$photos" ] || photos=/work/shared/photos
generator=build/tools/make_small_photo

tools/setup.sh bench
[ -x "$batch" ] && [ -x "$generator" ] || cmake --build build --target zenvari-batch make_small_photo >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
photo=$scratch/small.jpg
"$generator" "$photos/photo_wood_2560x1920_base422_exifonly.jpg" "$photo"

# Runs a command under perf stat; appends "milliseconds faults" to the file $1.
measure() {
  local into=$1
  shift
  perf stat -x, -e task-clock,page-faults -o "$scratch/stat" "$@" >/dev/null 2>&1
  awk -F, '$3 == "task-clock" { ms = $1 } $3 == "page-faults" { faults = $1 } END { print ms, faults }' \
    "$scratch/stat" >>"$into"
}

# The median of column $2 of file $1.
median() {
  sort -g -k"$2,$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

one() {
  : >"$scratch/batch" && : >"$scratch/djpeg"
  for _ in $(seq "$runs"); do
    measure "$scratch/batch" "$batch" --effect negative "$photo" -o "$scratch/out.jpg"
    measure "$scratch/djpeg" djpeg -outfile "$scratch/out.ppm" "$photo"
  done
  local b d
  b=$(median "$scratch/batch" 1)
  d=$(median "$scratch/djpeg" 1)
  echo "one photo, $runs paired runs (medians):"
  printf '  zenvari-batch --effect negative, JPEG out: %6.2f ms, %4d page faults\n' "$b" "$(median "$scratch/batch" 2)"
  printf '  djpeg to PPM:                              %6.2f ms, %4d page faults\n' "$d" "$(median "$scratch/djpeg" 2)"
  awk -v b="$b" -v d="$d" 'BEGIN { printf "  ratio %.2f (target at most 1.25)\n", b / d }'
}

many() {
  local count=100 rounds=$((runs / 4 + 1))
  mkdir -p "$scratch/in"
  for k in $(seq -w "$count"); do cp "$photo" "$scratch/in/photo$k.jpg"; done
  : >"$scratch/many" && : >"$scratch/djpeg1"
  for _ in $(seq "$rounds"); do
    rm -rf "$scratch/out"
    measure "$scratch/many" "$batch" --effect negative --out-dir "$scratch/out" "$scratch"/in/*.jpg
    for k in 1 2 3 4; do measure "$scratch/djpeg1" djpeg -outfile "$scratch/out.ppm" "$photo"; done
  done
  local b d
  b=$(median "$scratch/many" 1)
  d=$(median "$scratch/djpeg1" 1)
  echo "$count photos in one --out-dir run, $rounds runs (medians):"
  awk -v b="$b" -v d="$d" -v n="$count" 'BEGIN {
    printf "  zenvari-batch: %.1f ms in all, %.2f ms a photo\n", b, b / n
    printf "  one djpeg process: %.2f ms\n", d
    printf "  ratio %.2f (target at most 0.6)\n", b / n / d }'
}

case $mode in
  one) one ;;
  many) many ;;
  both) one && many ;;
  *) echo "usage: bench/small_photo.sh [one|many|both] [RUNS]" >&2 && exit 2 ;;
esac
