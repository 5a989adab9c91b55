#!/usr/bin/env python3
"""Counts what one unit of each benchmark's work costs, whatever the load.

    unit_costs.py BENCH_DIR OUT.json

Each workload (a benchmark program run as `PROGRAM --count=NAME:UNITS`, see
bench_support.h) runs twice, with a small and a large number of units:
under callgrind (instructions executed in user space, per process, every
child followed) and under perf stat (system calls and page faults of the
whole process tree). The difference between the two runs divided by the
difference in units is the cost of one unit, without start-up and warm-up.
Instruction counts do not depend on the machine's load, so they decide the
verdicts of the in-process rows (ratios.py).

A "whole" workload runs once with one unit and gives its processes' totals
(start-up rows: the renderer's whole run against the bare engine's).

perf needs the raw_syscalls tracepoint (root, or perf_event_paranoid <= 1);
without it those figures are left out. OUT.json maps each workload to
{"units": [small, large], "instructions": {process: per unit},
 "syscalls": per unit, "page_faults": per unit}.
"""

import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

# (key, program, workload, small, large); large == 0: a whole run.
WORKLOADS = [
    ("autoSize", "bridge_call_bench", "autoSize", 2000, 12000),
    ("autoSizeDirect", "bridge_call_bench", "autoSizeDirect", 2000, 12000),
    ("autoSizeNative", "bridge_call_bench", "autoSizeNative", 2000, 12000),
    ("property", "bridge_call_bench", "property", 2000, 12000),
    ("propertyDirect", "bridge_call_bench", "propertyDirect", 2000, 12000),
    ("propertyNative", "bridge_call_bench", "propertyNative", 2000, 12000),
    ("longBridge", "bridge_call_bench", "longBridge", 10, 60),
    ("longDirect", "bridge_call_bench", "longDirect", 10, 60),
    ("longRead", "bridge_call_bench", "longRead", 10, 60),
    ("messages", "channel_bench", "messages", 2000, 22000),
    ("hostOnly", "channel_bench", "hostOnly", 2000, 22000),
    ("queries", "channel_bench", "queries", 200, 2200),
    ("rendererStart", "startup_bench", "renderer", 1, 0),
    ("bareStart", "startup_bench", "bare", 1, 0),
]

# Processes by the base name of their executable: bridge_call_bench is a
# renderer in-process, the other benchmark programs are the host of the
# processes they start.
PROCESS_NAMES = {"Pellucid": "renderer", "bridge_call_bench": "renderer",
                 "channel_bench": "host", "startup_bench": "host",
                 "frame_replay": "replay", "bare_engine": "bare_engine"}


def callgrind(command):
    """{process name: instructions} of one run, every child followed."""
    out = tempfile.mkdtemp(prefix="unit-costs-")
    try:
        result = subprocess.run(
            ["valgrind", "--tool=callgrind", "--trace-children=yes",
             # The script engine's JIT writes code that then runs.
             "--smc-check=all-non-file", "--dump-line=no",
             f"--callgrind-out-file={out}/cg.%p"] + command,
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if result.returncode != 0:
            raise RuntimeError(f"{' '.join(command)} under callgrind failed:\n"
                               + result.stderr[-2000:])
        totals = {}
        for path in glob.glob(f"{out}/cg.*"):
            cmd, total = None, None
            with open(path) as f:
                for line in f:
                    if line.startswith("cmd:"):
                        cmd = line[4:].split()[0]
                    elif line.startswith(("summary:", "totals:")):
                        total = int(line.split()[1])
            if cmd is None or total is None:
                continue
            base = os.path.basename(cmd)
            name = PROCESS_NAMES.get(base, base)
            totals[name] = totals.get(name, 0) + total
        return totals
    finally:
        shutil.rmtree(out, ignore_errors=True)


def perf_counts(command):
    """(system calls, page faults) of the process tree, or None."""
    if not shutil.which("perf"):
        return None
    result = subprocess.run(
        ["perf", "stat", "-x", ",", "-e", "raw_syscalls:sys_enter,page-faults",
         "--"] + command,
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        return None
    counts = {}
    for line in result.stderr.splitlines():
        fields = line.split(",")
        if len(fields) > 2 and re.fullmatch(r"\d+", fields[0]):
            counts[fields[2]] = int(fields[0])
    if "raw_syscalls:sys_enter" not in counts or "page-faults" not in counts:
        return None
    return counts["raw_syscalls:sys_enter"], counts["page-faults"]


def measure(bench_dir, program, workload, small, large):
    def command(units):
        return [os.path.join(bench_dir, program), f"--count={workload}:{units}"]

    entry = {"units": [small, large]}
    first = callgrind(command(small))
    first_perf = perf_counts(command(small))
    if large == 0:
        entry["instructions"] = first
        if first_perf:
            entry["syscalls"], entry["page_faults"] = first_perf
        return entry
    second = callgrind(command(large))
    second_perf = perf_counts(command(large))
    units = large - small
    entry["instructions"] = {
        name: (second.get(name, 0) - first.get(name, 0)) / units
        for name in second}
    if first_perf and second_perf:
        entry["syscalls"] = (second_perf[0] - first_perf[0]) / units
        entry["page_faults"] = (second_perf[1] - first_perf[1]) / units
    return entry


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    bench_dir, out_path = sys.argv[1], sys.argv[2]
    if not shutil.which("valgrind"):
        sys.exit("unit_costs.py: valgrind is needed")
    costs = {}
    for key, program, workload, small, large in WORKLOADS:
        print(f"unit_costs.py: {key}", file=sys.stderr, flush=True)
        costs[key] = measure(bench_dir, program, workload, small, large)
    with open(out_path, "w") as f:
        json.dump(costs, f, indent=1, sort_keys=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
