#!/bin/sh
# Compares the symbols that a built binary defines in its dynamic symbol table, which every
# other binary in the process can bind to, with the ones it may export, and fails on any
# symbol more or less. A copy that an executable holds of a shared library's data (a copy
# relocation) is that library's symbol and is left out.
# Usage: check_exports.sh <nm> <readelf> <binary> [exported symbol...]
set -u
nm="$1"; readelf="$2"; binary="$3"; shift 3

expected=$(mktemp) defined=$(mktemp) copies=$(mktemp)
trap 'rm -f "$expected" "$defined" "$copies"' EXIT

printf '%s\n' "$@" | sed '/^$/d' | sort -u >"$expected"
"$readelf" -rW "$binary" | awk '$3 ~ /_COPY$/ { print $5 }' | sort -u >"$copies"
symbols=$("$nm" -D --defined-only --format=posix "$binary") || { echo "$nm could not read $binary"; exit 1; }
printf '%s\n' "$symbols" | awk 'NF { print $1 }' | sort -u | comm -23 - "$copies" >"$defined"

unexpected=$(comm -13 "$expected" "$defined")
missing=$(comm -23 "$expected" "$defined")

if [ -n "$unexpected" ]; then
    echo "$binary exports $(printf '%s\n' "$unexpected" | wc -l) symbols it should keep to itself:"
    printf '%s\n' "$unexpected" | head -n 40
fi
if [ -n "$missing" ]; then
    echo "$binary does not export:"
    printf '%s\n' "$missing"
fi
[ -z "$unexpected" ] && [ -z "$missing" ] || exit 1
if [ -s "$expected" ]; then
    echo "$binary exports exactly: $(tr '\n' ' ' <"$expected")"
else
    echo "$binary exports nothing"
fi
