#!/usr/bin/env bash
# Installs the Debian packages Zenvari needs to build, test and run, when any is missing.
set -euo pipefail
# clang with its sanitizer and libFuzzer runtimes, and llvm-symbolizer for their reports, build
# the sanitized suite and the fuzz targets.
packages=(cmake g++ make pkg-config ccache qt6-base-dev libjpeg62-turbo-dev libgtest-dev libgmock-dev libbenchmark-dev
          clang libclang-rt-14-dev llvm desktop-file-utils
          libpng-dev libwebp-dev libheif-dev libtiff-dev libgif-dev)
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
