#!/usr/bin/env bash
# Builds the standalone app and takes the README's pictures of its tabs again
# (docs/screenshots/*.png), from the real app under a virtual display on JACK's
# dummy driver with built-in test scenes playing. Run it after a change of look.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$ORV_ROOT/scripts/install-packages.sh" screenshots
bash "$ORV_ROOT/scripts/build.sh" Orvelline_Standalone
app=$(find "$ORV_BUILD/processor/Orvelline_artefacts" -type f -path '*/Standalone/Orvelline' -perm -u+x | head -n 1)
[ -n "$app" ] || orv_die "the standalone app was not built"
ORVELLINE_XVFB_SCREEN=1280x1100x24 ORVELLINE_GUI_TIMEOUT=900 \
  bash "$ORV_ROOT/scripts/with-xvfb.sh" /usr/bin/python3 "$ORV_ROOT/scripts/screenshots.py" "$app" "$ORV_ROOT/docs/screenshots"
