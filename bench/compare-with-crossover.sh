#!/usr/bin/env bash
# Runs the LV2 effect edition and the stereo crossover of Debian's lsp-plugins-lv2 through one
# host in one run (plugin_compare), pinned to one core, and prints their speeds and ratios.
# Installs lsp-plugins-lv2 when it is missing and builds what it runs in build/.
#
#   bench/compare-with-crossover.sh [rounds [blocks]]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"

if ! dpkg-query -W -f='${Status}' lsp-plugins-lv2 2>/dev/null | grep -q "install ok installed"; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends lsp-plugins-lv2
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" --target plugin_compare

bundle="$build/TeskShaper_artefacts/Release/LV2/TeskShaper.lv2"
uri="$(sed -n 's/^<\([^>:]*:\/\/[^>]*\)>$/\1/p' "$bundle/manifest.ttl" | grep -v ':UI$' | head -n 1)"

export LV2_PATH="${LV2_PATH:-/usr/lib/lv2}"
exec taskset -c "${BENCH_CPU:-0}" "$build/bench/plugin_compare" "$bundle" "$uri" "$@"
