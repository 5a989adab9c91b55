#!/bin/sh
# Which functions the Wine table runs in the shipped Pellucid.exe, and which
# product functions the Linux tests run that it doesn't. Not part of
# ./run-tests (it builds twice more): run it after changing the Wine table
# or the product.
#
#   tests/coverage/run.sh      (after tests/windows/run.sh, whose test
#                              programs and prefix it uses)
#
# Builds build/mingw-coverage (the mingw build, --coverage, -O0 so that no
# function is inlined before it is counted) and build/linux-coverage (the
# Linux build likewise), runs the Wine table with the first and ctest with
# the second, and prints the functions run of those linked (of those
# compiled, on Linux) for app/, bridge/, renderer/ and CEF's cpptoc/,
# ctocpp/ and wrapper/, then the product's and the glue's functions that
# only Linux ran (the Linux glue is both sides of the C API; libcef's side
# never runs under Wine, where the stand-in DLL is plain C).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cd "$root"
python=/usr/bin/python3
cef_root=$(sed -n 's/^CEF_ROOT:PATH=//p' build/mingw/CMakeCache.txt)
wine_dir=build/mingw-coverage
linux_dir=build/linux-coverage
out=build/coverage
mkdir -p "$out"

echo "== mingw build with coverage"
cmake -S . -B "$wine_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-i686.cmake" \
  -DCEF_ROOT="$cef_root" -DCMAKE_CXX_FLAGS=--coverage \
  -DCMAKE_CXX_FLAGS_RELEASE="-O0 -DNDEBUG" \
  -DCMAKE_EXE_LINKER_FLAGS="-static -Wl,--no-insert-timestamp --coverage -Wl,-Map=$root/$wine_dir/Pellucid.map" \
  -DCMAKE_SHARED_LINKER_FLAGS="-static --coverage" >/dev/null
cmake --build "$wine_dir" --target Pellucid cef_standin_dll >/dev/null
find "$wine_dir" -name '*.gcda' -delete

echo "== the Wine table, counted"
# The counts go to the build's own paths, through Wine's Z: drive.
GCOV_PREFIX=Z: "$python" tests/windows/run_wine_tests.py \
  --build-dir "$wine_dir" --tests-dir build/mingw/windows-tests \
  --libcef "$wine_dir/standin/cef/dll/libcef.dll" \
  --exports "$cef_root/libcef-exports-win32.txt" \
  --table tests/data/renderer_cases.json | tail -1
"$python" "$here/function_coverage.py" --build-dir "$wine_dir" \
  --map "$wine_dir/Pellucid.map" --gcov i686-w64-mingw32-gcov \
  --list "$out/wine.txt"

echo "== Linux build with coverage, and its tests"
cmake -S . -B "$linux_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS=--coverage -DCMAKE_C_FLAGS=--coverage \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O0 -g -DNDEBUG" \
  -DCMAKE_EXE_LINKER_FLAGS=--coverage -DCMAKE_SHARED_LINKER_FLAGS=--coverage \
  >/dev/null
cmake --build "$linux_dir" >/dev/null
find "$linux_dir" -name '*.gcda' -delete
ctest --test-dir "$linux_dir" --parallel "$(nproc)" >/dev/null ||
  echo "(some Linux tests failed; the counts are of what ran)"
"$python" "$here/function_coverage.py" --build-dir "$linux_dir" \
  --list "$out/linux.txt"

echo "== product functions the Linux tests run and the Wine table doesn't"
"$python" "$here/compare_runs.py" "$out/linux.txt" "$out/wine.txt"
echo "== glue functions the Linux tests run and the Wine table doesn't"
"$python" "$here/compare_runs.py" "$out/linux.txt" "$out/wine.txt" \
  cpptoc/ ctocpp/
