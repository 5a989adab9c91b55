#!/bin/sh
# The Windows deliverable, end to end: installs mingw-w64 and Wine when
# missing, cross-builds build/mingw/Pellucid.exe on the CEF distribution
# (twice, to show the output is byte-for-byte reproducible), checks the form
# of the PE, and runs the executable beside the stand-in libcef.dll and the
# test programs under Wine. Exits non-zero on any failure.
#
#   tests/windows/run.sh          (CEF_ROOT as for the build: the environment,
#                                 or ../shared/cef-5359 beside the project)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cd "$root"
# Debian's python3, into which python3-pefile installs (another python3 may
# come first on PATH).
python=/usr/bin/python3
failed=0

step() { printf '\n== %s\n' "$*"; }
fail() { echo "FAIL $*"; failed=1; }

step "dependencies"
"$here/install-deps.sh"

step "icon: make_icon.py reproduces the committed pellucid.ico"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$python" resources/make_icon.py "$tmp/pellucid.ico"
if cmp -s "$tmp/pellucid.ico" resources/pellucid.ico; then
  echo "ok   resources/pellucid.ico is make_icon.py's output"
else
  fail "resources/pellucid.ico differs from make_icon.py's output"
fi

step "cross build (mingw preset)"
cmake --preset mingw >/dev/null
cmake --build --preset mingw
# The distribution the build found, and the stand-in libcef.dll it linked.
cef_root=$(sed -n 's/^CEF_ROOT:PATH=//p' build/mingw/CMakeCache.txt)
exports="$cef_root/libcef-exports-win32.txt"
libcef=build/mingw/standin/cef/dll/libcef.dll
echo "CEF_ROOT=$cef_root"

step "reproducible: a second build in another directory"
repro=build/mingw-repro
rm -rf "$repro"
cmake -S . -B "$repro" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-i686.cmake" \
  -DCEF_ROOT="$cef_root" >/dev/null
cmake --build "$repro" --target Pellucid >/dev/null
if cmp build/mingw/Pellucid.exe "$repro/Pellucid.exe"; then
  echo "ok   $(sha256sum build/mingw/Pellucid.exe | cut -c1-16)... in both builds"
else
  fail "Pellucid.exe differs between build/mingw and $repro"
fi
rm -rf "$repro"

step "Windows test programs"
tests_dir=build/mingw/windows-tests
cmake -S tests/windows -B "$tests_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-i686.cmake" >/dev/null
cmake --build "$tests_dir" >/dev/null

# Paths that must not be in the executables: where the sources, the builds
# and CEF are.
no_paths="--no-path $root --no-path $root/build/mingw --no-path $cef_root"

step "form of Pellucid.exe"
# shellcheck disable=SC2086  # the list is meant to split into words
"$python" "$here/check_pe.py" build/mingw/Pellucid.exe --exports "$exports" \
  $no_paths || fail "check_pe.py"

step "check_pe.py rejects a PE of the wrong form"
# shellcheck disable=SC2086
if "$python" "$here/check_pe.py" "$tests_dir/check_pe_fixture.exe" \
    --exports "$exports" $no_paths >"$tmp/fixture.txt"; then
  fail "check_pe.py accepted check_pe_fixture.exe"
fi
for expected in "FAIL subsystem" "FAIL not large-address-aware" \
    "FAIL DYNAMIC_BASE and NX_COMPAT" "FAIL stack reserve 0x80000" \
    "FAIL imports exactly" "FAIL libcef imports are among" \
    "FAIL no build path" \
    "FAIL no manifest" "FAIL icon group MAINICON" \
    "FAIL version InternalName" "FAIL version OriginalFilename"; do
  if grep -q "^$expected" "$tmp/fixture.txt"; then
    echo "ok   fixture: $expected"
  else
    fail "fixture: no '$expected' line"; cat "$tmp/fixture.txt"
  fi
done

step "under Wine"
"$python" "$here/run_wine_tests.py" --build-dir build/mingw \
  --tests-dir "$tests_dir" --libcef "$libcef" --exports "$exports" ||
  fail "run_wine_tests.py"

echo
if [ "$failed" -ne 0 ]; then
  echo "windows: FAILED"
  exit 1
fi
echo "windows: all passed"
