#!/usr/bin/env bash
# Starts the standalone app (under the display that with-xvfb.sh made), waits
# for its window, checks it is still alive a moment later and closes it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/app_window.sh"
app="$1"
log="$HOME/app.log"
"$app" >"$log" 2>&1 &
pid=$!
trap 'kill -9 $pid 2>/dev/null || true' EXIT

wait_for_app_window "$pid" "$log"
sleep 2
kill -0 $pid 2>/dev/null || { echo "the app died after showing its window:"; cat "$log"; exit 1; }
kill -TERM $pid
for _ in $(seq 1 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then echo "the app did not quit on SIGTERM"; exit 1; fi
echo "the app started and showed its window"
