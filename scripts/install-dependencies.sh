#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need; does nothing when all are present.
set -euo pipefail

# Only what the build and the tests use. Debian's juce-modules-source still depends on
# development packages the build leaves unused (WebKitGTK, GTK, OpenGL, curl, FLAC, Vorbis),
# so apt installs those with it.
packages=(
    build-essential cmake ninja-build pkg-config ccache
    juce-modules-source
    libasound2-dev libfreetype-dev libfontconfig-dev libpng-dev libjpeg-dev
    libx11-dev libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev
    libsqlite3-dev libmbedtls-dev picojson-dev
    libgtest-dev libbenchmark-dev
    lilv-utils jalv jackd2 xvfb xauth x11-utils imagemagick python3 openssl
    # The preset library's disk tables on a real network mount (scripts/with-sshfs-mount.sh).
    sshfs fuse3 openssh-server openssh-client
    fonts-urw-base35
    # Fonts the body text falls back to, which the view tests draw with: Hebrew and Arabic
    # (DejaVu Sans), Chinese and Japanese (Droid Sans Fallback), monochrome emoji (Symbola).
    fonts-dejavu-core fonts-droid-fallback fonts-symbola
)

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
