#!/usr/bin/env bash
# Builds, once, the libraries the page's second module reads the further formats with (zlib,
# libpng, libwebp, giflib, libtiff, libde265, dav1d and libheif) for WebAssembly into
# build-web/formats/install. They are the same Debian sources, with Debian's patches, that the
# desktop build links, fetched as tools/web.sh fetches libjpeg (tools/web_sources.sh); the
# versions built are listed in install/versions. They are built again when this recipe or a
# version the desktop links changes.
# Called by tools/web.sh after the libjpeg step; expects emcmake, emcc, meson and NODE_PATH set up.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build-web/formats
prefix="$PWD/$out/install"
jpeg="$PWD/build-web/libjpeg/install"
jobs="$(nproc)"
desktop=(zlib1g-dev libpng-dev libwebp-dev libgif-dev libtiff-dev libde265-dev libdav1d-dev libheif-dev)
# What the libraries are built from: these scripts' commands (not their comments) and the versions.
recipe="$(cat tools/web_libraries.sh tools/web_sources.sh | grep -v '^[[:space:]]*#' | sha256sum | cut -d' ' -f1)
$(dpkg-query -W -f='${source:Package} ${source:Version}\n' "${desktop[@]}")"
[ -f "$prefix/lib/libheif.a" ] && [ "$(cat "$prefix/recipe" 2>/dev/null)" = "$recipe" ] && exit 0
start=$(date +%s)

rm -rf "$out"
mkdir -p "$out/src" "$prefix/lib" "$prefix/include"
web_sources_caller=web_libraries.sh
. tools/web_sources.sh
web_sources_open "$out/apt"
for dev in "${desktop[@]}"; do
  (cd "$out/src" && web_source_fetch "$dev") >> "$prefix/versions"
done
source_of() { find "$out/src" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -n1; }

cmake_build() {  # source folder, then its CMake options
  local source="$1"; shift
  local build="$out/build/$(basename "$source")"
  emcmake cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="/usr/bin/node;--no-experimental-fetch" "$@" >/dev/null
  cmake --build "$build" -j"$jobs"
  cmake --install "$build" >/dev/null
}
archive() {  # archive name, then its C sources (small libraries without a CMake build)
  local name="$1"; shift
  local objects="$out/build/$name"
  mkdir -p "$objects"
  for source in "$@"; do emcc -O2 -c "$source" -o "$objects/$(basename "${source%.c}").o"; done
  emar rcs "$prefix/lib/lib$name.a" "$objects"/*.o
}

zlib="$(source_of zlib)"
# The compression alone: the gz* file functions are not needed.
archive z "$zlib"/{adler32,compress,crc32,deflate,infback,inffast,inflate,inftrees,trees,uncompr,zutil}.c
cp "$zlib/zlib.h" "$zlib/zconf.h" "$prefix/include/"
zlib_options=(-DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a")

gif="$(source_of giflib)"
archive gif "$gif"/{dgif_lib,egif_lib,gifalloc,gif_err,gif_font,gif_hash,openbsd-reallocarray}.c
cp "$gif/gif_lib.h" "$prefix/include/"

cmake_build "$(source_of libpng1.6)" "${zlib_options[@]}" -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
cmake_build "$(source_of libwebp)" -DWEBP_ENABLE_SIMD=OFF -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF \
  -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF \
  -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF -DWEBP_USE_THREAD=OFF
# libtiff with the compressions a photo's TIFF uses: none, LZW, PackBits, Deflate and JPEG.
cmake_build "$(source_of tiff)" "${zlib_options[@]}" -DJPEG_INCLUDE_DIR="$jpeg/include" \
  -DJPEG_LIBRARY="$jpeg/lib/libjpeg.a" -Dzlib=ON -Djpeg=ON -Dold-jpeg=OFF -Djbig=OFF -Dlzma=OFF -Dzstd=OFF \
  -Dwebp=OFF -Dlerc=OFF -Dlibdeflate=OFF -Dpixarlog=OFF -Dcxx=OFF -Dtiff-tools=OFF -Dtiff-tests=OFF \
  -Dtiff-contrib=OFF -Dtiff-docs=OFF
cmake_build "$(source_of libde265)" -DENABLE_SDL=OFF -DENABLE_DECODER=OFF -DENABLE_ENCODER=OFF -DDISABLE_SSE=ON

# dav1d, the AV1 decoder the desktop's libheif reads AVIF with, through meson for Emscripten:
# plain C (no assembly), 8 bits and the 10 and 12 of high-dynamic-range photos, the library alone.
# Its build compiles with -pthread on WebAssembly; the atomic instructions that brings are valid on
# the module's unshared memory, and with no threads Emscripten reports one core, so dav1d decodes
# on the calling thread and starts none.
cat > "$out/emscripten.meson" <<EOF
[binaries]
c = 'emcc'
cpp = 'em++'
ar = 'emar'
ranlib = 'emranlib'
exe_wrapper = ['/usr/bin/node', '--no-experimental-fetch']

[host_machine]
system = 'emscripten'
cpu_family = 'wasm32'
cpu = 'wasm32'
endian = 'little'
EOF
meson setup "$out/build/dav1d" "$(source_of dav1d)" --cross-file "$out/emscripten.meson" --prefix "$prefix" \
  --libdir lib --buildtype release -Db_ndebug=true --default-library static -Denable_asm=false -Dbitdepths=8,16 \
  -Denable_tools=false -Denable_tests=false -Denable_examples=false -Denable_docs=false -Dlogging=false \
  -Dxxhash_muxer=disabled >/dev/null
ninja -C "$out/build/dav1d" -j"$jobs" install >/dev/null

# libheif with its HEVC (libde265) and AV1 (dav1d) decoders built in: HEIC and AVIF. Its
# JavaScript bindings (heif_emscripten.h, kept out by defining its include guard) are not used,
# and the module has no threads to decode tiles on.
cmake_build "$(source_of libheif)" -DCMAKE_CXX_FLAGS=-DLIBHEIF_BOX_EMSCRIPTEN_H -DENABLE_MULTITHREADING_SUPPORT=OFF \
  -DENABLE_PARALLEL_TILE_DECODING=OFF -DWITH_LIBDE265=ON -DLIBDE265_INCLUDE_DIR="$prefix/include" \
  -DLIBDE265_LIBRARY="$prefix/lib/libde265.a" -DWITH_DAV1D=ON -DWITH_DAV1D_PLUGIN=OFF \
  -DDAV1D_INCLUDE_DIR="$prefix/include" -DDAV1D_LIBRARY="$prefix/lib/libdav1d.a" -DWITH_X265=OFF \
  -DWITH_AOM_DECODER=OFF -DWITH_AOM_ENCODER=OFF -DWITH_RAV1E=OFF -DWITH_SvtEnc=OFF -DWITH_KVAZAAR=OFF \
  -DWITH_JPEG_DECODER=OFF -DWITH_JPEG_ENCODER=OFF -DWITH_OpenJPEG_DECODER=OFF -DWITH_OpenJPEG_ENCODER=OFF \
  -DWITH_EXAMPLES=OFF -DWITH_GDK_PIXBUF=OFF -DENABLE_PLUGIN_LOADING=OFF -DBUILD_TESTING=OFF
echo "$recipe" > "$prefix/recipe"
echo "web_libraries.sh: the format libraries built in $(( $(date +%s) - start )) s"
