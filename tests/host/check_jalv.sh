#!/bin/sh
# Runs one built LV2 plug-in in jalv on a private JACK server with the dummy driver for a
# few seconds: the plug-in is instantiated, activated and processes real-time blocks.
# Usage: check_jalv.sh <jackd> <jalv> <bundle folder> <plug-in URI> <plug-in name>
#
# JACK keeps its servers in a registry with room for only a few names, and a server that
# dies without unregistering keeps its slot until one of the same name starts. So every
# run uses the same name (CTest runs these tests one at a time).
set -u
jackd="$1"; jalv="$2"; bundle="$3"; uri="$4"; name="$5"

server="tesk-shaper-tests"
log=$(mktemp) jack_log=$(mktemp)
export JACK_NO_AUDIO_RESERVATION=1 JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER="$server"
jack_pid=""

stop_jackd() {
    [ -n "$jack_pid" ] || return 0
    kill "$jack_pid" 2>/dev/null
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        kill -0 "$jack_pid" 2>/dev/null || break
        sleep 0.5
    done
    kill -9 "$jack_pid" 2>/dev/null
    wait "$jack_pid" 2>/dev/null
    jack_pid=""
}
trap 'stop_jackd; rm -f "$log" "$jack_log"' EXIT

start_jackd() {
    "$jackd" -n "$server" -d dummy -r 48000 -p 256 >"$jack_log" 2>&1 &
    jack_pid=$!
    sleep 1
    kill -0 "$jack_pid" 2>/dev/null
}

if ! start_jackd; then
    cat "$jack_log"
    # A registry filled by servers that died long ago (no JACK server runs at all on
    # this machine) is stale: clear it and try once more.
    if grep -q "Too many servers" "$jack_log" && ! pgrep -x jackd >/dev/null && ! pgrep -x jackdbus >/dev/null; then
        echo "clearing JACK's stale server registry"
        rm -f /dev/shm/jack-shm-registry
        start_jackd || { cat "$jack_log"; echo "jackd did not start"; exit 1; }
    else
        echo "jackd did not start"
        exit 1
    fi
fi

# jalv quits when its standard input ends: keep it open for three seconds of processing.
(sleep 3) | LV2_PATH=$(dirname "$bundle") timeout 20 "$jalv" "$uri" >"$log" 2>&1
status=$?
cat "$log"

[ $status -eq 0 ] || { echo "jalv exited with $status"; exit 1; }
grep -q "JACK Name:[[:space:]]*$name\$" "$log" || { echo "jalv did not run '$name'"; exit 1; }
grep -qi "error\|fail" "$log" && { echo "jalv reported an error"; exit 1; }
echo "jalv ran $uri"
