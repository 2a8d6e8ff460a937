# Sourced by tools/web.sh and tools/web_libraries.sh: fetches Debian's sources of the libraries the
# page is built with, each at the version the desktop build links, through a private apt state so
# that the system's own apt setup is left alone.
#
#   web_sources_open STATE   sets up the apt state in the folder STATE (relative to the current
#                            folder) from the mirrors the system already uses: bookworm, its
#                            updates and its security archive (where most fixes the desktop links
#                            are published)
#   web_source_fetch DEV     fetches and unpacks into the current folder the source of the package
#                            DEV of the desktop build at the version installed; when that version
#                            cannot be fetched, the newest that can (and says so); prints
#                            "SOURCE VERSION"
#
# The caller sets web_sources_caller (its name, for messages) and runs under `set -euo pipefail`.

web_sources_mirrors() {  # the mirrors named for bookworm, one a line
  sed -n 's/^URIs:[[:space:]]*//p; s/^deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?\([^[:space:]]\+\)[[:space:]]\+bookworm[-/[:space:]].*/\2/p' \
      /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null || true
}

web_sources_open() {
  local state="$1" keyring="signed-by=/usr/share/keyrings/debian-archive-keyring.gpg" mirror security
  mirror="$(web_sources_mirrors | grep -v security | head -n1 || true)"
  security="$(web_sources_mirrors | grep security | head -n1 || true)"
  [ -n "$mirror" ] || { echo "$web_sources_caller: no Debian mirror found in the apt sources" >&2; return 1; }
  mkdir -p "$state/lists/partial" "$state/cache/archives/partial"
  {
    echo "deb-src [$keyring] $mirror bookworm main"
    echo "deb-src [$keyring] $mirror bookworm-updates main"
    [ -z "$security" ] || echo "deb-src [$keyring] $security bookworm-security main"
  } > "$state/sources.list"
  apt_options=(-o "Dir::Etc::SourceList=$PWD/$state/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
               -o "Dir::State::Lists=$PWD/$state/lists" -o "Dir::Cache=$PWD/$state/cache"
               -o "Dir::State::status=/var/lib/dpkg/status" -o "APT::Sandbox::User=root")
  if ! apt-get "${apt_options[@]}" update -qq; then
    [ -n "$security" ] || return 1
    echo "$web_sources_caller: the security archive's sources cannot be listed; using $mirror alone" >&2
    sed -i '/bookworm-security/d' "$state/sources.list"
    apt-get "${apt_options[@]}" update -qq
  fi
}

web_source_fetch() {
  local dev="$1" name wanted version listed
  name="$(dpkg-query -W -f='${source:Package}' "$dev")"
  wanted="$(dpkg-query -W -f='${source:Version}' "$dev")"
  listed="$(apt-cache "${apt_options[@]}" showsrc "$name" 2>/dev/null | sed -n 's/^Version: //p' | sort -u -r -V)"
  # A version can be listed yet not be fetchable (a mirror that holds the lists but not the files).
  for version in $(grep -x -F "$wanted" <<< "$listed" || true) $(grep -v -x -F "$wanted" <<< "$listed" || true); do
    if apt-get "${apt_options[@]}" source -qq "$name=$version" >/dev/null 2>&1; then
      [ "$version" = "$wanted" ] ||
        echo "$web_sources_caller: $name $wanted (the desktop's) cannot be fetched; using $version" >&2
      echo "$name $version"
      return 0
    fi
  done
  echo "$web_sources_caller: no source of $name can be fetched" >&2
  return 1
}
