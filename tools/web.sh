#!/usr/bin/env bash
# The browser build: installs what is missing, builds libjpeg and the further formats' libraries
# (tools/web_libraries.sh) for WebAssembly once (kept in build-web/), builds the page into
# build-web/page/ and serves it on http://127.0.0.1:8080/ (this machine only). `tools/web.sh --build` only builds.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh web

# The compiler runs Debian's node, which finds Debian's JavaScript modules only through NODE_PATH;
# CMake's configure checks run their WebAssembly programs in node too (the fetch API off: it
# prints a warning into their output).
export NODE_PATH=/usr/share/nodejs
EMULATOR="/usr/bin/node;--no-experimental-fetch"
out=build-web
jpeg="$out/libjpeg"
jobs="$(nproc)"

if [ ! -f "$jpeg/build/libjpeg.a" ]; then
  # The same libjpeg-turbo source, with Debian's patches, that the desktop build links
  # (tools/web_sources.sh).
  rm -rf "$jpeg"
  mkdir -p "$jpeg/src"
  web_sources_caller=web.sh
  . tools/web_sources.sh
  web_sources_open "$jpeg/apt"
  (cd "$jpeg/src" && web_source_fetch libjpeg62-turbo-dev >/dev/null)
  source_dir="$(find "$jpeg/src" -mindepth 1 -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -n1)"
  emcmake cmake -S "$source_dir" -B "$jpeg/build" -DCMAKE_BUILD_TYPE=Release -DWITH_SIMD=0 -DENABLE_SHARED=0 \
    -DWITH_TURBOJPEG=0 -DCMAKE_INSTALL_PREFIX="$PWD/$jpeg/install" -DCMAKE_CROSSCOMPILING_EMULATOR="$EMULATOR" >/dev/null
  cmake --build "$jpeg/build" -j"$jobs" --target jpeg-static
  mkdir -p "$jpeg/install/lib" "$jpeg/install/include"
  cp "$jpeg/build/jconfig.h" "$source_dir/jpeglib.h" "$source_dir/jmorecfg.h" "$source_dir/jerror.h" "$jpeg/install/include/"
fi

# The library decodes with the browser's vectors: our own SIMD layer (platform/web/jpeg_simd.c)
# takes the place of the library's empty one. Made again whenever that file changes.
simd_source=platform/web/jpeg_simd.c
if [ ! -f "$jpeg/install/lib/libjpeg.a" ] || [ "$simd_source" -nt "$jpeg/install/lib/libjpeg.a" ]; then
  source_dir="$(find "$jpeg/src" -mindepth 1 -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -n1)"
  emcc -O3 -msimd128 -Wall -Wextra -Werror -I"$source_dir" -I"$jpeg/build" -c "$simd_source" -o "$jpeg/build/jsimd_wasm.o"
  cp "$jpeg/build/libjpeg.a" "$jpeg/install/lib/libjpeg.a.new"
  emar d "$jpeg/install/lib/libjpeg.a.new" jsimd_none.c.o
  emar rcs "$jpeg/install/lib/libjpeg.a.new" "$jpeg/build/jsimd_wasm.o"
  mv "$jpeg/install/lib/libjpeg.a.new" "$jpeg/install/lib/libjpeg.a"
fi

# The libraries of the further formats, for the page's second module (also built once).
tools/web_libraries.sh

emcmake cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CROSSCOMPILING_EMULATOR="$EMULATOR" \
  -DJPEG_INCLUDE_DIR="$PWD/$jpeg/install/include" -DJPEG_LIBRARY="$PWD/$jpeg/install/lib/libjpeg.a" \
  -DZENVARI_WEB_FORMATS_PREFIX="$PWD/$out/formats/install" >/dev/null
cmake --build "$out" -j"$jobs"

if [ "${1:-}" != "--build" ]; then
  echo "Zenvari in the browser: http://127.0.0.1:8080/"
  exec python3 -m http.server 8080 --bind 127.0.0.1 --directory "$out/page"
fi
