#!/bin/sh
# The Windows deliverable, end to end: installs mingw-w64 and Wine when
# missing, cross-builds build/mingw/Pellucid.exe on the CEF distribution
# (twice, to show the output is byte-for-byte reproducible), checks the form
# of the PE, and runs the executable beside the stand-in libcef.dll and the
# test programs under Wine. Exits non-zero on any failure.
#
#   tests/windows/run.sh          (CEF_ROOT found as the build finds it,
#                                 cmake/CefRoot.cmake)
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
for file in Pellucid.exe Pellucid.exe.debug; do
  if cmp "build/mingw/$file" "$repro/$file"; then
    echo "ok   $file: $(sha256sum "build/mingw/$file" | cut -c1-16)... in both builds"
  else
    fail "$file differs between build/mingw and $repro"
  fi
done
rm -rf "$repro"

step "a distribution with binaries: its libcef.lib linked, its files copied"
# The same distribution with Release/ and Resources/ as a real one has them:
# the stand-in DLL's import library as libcef.lib, and empty files for the
# rest. Building only the Pellucid target must copy them beside it.
dist=build/mingw-dist/cef
rm -rf build/mingw-dist
mkdir -p "$dist/Release" "$dist/Resources/locales"
for part in include libcef_dll cmake libcef-exports-win32.txt; do
  ln -s "$cef_root/$part" "$dist/$part"
done
cp build/mingw/standin/cef/dll/libcef.dll.a "$dist/Release/libcef.lib"
binaries="chrome_elf.dll libcef.dll libEGL.dll libGLESv2.dll snapshot_blob.bin
  v8_context_snapshot.bin vk_swiftshader.dll vk_swiftshader_icd.json
  vulkan-1.dll d3dcompiler_47.dll"
resources="chrome_100_percent.pak chrome_200_percent.pak resources.pak
  icudtl.dat locales/en-US.pak"
for file in $binaries; do echo "$file" >"$dist/Release/$file"; done
for file in $resources; do echo "$file" >"$dist/Resources/$file"; done
cmake -S . -B build/mingw-dist/build -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-i686.cmake" \
  -DCEF_ROOT="$root/$dist" >/dev/null
cmake --build build/mingw-dist/build --target Pellucid >/dev/null
missing=""
for file in $binaries; do
  cmp -s "$dist/Release/$file" "build/mingw-dist/build/$file" ||
    missing="$missing $file"
done
for file in $resources; do
  cmp -s "$dist/Resources/$file" "build/mingw-dist/build/$file" ||
    missing="$missing $file"
done
if [ -z "$missing" ]; then
  echo "ok   --target Pellucid copied the $(echo $binaries $resources | wc -w) files"
else
  fail "not copied beside Pellucid.exe:$missing"
fi
if [ -e build/mingw-dist/build/standin/cef/dll/libcef.dll ]; then
  fail "the stand-in libcef.dll was built although the distribution has one"
fi
# The same program: the same size and imports. (Not the same bytes: GNU
# ld orders the import tables by the paths of the import libraries, and the
# distribution's libcef.lib lies elsewhere than the stand-in's.)
imports() {
  "$python" -c 'import pefile, sys
pe = pefile.PE(sys.argv[1])
for entry in pe.DIRECTORY_ENTRY_IMPORT:
    for symbol in entry.imports:
        print(entry.dll.decode(), (symbol.name or b"").decode())' "$1" | sort
}
if [ "$(imports build/mingw/Pellucid.exe)" = \
     "$(imports build/mingw-dist/build/Pellucid.exe)" ] &&
   [ "$(stat -c %s build/mingw/Pellucid.exe)" = \
     "$(stat -c %s build/mingw-dist/build/Pellucid.exe)" ]; then
  echo "ok   the same Pellucid.exe (size and imports) on libcef.lib, from another CEF_ROOT"
else
  fail "Pellucid.exe differs when linked against the distribution's libcef.lib"
fi
rm -rf build/mingw-dist

step "Windows test programs"
tests_dir=build/mingw/windows-tests
cmake -S tests/windows -B "$tests_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-i686.cmake" \
  -DCEF_ROOT="$cef_root" >/dev/null
cmake --build "$tests_dir" >/dev/null

# Paths that must not be in the executables: where the sources, the builds
# and CEF are.
no_paths="--no-path $root --no-path $root/build/mingw --no-path $cef_root"

step "form of Pellucid.exe"
# shellcheck disable=SC2086  # the list is meant to split into words
# The project's version, from its one source (CMakeLists.txt's project()).
version=$(sed -n 's/^project(Pellucid VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
"$python" "$here/check_pe.py" build/mingw/Pellucid.exe --exports "$exports" \
  --version "$version" $no_paths || fail "check_pe.py"

step "check_pe.py rejects a PE of the wrong form"
# shellcheck disable=SC2086
if "$python" "$here/check_pe.py" "$tests_dir/check_pe_fixture.exe" \
    --exports "$exports" $no_paths >"$tmp/fixture.txt"; then
  fail "check_pe.py accepted check_pe_fixture.exe"
fi
for expected in "FAIL subsystem" "FAIL not large-address-aware" \
    "FAIL DYNAMIC_BASE and NX_COMPAT" "FAIL stack reserve 0x80000" \
    "FAIL imports exactly" "FAIL libcef imports are among" \
    "FAIL no build path" "FAIL stripped" \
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
  --tests-dir "$tests_dir" --libcef "$libcef" --exports "$exports" \
  --table tests/data/renderer_cases.json ||
  fail "run_wine_tests.py"

echo
if [ "$failed" -ne 0 ]; then
  echo "windows: FAILED"
  exit 1
fi
echo "windows: all passed"
