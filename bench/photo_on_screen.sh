#!/usr/bin/env bash
# How soon a photo named on the command line is on screen: `zenvari PHOTO` started fresh, and
# `zenvari PHOTO` handed to a copy already running. Both run on Qt's minimal platform, which
# writes every frame the window shows into the working folder; the photo is on screen when the
# last frame is written. Prints seconds from the command to that frame, and how long the second
# start took to hand its photo over and end.
#
#   bench/photo_on_screen.sh PHOTO...
#
# ZENVARI=path/to/zenvari measures another build (default build/app/zenvari).
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath "${ZENVARI:-build/app/zenvari}")
[ $# -gt 0 ] || { echo "usage: bench/photo_on_screen.sh PHOTO..." >&2; exit 2; }
[ -x "$program" ] || cmake --build build --target zenvari >/dev/null

work=$(mktemp -d)
running=""
finish() {
  [ -z "$running" ] || kill "$running" 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT
export QT_QPA_PLATFORM=minimal QT_DEBUG_BACKINGSTORE=1 XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"

now() { date +%s.%N; }
# Seconds from $1 to the newest frame in folder $2.
last_frame_after() {
  local newest
  newest=$(stat -c %.9Y "$2"/output*.png | sort -n | tail -1)
  echo "$newest - $1" | bc
}
settle() { sleep 4; }  # long enough for any photo here to be decoded and shown

printf '%-50s %14s %14s %14s\n' photo "fresh start" "handed over" "second ends"
for photo in "$@"; do
  photo=$(realpath "$photo")
  fresh="$work/fresh" first="$work/first" second="$work/second"
  rm -rf "$fresh" "$first" "$second"
  mkdir -p "$fresh" "$first" "$second"

  start=$(now)
  (cd "$fresh" && exec "$program" "$photo" 2>/dev/null) &
  running=$!
  settle
  kill "$running"; wait "$running" 2>/dev/null || true; running=""
  fresh_time=$(last_frame_after "$start" "$fresh")

  (cd "$first" && exec "$program" 2>/dev/null) &
  running=$!
  sleep 7  # the start screens play
  start=$(now)
  (cd "$second" && "$program" "$photo" 2>/dev/null) || [ $? -eq 16 ]
  ended=$(echo "$(now) - $start" | bc)
  settle
  kill "$running"; wait "$running" 2>/dev/null || true; running=""
  handed_time=$(last_frame_after "$start" "$first")
  [ -z "$(ls "$second")" ] || echo "the second start showed a window" >&2

  printf '%-50s %14.2f %14.2f %14.2f\n' "$(basename "$photo")" "$fresh_time" "$handed_time" "$ended"
done
