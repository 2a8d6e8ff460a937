#!/usr/bin/env bash
# Builds, once, the libraries the page's second module reads the further formats with (zlib,
# libpng, libwebp, giflib, libtiff, libde265 and libheif) for WebAssembly into
# build-web/formats/install. They are the same Debian sources, with Debian's patches, that the
# desktop build links, fetched through a private apt state as tools/web.sh fetches libjpeg.
# Called by tools/web.sh after the libjpeg step; expects emcmake, emcc and NODE_PATH set up.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build-web/formats
prefix="$PWD/$out/install"
jpeg="$PWD/build-web/libjpeg/install"
jobs="$(nproc)"
[ -f "$prefix/lib/libheif.a" ] && exit 0
start=$(date +%s)

rm -rf "$out"
mkdir -p "$out/apt/lists/partial" "$out/apt/cache/archives/partial" "$out/src" "$prefix/lib" "$prefix/include"
mirror="$(sed -n 's/^URIs:[[:space:]]*//p; s/^deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?\([^[:space:]]\+\)[[:space:]]\+bookworm[[:space:]].*/\2/p' \
          /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null | grep -v security | head -n1 || true)"
[ -n "$mirror" ] || { echo "web_libraries.sh: no Debian mirror found in the apt sources" >&2; exit 1; }
# The point releases' fixes (the +debNuM versions) are in bookworm itself and bookworm-updates.
{
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror bookworm main"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror bookworm-updates main"
} > "$out/apt/sources.list"
apt_options=(-o "Dir::Etc::SourceList=$PWD/$out/apt/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
             -o "Dir::State::Lists=$PWD/$out/apt/lists" -o "Dir::Cache=$PWD/$out/apt/cache"
             -o "Dir::State::status=/var/lib/dpkg/status" -o "APT::Sandbox::User=root")
apt-get "${apt_options[@]}" update -qq
# Each source at the version of the desktop build's development package; when the mirror no
# longer holds that version (a later fix replaced it), the newest one it holds.
sources=()
for dev in zlib1g-dev libpng-dev libwebp-dev libgif-dev libtiff-dev libde265-dev libheif-dev; do
  name="$(dpkg-query -W -f='${source:Package}' "$dev")"
  version="$(dpkg-query -W -f='${source:Version}' "$dev")"
  if apt-cache "${apt_options[@]}" showsrc "$name" 2>/dev/null | grep -qx "Version: $version"; then
    sources+=("$name=$version")
  else
    sources+=("$name")
  fi
done
(cd "$out/src" && apt-get "${apt_options[@]}" source -qq "${sources[@]}" >/dev/null)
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
# libheif with HEVC decoding alone (HEIC); no AV1 decoder, so AVIF stays out of the page. Its
# JavaScript bindings (heif_emscripten.h, kept out by defining its include guard) are not used,
# and the module has no threads to decode tiles on.
cmake_build "$(source_of libheif)" -DCMAKE_CXX_FLAGS=-DLIBHEIF_BOX_EMSCRIPTEN_H -DENABLE_MULTITHREADING_SUPPORT=OFF \
  -DENABLE_PARALLEL_TILE_DECODING=OFF -DWITH_LIBDE265=ON -DLIBDE265_INCLUDE_DIR="$prefix/include" \
  -DLIBDE265_LIBRARY="$prefix/lib/libde265.a" -DWITH_X265=OFF -DWITH_AOM_DECODER=OFF -DWITH_AOM_ENCODER=OFF \
  -DWITH_DAV1D=OFF -DWITH_RAV1E=OFF -DWITH_SvtEnc=OFF -DWITH_KVAZAAR=OFF -DWITH_JPEG_DECODER=OFF \
  -DWITH_JPEG_ENCODER=OFF -DWITH_OpenJPEG_DECODER=OFF -DWITH_OpenJPEG_ENCODER=OFF -DWITH_EXAMPLES=OFF \
  -DWITH_GDK_PIXBUF=OFF -DENABLE_PLUGIN_LOADING=OFF -DBUILD_TESTING=OFF
echo "web_libraries.sh: the format libraries built in $(( $(date +%s) - start )) s"
