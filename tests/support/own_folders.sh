#!/usr/bin/env bash
# Runs one test in folders of its own: a fresh HOME (so the product folder
# ~/.config/VornLabs/Orvelline, the documents folder and every dot folder are
# the test's) and a fresh temporary folder (TMPDIR), both made atomically with
# mktemp and removed when the test ends. Tests run side by side, and the same
# test may run in another checkout at the same time.
set -uo pipefail
[ $# -ge 1 ] || { echo "usage: own_folders.sh command [args...]" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/orvelline-test.XXXXXX") || exit 1
trap 'chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -m 700 "$work/home" "$work/tmp" || exit 1
status=0
env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME \
  HOME="$work/home" TMPDIR="$work/tmp" "$@" || status=$?
exit $status
