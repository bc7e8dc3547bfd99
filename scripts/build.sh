#!/usr/bin/env bash
# Installs what is missing (Debian packages, JUCE, the page's npm packages),
# then configures and builds into build/. Fast when nothing changed.
#   build.sh               everything: the app, the plug-ins, the tests and the benchmarks
#   build.sh TARGET...     only those targets (Orvelline_Standalone, Orvelline_VST3,
#                          Orvelline_LV2) and what they are made of, with only the
#                          packages they need
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  bash "$ORV_ROOT/scripts/install-packages.sh" all
else
  bash "$ORV_ROOT/scripts/install-packages.sh" app
fi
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
if [ ${#targets[@]} -eq 0 ] && { [ ! -f "$cli_stamp" ] || [ "$(cat "$cli_stamp")" != "$cli_hash" ]; }; then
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

# A build for some targets only leaves the tests and benchmarks out (their
# packages may be missing); a later full build turns them on in the same folder.
cached_option() { sed -n "s/^$1:BOOL=//p" "$ORV_BUILD/CMakeCache.txt" 2>/dev/null; }
configure=()
if [ ${#targets[@]} -eq 0 ]; then
  [ "$(cached_option ORVELLINE_WITH_TESTS)" != OFF ] || configure+=(-DORVELLINE_WITH_TESTS=ON)
  [ "$(cached_option ORVELLINE_WITH_BENCH)" != OFF ] || configure+=(-DORVELLINE_WITH_BENCH=ON)
elif [ ! -f "$ORV_BUILD/build.ninja" ]; then
  configure+=(-DORVELLINE_WITH_TESTS=OFF -DORVELLINE_WITH_BENCH=OFF)
fi
if [ ! -f "$ORV_BUILD/build.ninja" ] || [ ${#configure[@]} -gt 0 ]; then
  cmake -S "$ORV_ROOT" -B "$ORV_BUILD" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    "${configure[@]}"
fi
if [ ${#targets[@]} -eq 0 ]; then
  cmake --build "$ORV_BUILD" --parallel "$(nproc)"
else
  cmake --build "$ORV_BUILD" --parallel "$(nproc)" --target "${targets[@]}"
fi
