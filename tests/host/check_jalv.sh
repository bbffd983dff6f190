#!/bin/sh
# Runs one built LV2 plug-in in jalv on a private JACK server with the dummy driver for a
# few seconds: the plug-in is instantiated, activated and processes real-time blocks.
# Usage: check_jalv.sh <jackd> <jalv> <bundle folder> <plug-in URI> <plug-in name>
set -u
jackd="$1"; jalv="$2"; bundle="$3"; uri="$4"; name="$5"

server="tesk-test-$$"
log=$(mktemp)
export JACK_NO_AUDIO_RESERVATION=1 JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER="$server"

"$jackd" -n "$server" -d dummy -r 48000 -p 256 >/dev/null 2>&1 &
jack_pid=$!
cleanup() { kill "$jack_pid" 2>/dev/null; wait "$jack_pid" 2>/dev/null; rm -f "$log"; }
trap cleanup EXIT

sleep 1
# jalv quits when its standard input ends: keep it open for three seconds of processing.
(sleep 3) | LV2_PATH=$(dirname "$bundle") timeout 20 "$jalv" "$uri" >"$log" 2>&1
status=$?
cat "$log"

[ $status -eq 0 ] || { echo "jalv exited with $status"; exit 1; }
grep -q "JACK Name:[[:space:]]*$name\$" "$log" || { echo "jalv did not run '$name'"; exit 1; }
grep -qi "error\|fail" "$log" && { echo "jalv reported an error"; exit 1; }
echo "jalv ran $uri"
