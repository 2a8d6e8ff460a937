#!/usr/bin/env bash
# Installs what is missing, builds both programs and installs them with the desktop menu entry
# and the icon under PREFIX (default: your home, ~/.local).
set -euo pipefail
prefix="${1:-$HOME/.local}"
cd "$(dirname "$0")/.."
tools/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZENVARI_TESTS=OFF -DZENVARI_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" --target zenvari zenvari-batch
cmake --install build --prefix "$prefix"
