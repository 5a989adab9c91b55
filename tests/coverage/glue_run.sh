#!/bin/bash
# What the Linux tests run of CEF's C API glue, both sides of it: builds the
# glue-coverage preset (build/glue-coverage), runs every test there from
# fresh counts, and prints glue_coverage.py's counts. Takes a few minutes.
set -euo pipefail
cd "$(dirname "$0")/../.."
JOBS=${JOBS:-6}
cmake --preset glue-coverage --log-level=WARNING
cmake --build build/glue-coverage -j "$JOBS"
find build/glue-coverage -name '*.gcda' -delete
ctest --test-dir build/glue-coverage --parallel "$JOBS" >/dev/null || {
  echo "coverage: some tests failed; the counts are of what ran" >&2
}
exec python3 tests/coverage/glue_coverage.py build/glue-coverage
