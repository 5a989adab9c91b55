#!/bin/bash
# What the Linux tests run of CEF's C API glue, both sides of it: builds the
# coverage preset (build/coverage), runs every test there from fresh counts,
# and prints glue_coverage.py's counts. Takes a few minutes.
set -euo pipefail
cd "$(dirname "$0")/../.."
JOBS=${JOBS:-6}
cmake --preset coverage --log-level=WARNING
cmake --build build/coverage -j "$JOBS"
find build/coverage -name '*.gcda' -delete
ctest --test-dir build/coverage --parallel "$JOBS" >/dev/null || {
  echo "coverage: some tests failed; the counts are of what ran" >&2
}
exec python3 tools/coverage/glue_coverage.py build/coverage
