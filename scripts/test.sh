#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (GoogleTest suites, the
# ThreadSanitizer engine suites, Python oracle tests, Vitest and the tests that
# need a display, each under its own Xvfb) through ctest, which prints one summary.
# Extra arguments go to ctest, for example: scripts/test.sh -L gui
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$ORV_ROOT/scripts/build.sh"
cd "$ORV_BUILD"
exec ctest --output-on-failure --parallel "$(nproc)" "$@"
