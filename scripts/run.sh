#!/usr/bin/env bash
# Installs what is missing, builds the standalone app (and the page it
# embeds), and starts it. Arguments go to the app (--help lists them).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$ORV_ROOT/scripts/build.sh" Orvelline_Standalone
app=$(find "$ORV_BUILD/processor/Orvelline_artefacts" -type f -path '*/Standalone/Orvelline' -perm -u+x | head -n 1)
[ -n "$app" ] || orv_die "the standalone app was not built"
exec "$app" "$@"
