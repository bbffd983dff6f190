#!/usr/bin/env bash
# Builds both editions in Release and installs the VST3 into ~/.vst3 and the LV2 into ~/.lv2.
# The Standalone apps stay in the build folder (the script prints where).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="${TESK_BUILD_DIR:-$root/build-release}"

"$root/scripts/install-dependencies.sh" build

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESK_BUILD_TESTS=OFF
cmake --build "$build" -j "$(nproc)" --target TeskShaper_All TeskShaperMidi_All

mkdir -p "$HOME/.vst3" "$HOME/.lv2"
for edition in TeskShaper TeskShaperMidi; do
    artefacts="$build/${edition}_artefacts/Release"
    for bundle in "$artefacts"/VST3/*.vst3; do
        rm -rf "$HOME/.vst3/$(basename "$bundle")"
        cp -R "$bundle" "$HOME/.vst3/"
        echo "Installed $HOME/.vst3/$(basename "$bundle")"
    done
    for bundle in "$artefacts"/LV2/*.lv2; do
        rm -rf "$HOME/.lv2/$(basename "$bundle")"
        cp -R "$bundle" "$HOME/.lv2/"
        echo "Installed $HOME/.lv2/$(basename "$bundle")"
    done
    echo "Standalone app: $(ls -d "$artefacts"/Standalone/*)"
done
