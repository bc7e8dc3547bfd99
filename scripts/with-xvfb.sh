#!/usr/bin/env bash
# Runs a command under its own virtual X display with a fresh HOME and
# temporary folder (TMPDIR), both removed at the end, and stops the command
# and the display after a time-out (ORVELLINE_GUI_TIMEOUT seconds, default
# 240). The screen is ORVELLINE_XVFB_SCREEN (default 1600x1000x24).
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: with-xvfb.sh command [args...]" >&2; exit 2; }
limit="${ORVELLINE_GUI_TIMEOUT:-240}"
work=$(mktemp -d "${TMPDIR:-/tmp}/orvelline-gui.XXXXXX")
xvfb_pid=""
cleanup() {
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  chmod -R u+rwx "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Never display 0: a program started without DISPLAY (the framework's apps and
# plug-ins, as some tests run them) falls back to :0, and would attach to
# another test's display and die when that test ends. So the number is picked
# from 10 up, starting at a random place; Xvfb tells us on a pipe when it is
# ready, or ends at once when another server holds that number.
mkfifo "$work/displayfd"
display=""
for attempt in $(seq 1 40); do
  candidate=$((10 + (RANDOM * 32768 + RANDOM) % 50000))
  [ ! -e "/tmp/.X$candidate-lock" ] && [ ! -e "/tmp/.X11-unix/X$candidate" ] || continue
  Xvfb ":$candidate" -displayfd 3 -screen 0 "${ORVELLINE_XVFB_SCREEN:-1600x1000x24}" -nolisten tcp -noreset \
    3>"$work/displayfd" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  read -r -t 20 display <"$work/displayfd" || true
  [ -z "$display" ] || break
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
done
[ -n "$display" ] || { echo "Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }

mkdir -m 700 "$work/home" "$work/tmp"
status=0
env DISPLAY=":$display" HOME="$work/home" TMPDIR="$work/tmp" XDG_CONFIG_HOME="$work/home/.config" \
  XDG_RUNTIME_DIR="$work/home" NO_AT_BRIDGE=1 \
  timeout --kill-after=10 "$limit" "$@" || status=$?
[ $status -ne 124 ] || echo "timed out after ${limit}s: $*" >&2
exit $status
