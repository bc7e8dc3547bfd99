#!/usr/bin/env bash
# Installs what is missing, builds, and starts the standalone app.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$ORV_ROOT/scripts/build.sh"
app=$(find "$ORV_BUILD/processor/Orvelline_artefacts" -type f -path '*/Standalone/Orvelline' -perm -u+x | head -n 1)
[ -n "$app" ] || orv_die "the standalone app was not built"
exec "$app" "$@"
