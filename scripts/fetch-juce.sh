#!/usr/bin/env bash
# Brings JUCE 8.0.6 (Debian's source package juce 8.0.6+ds-2, from Debian 13)
# into .deps/juce/src, with Debian's patches applied.
#
# The package comes from the Debian mirror this machine's apt already uses,
# through a private apt configuration under .deps/apt: the system's sources are
# never touched. When the archive no longer serves this version, the copy in
# ../shared/deps/juce is used instead. Our fixes to JUCE, in scripts/juce-patches,
# are applied on top; a change to them brings a fresh, re-patched copy.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

version="8.0.6+ds-2"
suite="trixie"
dest="$ORV_DEPS/juce"
stamp="$dest/src/.orvelline-juce-version"
patches=("$ORV_ROOT"/scripts/juce-patches/*.patch)
patch_stamp="$dest/src/.orvelline-juce-patches"
patch_sum=$(cat "${patches[@]}" | sha256sum | cut -d' ' -f1)

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$version" ] &&
   [ -f "$patch_stamp" ] && [ "$(cat "$patch_stamp")" = "$patch_sum" ]; then
  exit 0
fi

# The first Debian (not security) mirror named by the machine's apt sources.
find_mirror() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk '
      function flush() { if (uris != "" && suites !~ /-security/ && types ~ /deb/) { print uris; exit } uris=""; suites=""; types="" }
      /^[[:space:]]*$/ { flush(); next }
      /^Types:/  { types=$0 }
      /^URIs:/   { uris=$2 }
      /^Suites:/ { suites=$0 }
      /^Enabled:[[:space:]]*no/ { uris=""; suites="-security" }
      END { flush() }' "$f"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -E -n 's/^deb(-src)?[[:space:]]+(\[[^]]*\][[:space:]]+)?([^[:space:]]+)[[:space:]]+([^[:space:]]+).*/\3 \4/p' "$f" |
      awk '$2 !~ /-security/ { print $1 }'
  done
}

fetch_from_archive() {
  local mirror apt="$ORV_DEPS/apt"
  mirror=$(find_mirror | grep -E '/debian/?$' | head -n 1 || true)
  [ -n "$mirror" ] || mirror=$(find_mirror | head -n 1 || true)
  if [ -z "$mirror" ]; then
    orv_log "no Debian mirror in /etc/apt"
    return 1
  fi
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/etc/sources.list.d" "$apt/etc/preferences.d"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] ${mirror%/} $suite main" >"$apt/etc/sources.list"
  local opts=(
    -o "Dir::Etc::SourceList=$apt/etc/sources.list"
    -o "Dir::Etc::SourceParts=$apt/etc/sources.list.d"
    -o "Dir::Etc::Preferences=$apt/etc/preferences"
    -o "Dir::Etc::PreferencesParts=$apt/etc/preferences.d"
    -o "Dir::State::Lists=$apt/lists"
    -o "Dir::Cache=$apt/cache"
    -o "APT::Sandbox::User=root"
    -o "Debug::NoLocking=1"
  )
  orv_log "fetching juce $version source from $mirror ($suite)"
  apt-get "${opts[@]}" -q update >"$apt/update.log" 2>&1 || { orv_log "apt update failed (see $apt/update.log)"; return 1; }
  (cd "$dl" && apt-get "${opts[@]}" -q source --download-only "juce=$version") >"$apt/source.log" 2>&1 ||
    { orv_log "the archive does not serve juce $version (see $apt/source.log)"; return 1; }
}

fetch_from_shared() {
  local shared="$ORV_ROOT/../shared/deps/juce"
  [ -f "$shared/juce_$version.dsc" ] || { orv_log "no copy in $shared"; return 1; }
  orv_log "using the copy of juce $version in $shared"
  (cd "$shared" && sha256sum --quiet -c SHA256SUMS) || { orv_log "checksums of $shared do not match"; return 1; }
  cp "$shared"/juce_* "$dl"/
}

dl="$dest/dl"
rm -rf "$dl" "$dest/src.new"
mkdir -p "$dl"
if ! fetch_from_archive; then
  rm -f "$dl"/*
  fetch_from_shared || orv_die "JUCE $version is neither served by the Debian archive nor present in ../shared/deps/juce; cannot build."
fi

command -v dpkg-source >/dev/null 2>&1 || orv_die "dpkg-source is missing (package dpkg-dev)"
(cd "$dl" && dpkg-source -q -x "juce_$version.dsc" "$dest/src.new") >"$dest/unpack.log" 2>&1 ||
  orv_die "could not unpack juce $version (see $dest/unpack.log)"
command -v patch >/dev/null 2>&1 || orv_die "patch is missing (package patch)"
for p in "${patches[@]}"; do
  patch -d "$dest/src.new" -p1 -N -s --no-backup-if-mismatch <"$p" >>"$dest/unpack.log" 2>&1 ||
    orv_die "could not apply $(basename "$p") to juce $version (see $dest/unpack.log)"
done
echo "$patch_sum" >"$dest/src.new/.orvelline-juce-patches"
rm -rf "$dest/src"
mv "$dest/src.new" "$dest/src"
echo "$version" >"$stamp"
rm -rf "$dl"
orv_log "JUCE $version is in $dest/src"
