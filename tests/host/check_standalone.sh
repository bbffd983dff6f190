#!/usr/bin/env bash
# An edition's Standalone app as a user starts it, on its own Xvfb server: its window must
# open and show the editor. ImageMagick's import takes the window's picture, cropped to the
# editor at the bottom of the window's frame (JUCE may put its "Audio input is muted" bar
# and its own title bar above it), and
# the picture must hold the shades of a drawn editor, not a blank or flat window.
# Usage: check_standalone.sh <xvfb-run> <app> <window title> <picture.png>
set -euo pipefail

if [ -z "${TESK_STANDALONE_ON_XVFB:-}" ]; then
    # -noreset: the server keeps the atoms made below while no client is connected.
    TESK_STANDALONE_ON_XVFB=1 exec "$1" -a -s "-noreset -screen 0 1280x1024x24" "$0" "$@"
fi

app=$2
title=$3
picture=$4
editor_width=1020
editor_height=662

home=$(mktemp -d)
app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null || true
    rm -rf "$home"
}
trap cleanup EXIT

# JUCE's X11 windows look up a few window-manager atoms without creating them; on a bare
# server that no window manager has run on they are missing and the first window fails.
for atom in WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW _NET_WM_PING WM_CHANGE_STATE WM_STATE; do
    xprop -root -f _TESK_ATOM 32a -set _TESK_ATOM "$atom"
done
xprop -root -remove _TESK_ATOM

HOME=$home "$app" >"$home/app.log" 2>&1 &
app_pid=$!

window=
for _ in $(seq 1 200); do
    window=$(xwininfo -root -tree | awk -v name="\"$title\"" 'index($0, name) { print $1; exit }')
    [ -n "$window" ] && break
    kill -0 "$app_pid" 2>/dev/null || { echo "the app ended before its window opened"; cat "$home/app.log"; exit 1; }
    sleep 0.1
done
[ -n "$window" ] || { echo "no window named $title"; exit 1; }

# Until the editor has painted: a drawn editor has far more shades than a blank window.
colours=0
for _ in $(seq 1 100); do
    height=$(xwininfo -id "$window" | awk '/Height:/ { print $2 }')
    width=$(xwininfo -id "$window" | awk '/Width:/ { print $2 }')
    # A window not yet mapped has no picture to take: try again.
    if [ "$width" -ge "$editor_width" ] && [ "$height" -ge "$editor_height" ]; then
        frame=$(((width - editor_width) / 2))
        if import -window "$window" -crop "${editor_width}x${editor_height}+${frame}+$((height - editor_height - frame))" \
            +repage "$picture" 2>/dev/null; then
            colours=$(identify -format '%k' "$picture")
            [ "$colours" -ge 64 ] && break
        fi
    fi
    sleep 0.1
done

echo "window ${width}x${height}, editor picture with $colours colours: $picture"
[ "$colours" -ge 64 ] || { echo "the editor looks blank"; exit 1; }
