#!/usr/bin/env bash
# Starts the standalone app with a chosen audio set-up and checks what it says
# about its device while its window shows:
#   none: no ALSA card defined and no JACK server; the app still starts and
#         tells the user that no audio device is open;
#   null: ALSA's null device is the only one; the app opens it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/app_window.sh"
app="$1"
mode="$2"
log="$HOME/app.log"
alsa_conf="$HOME/alsa.conf"
case "$mode" in
  none) : >"$alsa_conf"; expected='^No audio device is open\.' ;;
  null) printf 'pcm.!default {\n  type null\n  hint { show on description "Null output" }\n}\n' >"$alsa_conf"
        expected='^Audio device open: Null output.*ALSA' ;;
  *) echo "unknown mode $mode"; exit 2 ;;
esac
env ALSA_CONFIG_PATH="$alsa_conf" JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER="orvelline-no-server-$$" \
  "$app" >"$log" 2>&1 &
pid=$!
trap 'kill -9 $pid 2>/dev/null || true' EXIT

wait_for_app_window "$pid" "$log"
reported=""
for _ in $(seq 1 100); do
  if grep -q "$expected" "$log"; then reported=1; break; fi
  kill -0 $pid 2>/dev/null || break
  sleep 0.2
done
[ -n "$reported" ] || { echo "the app did not report its device as expected ($mode):"; cat "$log"; exit 1; }
sleep 1
kill -0 $pid 2>/dev/null || { echo "the app died after showing its window:"; cat "$log"; exit 1; }
kill -TERM $pid
for _ in $(seq 1 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then echo "the app did not quit on SIGTERM"; exit 1; fi
grep "$expected" "$log"
