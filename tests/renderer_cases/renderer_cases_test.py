#!/usr/bin/env python3
"""Plays the renderer case table as page script in the real executable.

    renderer_cases_test.py --host build/linux/pellucid-host \
        --table tests/data/renderer_cases.json

pellucid-host starts Pellucid as a renderer, runs each case of the table in
the main frame of one document (a call as script, a focus change as CEF
makes it), answers the queries with the table's answers through CEF's
browser-side router, and prints every message the renderer sent. Exits 1,
naming each difference, when they are not the table's.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

import renderer_cases

TIMEOUT_S = 60


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", required=True, help="pellucid-host")
    parser.add_argument("--table", required=True)
    args = parser.parse_args(argv[1:])

    table = renderer_cases.load(args.table)
    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, "renderer_cases.json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump(renderer_cases.scenario(table), f)
        run = subprocess.run([args.host, "--json", "--scenario", path],
                             capture_output=True, text=True,
                             timeout=TIMEOUT_S)
    got, problems = renderer_cases.parse_host_output(run.stdout)
    # A case that throws fails the run (status 1); nothing else may.
    if run.returncode not in (0, 1) or '{"exit":0}' not in run.stdout:
        problems.append(f"pellucid-host exited {run.returncode}: "
                        f"{run.stderr[-2000:]}")
    problems += renderer_cases.compare(renderer_cases.expected(table), got)
    for problem in problems:
        print(f"FAIL {problem}")
    print(f"{len(table['cases'])} cases: " +
          (f"{len(problems)} difference(s)" if problems else "all as the table"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
