#!/usr/bin/env bash
# Opening a 12-megapixel PNG, WebP and HEIC beside each format's own command-line decoder:
#   /usr/bin/time -v zenvari-batch --effect none FILE -o out.bmp
# against pngtopnm (netpbm), dwebp (webp) and heif-convert (libheif-examples) on the same file,
# writing the cheapest output each offers (PPM, PPM, Y4M). Prints a table of processor times and
# peak memory with the verdict against the target: at most 1.2 times the decoder's time. A TIFF
# in strips and a GIF of the same size, beside tifftopnm and giftopnm, show the memory of the
# readers that stream.
#
#   bench/formats.sh [FOLDER]
#
# FOLDER (default /tmp/zenvari-formats) receives the pictures, made when missing from a real
# photograph stretched to 4000 x 3000 (jpegtopnm, pamscale, pnmtopng, cwebp, heif-enc).
# BATCH=path/to/zenvari-batch measures another build (default build/app/zenvari-batch).
set -euo pipefail
cd "$(dirname "$0")/.."
folder=${1:-/tmp/zenvari-formats}
batch=${BATCH:-build/app/zenvari-batch}
photo=${PHOTO:-../shared/photos/photo_wood_2560x1920_base422_exifonly.jpg}
[ -e "$photo" ] || photo=/work/shared/photos/photo_wood_2560x1920_base422_exifonly.jpg
tools/setup.sh bench
[ -x "$batch" ] || cmake --build build --target zenvari-batch >/dev/null

mkdir -p "$folder"
if [ ! -e "$folder/photo-12mp.heic" ]; then
  jpegtopnm "$photo" 2>/dev/null | pamscale -xsize 4000 -ysize 3000 > "$folder/photo-12mp.ppm"
  pnmtopng "$folder/photo-12mp.ppm" > "$folder/photo-12mp.png"
  cwebp -quiet -q 90 "$folder/photo-12mp.png" -o "$folder/photo-12mp.webp"
  heif-enc -q 90 "$folder/photo-12mp.png" -o "$folder/photo-12mp.heic" >/dev/null
  pnmtotiff -lzw -rowsperstrip 16 "$folder/photo-12mp.ppm" > "$folder/photo-12mp.tif" 2>/dev/null
  pnmquant 256 "$folder/photo-12mp.ppm" 2>/dev/null | ppmtogif > "$folder/photo-12mp.gif" 2>/dev/null
  rm "$folder/photo-12mp.ppm"
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Runs a command under /usr/bin/time -v; prints "seconds megabytes", the seconds being the
# processor time (user and system), the best of three runs.
measure() {
  local best=""
  for run in 1 2 3; do
    /usr/bin/time -v -o "$scratch/time" "$@" >/dev/null 2>&1
    read -r seconds megabytes < <(awk '
      /User time \(seconds\)|System time \(seconds\)/ { s += $NF }
      /Maximum resident set size/ { kb = $NF }
      END { printf "%.2f %.1f\n", s, kb / 1024 }' "$scratch/time")
    if [ -z "$best" ] || awk -v a="$seconds" -v b="${best%% *}" 'BEGIN { exit !(a < b) }'; then best="$seconds $megabytes"; fi
  done
  echo "$best"
}

printf '| file | bytes | zenvari cpu time (s) | zenvari peak (MB) | decoder | decoder cpu time (s) | decoder peak (MB) | ratio | verdict |\n'
printf '|---|---|---|---|---|---|---|---|---|\n'
failed=0
for kind in png webp heic tif gif; do
  path="$folder/photo-12mp.$kind"
  read -r seconds megabytes < <(measure "$batch" --effect none "$path" -o "$scratch/out.bmp")
  case $kind in
    png) decoder=pngtopnm; read -r dseconds dmegabytes < <(measure sh -c 'pngtopnm "$1" > /dev/null' sh "$path") ;;
    webp) decoder=dwebp; read -r dseconds dmegabytes < <(measure dwebp -quiet "$path" -ppm -o "$scratch/out.ppm") ;;
    heic) decoder=heif-convert; read -r dseconds dmegabytes < <(measure heif-convert "$path" "$scratch/out.y4m") ;;
    tif) decoder=tifftopnm; read -r dseconds dmegabytes < <(measure sh -c 'tifftopnm "$1" > /dev/null 2>&1' sh "$path") ;;
    gif) decoder=giftopnm; read -r dseconds dmegabytes < <(measure sh -c 'giftopnm "$1" > /dev/null' sh "$path") ;;
  esac
  ratio=$(awk -v a="$seconds" -v b="$dseconds" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  verdict=$(awk -v r="$ratio" 'BEGIN { print (r <= 1.2 ? "meets" : "MISSES") }')
  [ "$verdict" = meets ] || failed=1
  printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' "photo-12mp.$kind" "$(stat -c %s "$path")" \
    "$seconds" "$megabytes" "$decoder" "$dseconds" "$dmegabytes" "$ratio" "$verdict"
done
exit $failed
