#!/bin/sh
# Reads one built LV2 bundle with Debian's lilv, as an LV2 host would, and fails on any
# complaint from lilv or a missing plug-in.
# Usage: check_lv2.sh <lv2info> <bundle folder> <plug-in URI> <plug-in name>
set -u
lv2info="$1"; bundle="$2"; uri="$3"; name="$4"

out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

LV2_PATH=$(dirname "$bundle") "$lv2info" "$uri" >"$out" 2>"$err"
status=$?
cat "$out" "$err"

[ $status -eq 0 ] || { echo "lv2info exited with $status"; exit 1; }
[ ! -s "$err" ] || { echo "lv2info reported problems"; exit 1; }
grep -q "Name:[[:space:]]*$name\$" "$out" || { echo "plug-in name '$name' not found"; exit 1; }
grep -q "Class:[[:space:]]*" "$out" || { echo "no plug-in class"; exit 1; }

# 2 audio inputs, 2 sidechain inputs, 2 audio outputs, the MIDI/atom input and
# the parameters as control ports.
audio=$(grep -c "lv2core#AudioPort" "$out")
[ "$audio" -ge 4 ] || { echo "expected at least 4 audio ports, found $audio"; exit 1; }
echo "lv2info read $uri"
