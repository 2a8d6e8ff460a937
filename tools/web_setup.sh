#!/usr/bin/env bash
# Installs the Debian packages the browser build and its tests need, when any is missing:
# the WebAssembly compiler, a headless browser, the DevTools client and the source fetcher.
set -euo pipefail
packages=(emscripten chromium python3-websocket dpkg-dev cmake make)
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
