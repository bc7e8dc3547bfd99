#!/usr/bin/env bash
# Builds what is missing and installs the app and the plug-ins from the build.
#
#   install.sh                    for you: ~/.local/bin/orvelline, its desktop entry and icon
#                                 under ~/.local/share, the VST3 in ~/.vst3, the LV2 in ~/.lv2
#   install.sh --prefix /usr/local  for everyone (as root): bin/, share/, lib/vst3 and lib/lv2
#                                 of that prefix
#   install.sh --uninstall [--prefix DIR]  removes exactly what that install put there
#
# The binaries are installed stripped; their debug symbols go to lib/debug of
# the prefix, by build id.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

usage() {
  sed -n '2,11s/^# \{0,1\}//p' "${BASH_SOURCE[0]}" >&2
  exit 2
}

prefix="$HOME/.local"
uninstall=0
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) [ $# -ge 2 ] && [ -n "$2" ] || usage; prefix="$2"; shift 2 ;;
    --prefix=?*) prefix="${1#--prefix=}"; shift ;;
    --uninstall) uninstall=1; shift ;;
    -h | --help) usage ;;
    *) orv_log "unknown argument: $1"; usage ;;
  esac
done
case "$prefix" in /*) ;; *) prefix="$(pwd)/$prefix" ;; esac
prefix="${prefix%/}"

# A user's own prefix puts the plug-ins where hosts look in a home folder.
if [ "$prefix" = "$HOME/.local" ]; then
  lv2_dir="$HOME/.lv2"
  vst3_dir="$HOME/.vst3"
else
  lv2_dir="$prefix/lib/lv2"
  vst3_dir="$prefix/lib/vst3"
fi
bin_dir="$prefix/bin"
symbols_dir="$prefix/lib/debug"
entry="$prefix/share/applications/com.vornlabs.orvelline.desktop"
icon="$prefix/share/icons/hicolor/scalable/apps/com.vornlabs.orvelline.svg"
program="$bin_dir/orvelline"
lv2_binary="$lv2_dir/Orvelline.lv2/libOrvelline.so"
vst3_binary="$vst3_dir/Orvelline.vst3/Contents/x86_64-linux/Orvelline.so"

# The symbols file of an installed binary, by the build id it carries.
symbols_of() {
  [ -f "$1" ] || return 0
  local id
  id=$(readelf -n "$1" 2>/dev/null | sed -n 's/.*Build ID: \([0-9a-f]*\).*/\1/p' | head -n 1)
  [ -z "$id" ] || echo "$symbols_dir/.build-id/${id:0:2}/${id:2}.debug"
}

# Removes a folder and its parents, up to the prefix itself and never the
# home folder, as long as they are empty.
prune() {
  local dir="$1" stop
  stop=$(dirname "$prefix")
  while [ "$dir" != "$stop" ] && [ "$dir" != "$HOME" ] && [ "$dir" != / ] && [ -d "$dir" ] &&
        [ -z "$(ls -A "$dir")" ]; do
    rmdir "$dir"
    dir=$(dirname "$dir")
  done
}

if [ $uninstall -eq 1 ]; then
  removed=0
  symbols=()
  for binary in "$program" "$lv2_binary" "$vst3_binary"; do
    s=$(symbols_of "$binary")
    [ -z "$s" ] || symbols+=("$s")
  done
  for path in "$program" "$entry" "$icon" "$lv2_dir/Orvelline.lv2" "$vst3_dir/Orvelline.vst3" "${symbols[@]}"; do
    if [ -e "$path" ] || [ -L "$path" ]; then
      rm -rf -- "$path"
      orv_log "removed $path"
      removed=1
      prune "$(dirname "$path")"
    fi
  done
  [ $removed -eq 1 ] || orv_log "nothing of Orvelline was installed under $prefix"
  exit 0
fi

bash "$ORV_ROOT/scripts/build.sh" Orvelline_Standalone Orvelline_VST3 Orvelline_LV2

# The symbols of what this install replaces go with it.
for binary in "$program" "$lv2_binary" "$vst3_binary"; do
  s=$(symbols_of "$binary")
  [ -z "$s" ] || { rm -f -- "$s"; prune "$(dirname "$s")"; }
done
for component in app plugins; do
  (cd "$ORV_BUILD" && cmake -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_COMPONENT="$component" \
    -DORVELLINE_BIN_INSTALL_DIR="$bin_dir" -DORVELLINE_LV2_INSTALL_DIR="$lv2_dir" \
    -DORVELLINE_VST3_INSTALL_DIR="$vst3_dir" -DORVELLINE_SYMBOLS_INSTALL_DIR="$symbols_dir" \
    -P cmake_install.cmake) | sed 's/^-- //'
done

orv_log "installed: $program, $entry, $icon, $vst3_dir/Orvelline.vst3 and $lv2_dir/Orvelline.lv2"
case ":$PATH:" in *":$bin_dir:"*) ;; *) orv_log "$bin_dir is not on your PATH; the desktop entry starts the app all the same" ;; esac
orv_log "hosts find the plug-ins at their next scan (rescan in the host's plug-in manager)"
