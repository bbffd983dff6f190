#!/usr/bin/env bash
# Installs the Debian 12 packages that are missing; does nothing when all are present.
#
#   scripts/install-dependencies.sh build   what the plug-ins' build needs (build-and-install.sh)
#   scripts/install-dependencies.sh tests   that, and what only the tests need (run-tests.sh):
#                                           test frameworks, hosts, Xvfb, the servers and mounts
#                                           of the network tables, the view tests' fonts
set -euo pipefail

# The build with TESK_BUILD_TESTS=OFF: the compilers and tools, JUCE and the development files
# it and the libraries link. Debian's juce-modules-source still depends on development packages
# the build leaves unused (WebKitGTK, GTK, OpenGL, curl, FLAC, Vorbis), so apt installs those
# with it.
build_packages=(
    build-essential cmake ninja-build pkg-config ccache
    juce-modules-source
    # The project's changes to JUCE are applied to a copy of its modules at configure time.
    patch
    libasound2-dev libfreetype-dev libfontconfig-dev libpng-dev libjpeg-dev
    libx11-dev libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev
    libsqlite3-dev libmbedtls-dev picojson-dev
    # Not for the build: Nimbus Sans, the body text's family, which the plug-in looks for first.
    fonts-urw-base35
)

# Only the tests and the benchmarks that the test command builds.
test_packages=(
    libgtest-dev libbenchmark-dev
    python3 openssl
    lilv-utils jalv jackd2 xvfb xauth x11-utils imagemagick
    # The preset library's disk tables on real network mounts (scripts/with-network-mount.sh):
    # sshd serving sshfs, rclone mount, and davfs2 on rclone's WebDAV server; and on FUSE folders
    # that ignore case: exfat-fuse on an image file that mkfs.exfat makes.
    sshfs fuse3 openssh-server openssh-client rclone davfs2
    exfat-fuse exfatprogs
    # Fonts the body text falls back to, which the view tests draw with: Hebrew and Arabic
    # (DejaVu Sans), Chinese and Japanese (Droid Sans Fallback), monochrome emoji (Symbola).
    fonts-dejavu-core fonts-droid-fallback fonts-symbola
)

case "${1:-}" in
build) packages=("${build_packages[@]}") ;;
tests) packages=("${build_packages[@]}" "${test_packages[@]}") ;;
*)
    echo "usage: $0 build|tests" >&2
    exit 2
    ;;
esac

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done

[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
