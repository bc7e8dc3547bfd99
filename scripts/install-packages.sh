#!/usr/bin/env bash
# Installs the Debian packages that are missing, and only those. Nothing is
# done (and apt is not asked) when all are there.
#   install-packages.sh          what the build, the app and every test need
#   install-packages.sh app      only what building and running the app and the plug-ins need
#   install-packages.sh screenshots  the app's, and what scripts/screenshots.sh needs
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

group="${1:-all}"
case "$group" in all | app | screenshots) ;; *) orv_die "usage: install-packages.sh [all | app | screenshots]" ;; esac

packages=(
  # tool chain
  build-essential pkg-config cmake ninja-build ccache dpkg-dev xz-utils ca-certificates
  # what JUCE needs on Linux (at run time the web view loads WebKitGTK's run-time libraries)
  libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
  libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev libpng-dev libjpeg-dev zlib1g-dev
  # the engine's FFT
  libfftw3-dev
  # the provider keys are sealed with libcrypto
  libssl-dev
)
screenshot_packages=(
  # the app under a virtual display on JACK's dummy driver, the screen read with xwd, the images made small
  python3 python3-numpy xvfb xauth x11-utils x11-apps jackd2 pngquant
)
test_packages=(
  # a case-insensitive disk (exFAT, as on a USB disk) for the snapshot store's renames
  exfatprogs exfat-fuse
  # tests and benchmarks (libebur128 is an oracle only)
  libgtest-dev libgmock-dev libbenchmark-dev libebur128-dev python3 python3-numpy python3-scipy valgrind
  # python3-cryptography opens the sealed provider keys in the tests
  python3-cryptography
  # tests that need a display (Debian's chromium drives the page's browser tests)
  xvfb xauth x11-utils x11-apps chromium
  # a second browser, headless, for the test that no web page reaches Live's script
  firefox-esr
  # a JACK server with its dummy driver carries a test tone into the app's input
  jackd2
  # hosts nobody here wrote, for the LV2 bundle: lilv's tools (lv2info, lv2apply) and jalv;
  # lv2_validate (lv2-dev, with sord's sord_validate and sordi); Ardour 7's headless tools for both bundles
  lilv-utils jalv lv2-dev sordi ardour
  # re-rendering the page's images from their SVG sources (web/art/render.sh)
  librsvg2-bin
  # the installed desktop entry is checked against the desktop-entry rules
  desktop-file-utils
)
case "$group" in
  all) packages+=("${test_packages[@]}") ;;
  screenshots) packages+=("${screenshot_packages[@]}") ;;
esac
# Node and npm for web/: take Debian's only when the machine has none.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
orv_log "installing: ${missing[*]}"
orv_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
orv_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
