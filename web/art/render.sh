#!/usr/bin/env bash
# Renders the page's two images from their SVG sources into web/public/.
# Needs rsvg-convert (Debian's librsvg2-bin; the set-up installs it).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="$here/../public"
rsvg-convert --width 512 --height 512 --format png --output "$out/quib-head.png" "$here/quib-head.svg"
rsvg-convert --width 1024 --height 1024 --format png --output "$out/vornlabs-icon.png" "$here/vornlabs-icon.svg"
