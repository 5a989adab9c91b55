#!/usr/bin/env bash
# Tests of the page kit: Node's test runner over the kit, the mock and the
# comparison script, then the type check of the examples and typings.
#
#   pagekit/run-tests.sh BUILD_DIR
#
# BUILD_DIR receives the pinned development tools (installed with npm when
# missing); nothing is installed in the source tree. The comparison with the
# real pellucid-host is a separate test: test/compare-with-host.mjs HOST.
set -u

if [ "$#" -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
kit_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mkdir -p "$1" || exit 1
build_dir="$(cd "$1" && pwd)"

command -v node >/dev/null || { echo "pagekit: node is not installed" >&2; exit 1; }
node_modules="$(node "$kit_dir/tools/ensure-dev-tools.mjs" "$build_dir")" || {
  echo "pagekit: could not install the development tools into $build_dir" >&2
  exit 1
}

status=0
cd "$kit_dir" || exit 1
echo "== pagekit: node --test"
PAGEKIT_NODE_DIR="$build_dir" node --test test/*.test.mjs || status=1
echo "== pagekit: tsc --noEmit"
if node "$node_modules/typescript/bin/tsc" -p "$kit_dir/tsconfig.json" --noEmit; then
  echo "tsc: no type errors"
else
  status=1
fi
exit "$status"
