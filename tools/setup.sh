#!/usr/bin/env bash
# Installs the Debian packages Zenvari needs, when any is missing:
#   tools/setup.sh        what building and running the two programs need
#   tools/setup.sh test   that, and the test toolchain: GoogleTest, Google Benchmark, clang with
#                         its sanitizer and libFuzzer runtimes and llvm-symbolizer for their
#                         reports (the sanitized suite and the fuzz targets), the desktop
#                         entry's checker, GNU parallel (a test runs the batch tool under it) and groff
#                         (the manual pages must format without a warning)
#   tools/setup.sh bench  the measuring tools of bench/*.sh: perf, and the reference decoders
#                         (djpeg, pngtopnm and the netpbm tools, dwebp, heif-convert)
#   tools/setup.sh web    what the browser build and its tests need: the WebAssembly compiler,
#                         meson and ninja (the AV1 decoder's build), a headless browser, the
#                         DevTools client and the source fetcher
set -euo pipefail
packages=(cmake g++ make pkg-config ccache qt6-base-dev libjpeg62-turbo-dev
          libpng-dev libwebp-dev libheif-dev libtiff-dev libgif-dev)
case "${1:-}" in
  "") ;;
  test) packages+=(libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev llvm desktop-file-utils parallel groff-base) ;;
  bench) packages=(linux-perf libjpeg-turbo-progs netpbm webp libheif-examples) ;;
  web) packages=(cmake make emscripten meson ninja-build chromium python3-websocket dpkg-dev) ;;
  *) echo "usage: tools/setup.sh [test|bench|web]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
