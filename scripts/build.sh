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

# The vendor's Claude Code tool, only for the tests that check the runner's
# arguments against its option parser (its install scripts are not run; the
# test runs the platform package's program). A failed install does not stop
# the build: those tests then say they were skipped and why.
cli_dir="$ORV_ROOT/tests/assistant/claude-cli"
cli_hash=$(sha256sum "$cli_dir/package-lock.json" | cut -d' ' -f1)
cli_stamp="$cli_dir/node_modules/.orvelline-lock"
if [ ! -f "$cli_stamp" ] || [ "$(cat "$cli_stamp")" != "$cli_hash" ]; then
  orv_log "installing the Claude Code tool for the tests"
  if (cd "$cli_dir" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error); then
    echo "$cli_hash" >"$cli_stamp"
  else
    orv_log "could not install the Claude Code tool; the tests that need it will be skipped"
  fi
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
