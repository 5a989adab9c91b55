#!/bin/bash
# Checks that programs meet libcef only at CEF's C API: each loads libcef.so
# and defines none of the stand-in's own C++ functions or data (the strong
# definitions of its layers' archives that CEF's wrapper doesn't define as
# well, as both define CEF's global functions).
#
#   link_check.sh STAND_IN_ARCHIVE... -- WRAPPER_ARCHIVE... -- PROGRAM...
set -euo pipefail

strong_definitions() {
  nm --defined-only -g "$@" 2>/dev/null |
    awk 'NF == 3 && $2 ~ /^[TDBR]$/ { print $3 }' | sort -u
}

stand_in=()
while [[ $1 != -- ]]; do stand_in+=("$1"); shift; done
shift
wrapper=()
while [[ $1 != -- ]]; do wrapper+=("$1"); shift; done
shift
(($# > 0)) || { echo "link_check.sh: no programs" >&2; exit 2; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
strong_definitions "${stand_in[@]}" >"$scratch/stand_in"
strong_definitions "${wrapper[@]}" >"$scratch/wrapper"
comm -23 "$scratch/stand_in" "$scratch/wrapper" >"$scratch/stand_in_only"
[[ -s $scratch/stand_in_only ]] ||
  { echo "link_check.sh: the stand-in's archives define nothing" >&2; exit 2; }

failed=0
for program in "$@"; do
  [[ -n $program ]] || continue  # a program that isn't built here
  name=${program##*/}
  ok=1
  if ! readelf -d "$program" | grep -q 'Shared library: \[libcef\.so\]'; then
    echo "$name: does not load libcef.so"
    ok=0
  fi
  strong_definitions "$program" >"$scratch/program"
  comm -12 "$scratch/stand_in_only" "$scratch/program" >"$scratch/shared"
  if [[ -s $scratch/shared ]]; then
    echo "$name: defines $(wc -l <"$scratch/shared") of the stand-in's" \
      "symbols, such as:"
    head -5 "$scratch/shared" | c++filt | sed 's/^/  /'
    ok=0
  fi
  if ((ok)); then
    echo "$name: meets libcef.so only at the C API"
  else
    failed=1
  fi
done
exit "$failed"
