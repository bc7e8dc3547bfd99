#!/usr/bin/env bash
# Per-block cost of processBlock: the processor called directly (as in the
# standalone app) against the same processor inside our plug-in host, through
# the VST3 and the LV2 bundle. Three rounds, interleaved; run by hand after a
# build: bash bench/plugin_block_bench.sh [blocks]
set -euo pipefail
build="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build"
blocks="${1:-4000}"
host=$(find "$build/tests/host" -type f -name orvelline_plugin_host -perm -u+x | head -n 1)
bundles="$build/processor/Orvelline_artefacts/RelWithDebInfo"
for round in 1 2 3; do
  direct=$("$build/bench/processor_block_bench" "$blocks" | awk '{print $2}')
  vst3=$("$host" bench "$bundles/VST3/Orvelline.vst3" "$blocks" 2>/dev/null | awk '/us per block/{print $2}')
  lv2=$("$host" bench "$bundles/LV2/Orvelline.lv2" "$blocks" 2>/dev/null | awk '/us per block/{print $2}')
  awk -v r="$round" -v d="$direct" -v v="$vst3" -v l="$lv2" 'BEGIN {
    printf "round %d: direct %.2f us, VST3 %.2f us (x%.3f), LV2 %.2f us (x%.3f)\n", r, d, v, v / d, l, l / d }'
done
