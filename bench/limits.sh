#!/usr/bin/env bash
# The readers' worst cases: opens every picture at the readers' limits with
#   /usr/bin/time -v zenvari-batch --effect none FILE -o out.bmp
# and decodes each JPEG with libjpeg-turbo's djpeg (Debian package libjpeg-turbo-progs) the
# same way, and each TIFF with netpbm's tifftopnm, then prints a table of times and peak memory
# with the verdict against the targets: a BMP opens in at most 3 s and 256 MB; a JPEG in at most
# 1.5 times the time and 1.2 times the peak memory of djpeg on the same file; a TIFF in at most
# 8 times the time of tifftopnm and 256 MB over the peak of opening the 16 x 16 TIFF, which
# stands for the program's own start (where tifftopnm cannot read a form, YCbCr for one, its
# time on a TIFF of the same size read before stands in); a PNG, WebP, HEIC or GIF in at most
# 256 MB above the program's own start and 8 times the time of its own Debian decoder (pngtopnm
# and giftopnm of netpbm, dwebp of webp, heif-convert of libheif-examples; 3 s for the hostile
# files and where the decoder cannot read the file).
#
#   bench/limits.sh [FOLDER [hostile|tiff|formats]]
#
# FOLDER (default /tmp/zenvari-limits) receives the pictures, made by tools/make_limit_pictures
# when missing (about 3 GB); "hostile" measures the hand-made hostile headers instead, "tiff"
# the TIFFs at the limits alone; "formats" the PNG, WebP, HEIC and GIF pictures of
# tools/make_format_limits (in FOLDER/formats, about 20 MB, two minutes to write), at those
# readers' limits and hostile.
# BATCH=path/to/zenvari-batch measures another build (default build/app/zenvari-batch).
set -euo pipefail
cd "$(dirname "$0")/.."
folder=${1:-/tmp/zenvari-limits}
set_name=${2:-limits}
batch=${BATCH:-build/app/zenvari-batch}
generator=build/tools/make_limit_pictures
[ "$set_name" = formats ] && generator=build/tools/make_format_limits
tools/setup.sh bench
[ -x "$batch" ] && [ -x "$generator" ] || cmake --build build --target zenvari-batch "$(basename "$generator")" >/dev/null

