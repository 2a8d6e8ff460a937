#!/usr/bin/env bash
# A 12-megapixel photo at full size through zenvari-batch beside libjpeg-turbo decoding and
# encoding the same file, the floor of any program that reads and writes it.
#
#   bench/full_size.sh [RUNS]
#
# zenvari-batch --output-size original --effect EFFECT --quality 90 big.jpg -o out.jpg against
# sh -c 'djpeg big.jpg | cjpeg -quality 90 > floor.jpg', in turn, RUNS times each (default 11),
# every run under perf stat. Printed are the medians of the wall clock and of the processor time
# (user + system, both processes of the pipe together), and the ratios (the target: at most 1.2).
# The shared machine disturbs the wall clock more than the processor time; both are shown.
#
# The photo (4000 x 3000, quality 92) is made from a shared photograph by zenvari-batch itself
# (--output-size 4000x3000) into a scratch folder; nothing is copied into the project.
# EFFECT=name chooses the effect (default negative); BATCH=path/to/zenvari-batch measures another
# build; PHOTOS=folder of the shared photographs. Needs perf, djpeg and cjpeg (tools/setup.sh bench).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-11}
effect=${EFFECT:-negative}
batch=${BATCH:-build/app/zenvari-batch}
photos=${PHOTOS:-../shared/photos}
[ -d "$photos" ] || photos=/work/shared/photos

tools/setup.sh bench
[ -x "$batch" ] || cmake --build build --target zenvari-batch >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
photo=$scratch/big.jpg
"$batch" --output-size 4000x3000 --quality 92 "$photos/photo_wine_2560x3837_prog422.jpg" -o "$photo"

# Runs a command under perf stat; appends "wall-milliseconds processor-milliseconds" to file $1.
measure() {
  local into=$1
  shift
  local start end
  start=$(date +%s%N)
  perf stat -x, -e task-clock -o "$scratch/stat" "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  awk -F, -v wall=$(((end - start) / 1000000)) '$3 == "task-clock" { ms = $1 } END { print wall, ms }' \
    "$scratch/stat" >>"$into"
}

# The median of column $2 of file $1.
median() {
  sort -g -k"$2,$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

: >"$scratch/batch" && : >"$scratch/floor"
command=("$batch" --output-size original --effect "$effect" --quality 90 "$photo" -o "$scratch/out.jpg")
"${command[@]}" || { echo "zenvari-batch cannot run --effect $effect at full size"; exit 1; }
for _ in $(seq "$runs"); do
  measure "$scratch/batch" "${command[@]}"
  measure "$scratch/floor" sh -c "djpeg '$photo' | cjpeg -quality 90 > '$scratch/floor.jpg'"
done
bw=$(median "$scratch/batch" 1); bp=$(median "$scratch/batch" 2)
fw=$(median "$scratch/floor" 1); fp=$(median "$scratch/floor" 2)
echo "12-megapixel photo (4000 x 3000), $runs paired runs, medians:"
printf '%-72s %8s %10s\n' "command" "wall ms" "cpu ms"
printf '%-72s %8.0f %10.1f\n' "zenvari-batch --output-size original --effect $effect --quality 90" "$bw" "$bp"
printf '%-72s %8.0f %10.1f\n' "djpeg | cjpeg -quality 90 (floor)" "$fw" "$fp"
awk -v bw="$bw" -v fw="$fw" -v bp="$bp" -v fp="$fp" \
  'BEGIN { printf "ratio: wall %.2f, processor %.2f (target at most 1.2)\n", bw / fw, bp / fp }'
