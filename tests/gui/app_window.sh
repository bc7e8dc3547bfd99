# Sourced by the app's gui test scripts.
# wait_for_app_window PID LOG: waits up to 20 s for a window named "Orvelline";
# fails (printing the app's log) when the app exits first or no window appears.
wait_for_app_window() {
  local pid="$1" log="$2"
  for _ in $(seq 1 100); do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "the app exited early:"; cat "$log"; exit 1
    fi
    if xwininfo -root -tree 2>/dev/null | grep -q '"Orvelline"'; then return 0; fi
    sleep 0.2
  done
  echo "no window named Orvelline appeared"; xwininfo -root -tree || true; cat "$log"; exit 1
}
