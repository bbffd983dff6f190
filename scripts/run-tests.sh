#!/usr/bin/env bash
# Builds everything with its tests and runs them: the plug-in's unit and host tests, the preset
# library's and the HTTPS client's tests, and those two libraries once more under
# AddressSanitizer and UndefinedBehaviorSanitizer (the preset library's disk tables also on sshfs,
# rclone, davfs2 and exfat-fuse mounts), the plug-in's unit tests, its LV2 editions in
# the bare LV2 host and the view tests (under Xvfb) under the same two, and the preset library's concurrency tests under ThreadSanitizer.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="${TESK_BUILD_DIR:-$root/build}"
jobs=$(nproc)

"$root/scripts/install-dependencies.sh" tests

sanitized_build() {
    local library="$1"
    local folder="$build-asan-$library"
    cmake -S "$root/tesk-plug/$library" -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
    cmake --build "$folder" -j "$jobs"
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        ctest --test-dir "$folder" --output-on-failure -j "$jobs"
}

for library in db net; do
    echo "=== tesk-plug/$library under AddressSanitizer and UndefinedBehaviorSanitizer"
    sanitized_build "$library"
done

# The writers', crash, rename, letter case and listing tables once more on each kind of real network or FUSE mount
# (scripts/with-network-mount.sh): sshfs of sshd on 127.0.0.1, rclone mount of a local folder,
# davfs2 of rclone serve webdav on 127.0.0.1, and exfat-fuse of an image file on a loop device, a
# folder that ignores case; each with its default options (davfs2's but for its
# buffer size; see the script). Where one cannot mount, it says so in one line and the run goes
# on. A test that hangs on a mount fails after 15 minutes rather than holding up the run.
for mount in sshfs rclone davfs exfat; do
    echo "=== tesk-plug/db disk tables on a $mount mount, under AddressSanitizer and UndefinedBehaviorSanitizer"
    # davfs2 1.6.1 fails some writes with "Bad file descriptor" while several processes write at
    # once, whoever they are: its tables run one at a time.
    mount_jobs="$jobs"
    [ "$mount" != davfs ] || mount_jobs=1
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "$root/scripts/with-network-mount.sh" "$mount" ctest --test-dir "$build-asan-db" --output-on-failure \
        -j "$mount_jobs" --timeout 900 \
        -R 'PresetLibraryWritersTest|PresetLibraryCrashTest|PresetLibraryRenameTest|CaseInsensitiveDiskTest|PresetLibraryCaseTest|PresetLibraryListingTest'
done

echo "=== tesk-plug/db concurrency tests under ThreadSanitizer"
cmake -S "$root/tesk-plug/db" -B "$build-tsan-db" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTESK_DB_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread"
cmake --build "$build-tsan-db" -j "$jobs"
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir "$build-tsan-db" --output-on-failure -j "$jobs" \
    -R 'PresetLibrary|PresetIndexer|PresetStoreRace|RetryRunner'

# The Release tree is built before the sanitizer tree: JUCE's modules compile the same in both
# (the sanitizers instrument only the project's own code), so ccache builds them once.
export CCACHE_BASEDIR="$root"

echo "=== Everything, Release: build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESK_BUILD_TESTS=ON
cmake --build "$build" -j "$jobs"

echo "=== The plug-in's unit and view tests under AddressSanitizer and UndefinedBehaviorSanitizer"
# Also for the build: JUCE's LV2 helper runs the sanitized plug-in to write its manifest.
export LSAN_OPTIONS="suppressions=$root/tests/lsan-suppressions.txt"
cmake -S "$root" -B "$build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESK_BUILD_TESTS=ON \
    -DTESK_SANITIZERS=address,undefined
cmake --build "$build-asan" -j "$jobs" --target shaper_tests shaper_lv2_tests shaper_ui_tests tesk_ui_juce_tests tesk_ui_juce_view_tests
sanitized() {
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 "$@"
}
sanitized "$build-asan/tests/shaper_tests"
# The LV2 editions, with the project's patched wrapper, in the bare LV2 host; on an Xvfb
# server, so that the cases that open the plug-in's own UI run too.
sanitized xvfb-run -a -s "-screen 0 1280x1024x24" "$build-asan/tests/shaper_lv2_tests"
sanitized "$build-asan/tesk-plug/ui-juce/tesk_ui_juce_tests"
for views in tests/shaper_ui_tests tesk-plug/ui-juce/tesk_ui_juce_view_tests; do
    sanitized xvfb-run -a -s "-screen 0 1280x1024x24" "$build-asan/$views"
done

echo "=== Everything, Release: tests"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
