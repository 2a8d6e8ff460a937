#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the plain build first, then
# the same suite built with clang under AddressSanitizer, UndefinedBehaviorSanitizer and
# LeakSanitizer (the first report fails the test that made it), then the browser build's tests in
# headless Chromium, then a minute of fuzzing for each fuzz target from its seed corpus (any
# report fails the run).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh test
jobs="$(nproc)"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZENVARI_TESTS=ON -DZENVARI_BENCH=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ \
  -DZENVARI_SANITIZE=ON -DZENVARI_FUZZ=ON -DZENVARI_TESTS=ON -DZENVARI_BENCH=OFF
cmake --build build-sanitize -j"$jobs"
QT_QPA_PLATFORM=offscreen ctest --test-dir build-sanitize --output-on-failure -j"$jobs"

# The browser build, and the page's tests in headless Chromium against the plain build's zenvari-batch.
tools/web.sh --build
ctest --test-dir build-web --output-on-failure -j"$jobs" -L web

fuzz=build-sanitize/tests/fuzz
targets="bmp jpeg batch_options"
[ -x "$fuzz/fuzz_png" ] && targets="$targets png webp heif tiff gif"
for target in $targets; do
  corpus="$fuzz/corpus-$target"  # new inputs go here; the seeds stay as the build wrote them
  rm -rf "$corpus"
  mkdir -p "$corpus"
  echo "Fuzzing $target for 60 s"
  "$fuzz/fuzz_$target" -max_total_time=60 -timeout=60 -print_final_stats=1 \
    -artifact_prefix="$fuzz/found-$target-" "$corpus" "$fuzz/seeds/$target"
done