mkdir -p "$folder"
if [ "$set_name" = formats ]; then
  folder=$folder/formats
  mkdir -p "$folder"
  [ -e "$folder/hostile-webp-animation-1x1-on-16383x10923.webp" ] || "$generator" "$folder"
  files=("$folder"/*.png "$folder"/*.webp "$folder"/*.heic "$folder"/*.gif)
elif [ "$set_name" = tiff ]; then
  [ -e "$folder/tiff-65535x2730-multiplied-alpha-tiles.tif" ] || "$generator" "$folder" tiff
  files=("$folder"/tiff-16x16-start.tif "$folder"/tiff-[0-9]*x*-*.tif)
elif [ "$set_name" = hostile ]; then
  [ -e "$folder/hostile-bmp-1x178956970.bmp" ] || "$generator" "$folder" hostile
  [ -e "$folder/hostile-tiff-65535x1-tiles-16384.tif" ] || "$generator" "$folder" hostile
  files=("$folder"/tiff-16x16-start.tif "$folder"/hostile-*)
else
  [ -e "$folder/tiff-65535x2730-multiplied-alpha-tiles.tif" ] || "$generator" "$folder"
  files=("$folder"/bmp-*.bmp "$folder"/jpeg-*.jpg "$folder"/tiff-16x16-start.tif "$folder"/tiff-[0-9]*x*-*.tif)
fi
files=($(printf '%s\n' "${files[@]}" | awk '!seen[$0]++' | grep -v '\*'))
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Runs a command under /usr/bin/time -v; prints "exit seconds megabytes", the seconds being the
# processor time (user and system), which a busy machine disturbs less than the wall clock.
measure() {
  local status=0
  /usr/bin/time -v -o "$scratch/time" "$@" >/dev/null 2>"$scratch/errors" || status=$?
  awk -v status="$status" '
    /User time \(seconds\)|System time \(seconds\)/ { s += $NF }
    /Maximum resident set size/ { kb = $NF }
    END { printf "%d %.2f %.1f\n", status, s, kb / 1024 }' "$scratch/time"
}

# The format's own decoder of file $1, writing where it costs least.
decoder() {
  case "$1" in
    *.png) reference=(pngtopnm "$1") ;;
    *.gif) reference=(giftopnm "$1") ;;
    *.webp) reference=(dwebp -quiet "$1" -ppm -o /dev/null) ;;
    *.heic) reference=(heif-convert -q 1 "$1" "$scratch/reference.jpg") ;;
  esac
}

# The program's own start: its peak on a file refused at its first bytes (for TIFF, the 16 x 16
# TIFF's peak takes its place once it is measured).
printf 'not a picture' >"$scratch/start.bmp"
read -r _ _ start_megabytes < <(measure "$batch" --effect none "$scratch/start.bmp" -o "$scratch/out.bmp")

printf '| file | bytes | exit | cpu time (s) | peak (MB) | reference cpu time (s) | reference peak (MB) | verdict |\n'
printf '|---|---|---|---|---|---|---|---|\n'
failed=0
declare -A tifftopnm_seconds
for path in "${files[@]}"; do
  file=$(basename "$path")
  read -r status seconds megabytes < <(measure "$batch" --effect none "$path" -o "$scratch/out.bmp")
  cp "$scratch/errors" "$scratch/batch-errors"
  djpeg_seconds=- djpeg_megabytes=- verdict=ok
  case "$file" in
    *.png|*.gif|*.webp|*.heic)
      decoder "$path"
      read -r reference_status djpeg_seconds djpeg_megabytes < <(measure "${reference[@]}")
      # A file the decoder refuses (an animation, a hostile header) gives no time to compare, nor
      # does a hostile one the decoder reads otherwise than the program (a frame without its screen).
      compare=$djpeg_seconds
      [ "$reference_status" = 0 ] || djpeg_seconds=- compare=-
      case "$file" in hostile-*) compare=- ;; esac
      if [ "$status" = 0 ] && awk -v t="$seconds" -v m="$megabytes" -v s="$start_megabytes" -v dt="$compare" \
          'BEGIN { slow = dt == "-" ? t > 3 : t > 0.1 && t > 8 * dt; exit !(slow || m - s > 256) }'; then
        verdict=SLOW
      fi ;;
    *.jpg)
      read -r _ djpeg_seconds djpeg_megabytes < <(measure djpeg -outfile /dev/null "$path")
      # Times under a tenth of a second are within the noise of starting a process.
      if [ "$status" = 0 ] && awk -v t="$seconds" -v m="$megabytes" -v dt="$djpeg_seconds" -v dm="$djpeg_megabytes" \
          'BEGIN { exit !((t > 0.1 && t > 1.5 * dt) || m > 1.2 * dm && m > 64) }'; then verdict=SLOW; fi ;;
    *.tif)
      read -r reference_status djpeg_seconds djpeg_megabytes < <(measure tifftopnm "$path")
      [ "$file" = tiff-16x16-start.tif ] && start_megabytes=$megabytes
      size=$(echo "$file" | grep -o '[0-9]*x[0-9]*' | head -1)
      if [ "$reference_status" = 0 ]; then
        tifftopnm_seconds[$size]=$djpeg_seconds
      else
        djpeg_seconds=${tifftopnm_seconds[$size]:-0} djpeg_megabytes="- (refused)"
      fi
      if [ "$status" = 0 ] && awk -v t="$seconds" -v m="$megabytes" -v dt="$djpeg_seconds" -v s="$start_megabytes" \
          'BEGIN { exit !((t > 0.1 && t > 8 * dt) || m > s + 256) }'; then verdict=SLOW; fi ;;
    *)
      if [ "$status" = 0 ] && awk -v t="$seconds" -v m="$megabytes" 'BEGIN { exit !(t > 3 || m > 256) }'; then
        verdict=SLOW
      fi ;;
  esac
  [ "$status" = 0 ] || verdict="refused: $(head -c 120 "$scratch/batch-errors" | tr '\n' ' ')"
  [ "$verdict" = SLOW ] && failed=1
  printf '| %s | %s | %s | %s | %s | %s | %s | %s |\n' "$file" "$(stat -c %s "$path")" "$status" "$seconds" \
    "$megabytes" "$djpeg_seconds" "$djpeg_megabytes" "$verdict"
done
exit $failed
