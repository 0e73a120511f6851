#!/usr/bin/env bash
# Fetches the npm tarballs named in npm-packages.txt into the cache, once:
# a tarball already there with its pinned SHA-256 is kept, anything else is
# fetched anew and checked before it takes its place. Prints the cache folder.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cache="${VELMORA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/velmora}/npm"
mkdir -p "$cache"

# The file name `npm pack` gives a package: "@scope/name" becomes "scope-name".
tarball_name() {
  local name=${1%@*} version=${1##*@}
  name=${name#@}
  echo "${name//\//-}-$version.tgz"
}

has_hash() { [[ -f "$1" ]] && [[ "$(sha256sum "$1" | cut -d' ' -f1)" == "$2" ]]; }

if ! command -v npm >/dev/null; then
  sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends npm
fi

while read -r package sha256; do
  [[ -z "$package" || "$package" == \#* ]] && continue
  file="$cache/$(tarball_name "$package")"
  has_hash "$file" "$sha256" && continue
  staging=$(mktemp -d "$cache/.fetch.XXXXXX")
  trap 'rm -rf "$staging"' EXIT
  (cd "$staging" && npm pack --silent "$package" >/dev/null)
  fetched="$staging/$(basename "$file")"
  if ! has_hash "$fetched" "$sha256"; then
    echo "npm-packages.sh: $package does not have the pinned SHA-256 $sha256" >&2
    exit 1
  fi
  mv "$fetched" "$file"
  rm -rf "$staging"
  trap - EXIT
done <"$here/npm-packages.txt"
echo "$cache"
