#!/usr/bin/env bash
# Installs what is missing (Debian packages, JUCE, the page's npm packages),
# then configures and builds everything into build/. Fast when nothing changed.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$ORV_ROOT/scripts/install-packages.sh"
bash "$ORV_ROOT/scripts/fetch-juce.sh"

# The page's packages, installed again only when the lock file changed.
lock_hash=$(sha256sum "$ORV_ROOT/web/package-lock.json" | cut -d' ' -f1)
npm_stamp="$ORV_ROOT/web/node_modules/.orvelline-lock"
if [ ! -f "$npm_stamp" ] || [ "$(cat "$npm_stamp")" != "$lock_hash" ]; then
  orv_log "installing the page's npm packages"
  (cd "$ORV_ROOT/web" && npm ci --no-audit --no-fund --loglevel=error)
  echo "$lock_hash" >"$npm_stamp"
fi

# ccache hits across clones when paths are taken relative to the checkout.
export CCACHE_BASEDIR="$ORV_ROOT"
export CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-time_macros,include_file_mtime,include_file_ctime}"

if [ ! -f "$ORV_BUILD/build.ninja" ]; then
  cmake -S "$ORV_ROOT" -B "$ORV_BUILD" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
fi
cmake --build "$ORV_BUILD" --parallel "$(nproc)"
