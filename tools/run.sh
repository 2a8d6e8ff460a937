#!/usr/bin/env bash
# Installs what building and running need (no test toolchain), builds the two programs and
# starts the desktop one.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZENVARI_TESTS=OFF -DZENVARI_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" --target zenvari zenvari-batch
exec build/app/zenvari "$@"
