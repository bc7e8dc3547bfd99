#!/usr/bin/env bash
# Without any sound device (no ALSA card defined, no JACK server) the
# standalone app still starts, shows its window and tells the user that no
# audio device is open.
set -euo pipefail
app="$1"
log="$HOME/app.log"
empty_alsa="$HOME/empty-alsa.conf"
: >"$empty_alsa"
env ALSA_CONFIG_PATH="$empty_alsa" JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER="orvelline-no-server-$$" \
  "$app" >"$log" 2>&1 &
pid=$!
trap 'kill -9 $pid 2>/dev/null || true' EXIT

found=""
for _ in $(seq 1 100); do
  if ! kill -0 $pid 2>/dev/null; then
    echo "the app exited early:"; cat "$log"; exit 1
  fi
  if xwininfo -root -tree 2>/dev/null | grep -q '"Orvelline"'; then found=1; break; fi
  sleep 0.2
done
[ -n "$found" ] || { echo "no window named Orvelline appeared"; cat "$log"; exit 1; }
reported=""
for _ in $(seq 1 100); do
  if grep -q '^No audio device is open\.' "$log"; then reported=1; break; fi
  kill -0 $pid 2>/dev/null || break
  sleep 0.2
done
[ -n "$reported" ] || { echo "the app did not report that no device is open:"; cat "$log"; exit 1; }
sleep 1
kill -0 $pid 2>/dev/null || { echo "the app died after showing its window:"; cat "$log"; exit 1; }
kill -TERM $pid
for _ in $(seq 1 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then echo "the app did not quit on SIGTERM"; exit 1; fi
echo "the app started without a sound device and said so"
