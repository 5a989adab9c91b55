#!/usr/bin/env python3
"""Prints the table of ratios from the JSON output of several benchmark runs.

    ratios.py RESULTS_DIR

RESULTS_DIR holds PROGRAM.RUN.json files (Google Benchmark's JSON format).
For every run the ratio of each row is computed from that run's own
measurements (the median of its repetitions), the real path and its
baseline side by side; the table shows the median over the runs. The table is Markdown, so that it can go into the
documentation as it is.
"""

import collections
import glob
import json
import os
import statistics
import sys

# Each row: what is compared, the program, the measured and the baseline
# benchmark, the figure compared, how the ratio is formed, the goal, and how
# the figure is shown.
#   figure: "time" (real time per iteration), "rate" (items per second), or
#           a counter name
#   goal:   (">=" or "<=", value), or None for a figure that is reported only
ROWS = [
    ("Bridge call cef_apply_auto_size(1,2,3,4) vs empty engine-native function",
     "bridge_call_bench", "BM_AutoSize_Bridge", "BM_AutoSize_EmptyNative",
     "time", ("<=", 4.0), "ns/call"),
    ("Bridge call cef_apply_auto_size(1,2,3,4) vs empty CefV8Handler function",
     "bridge_call_bench", "BM_AutoSize_Bridge", "BM_AutoSize_EmptyHandler",
     "time", ("<=", 4.0), "ns/call"),
    ("Bridge call cef_notify_on_property_change({propName,value}) vs empty "
     "engine-native function",
     "bridge_call_bench", "BM_Property_Bridge", "BM_Property_EmptyNative",
     "time", ("<=", 4.0), "ns/call"),
    ("Bridge call cef_notify_on_property_change({propName,value}) vs empty "
     "CefV8Handler function",
     "bridge_call_bench", "BM_Property_Bridge", "BM_Property_EmptyHandler",
     "time", ("<=", 4.0), "ns/call"),
    ("100,000 cef_apply_auto_size messages end to end: throughput vs raw "
     "socket pair, one write per message",
     "channel_bench", "BM_Messages_EndToEnd", "BM_Messages_RawSocketPair",
     "rate", (">=", 0.8), "msg/s"),
    ("cefQuery round trip vs raw socket-pair ping-pong of the same bytes",
     "channel_bench", "BM_Query_EndToEnd", "BM_Query_RawPingPong",
     "time", ("<=", 1.5), "us/round trip"),
    ("Renderer start-up (--type=renderer to first context ready) vs bare "
     "engine program with one global",
     "startup_bench", "BM_Startup_Renderer", "BM_Startup_BareEngine",
     "time", ("<=", 1.3), "ms"),
    ("Whole process without a type switch vs empty statically linked program",
     "startup_bench", "BM_Startup_NoTypeSwitch", "BM_Startup_EmptyStatic",
     "time", None, "ms"),
    ("Of which: empty program linked against the engine's library vs empty "
     "statically linked program",
     "startup_bench", "BM_Startup_EmptyLinked", "BM_Startup_EmptyStatic",
     "time", None, "ms"),
    ("Whole process without a type switch vs empty program linked against "
     "the engine's library",
     "startup_bench", "BM_Startup_NoTypeSwitch", "BM_Startup_EmptyLinked",
     "time", None, "ms"),
    ("Resident memory, renderer with one page vs bare engine with one global",
     "startup_bench", "BM_Memory_Renderer", "BM_Memory_BareEngine",
     "rss_kib", None, "KiB"),
    ("Memory per further frame's context vs per further bare global",
     "startup_bench", "BM_Memory_Renderer", "BM_Memory_BareEngine",
     "per_context_kib", None, "KiB"),
]

# Seconds per time unit of Google Benchmark.
UNIT_SCALE = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def load_runs(directory):
    """{program: [ {benchmark name: entry}, ... one per run ]}"""
    runs = collections.defaultdict(list)
    for path in sorted(glob.glob(os.path.join(directory, "*.json"))):
        program = os.path.basename(path).split(".")[0]
        with open(path) as f:
            data = json.load(f)
        repetitions = collections.defaultdict(list)
        for entry in data.get("benchmarks", []):
            if entry.get("run_type", "iteration") != "iteration":
                continue
            if entry.get("error_occurred"):
                continue
            repetitions[entry["name"].split("/")[0]].append(entry)
        runs[program].append(
            {name: median_entry(group) for name, group in repetitions.items()})
    return runs


def median_entry(group):
    """One entry whose figures are the medians over a run's repetitions."""
    entry = dict(group[0])
    for key, value in group[0].items():
        if isinstance(value, (int, float)) and not isinstance(value, bool):
            entry[key] = statistics.median(e[key] for e in group)
    return entry


def seconds_per_iteration(entry):
    return entry["real_time"] * UNIT_SCALE[entry["time_unit"]]


def items_per_iteration(entry):
    rate = entry.get("items_per_second")
    if not rate:
        return None
    return rate * seconds_per_iteration(entry)


def shown(entry, figure, unit):
    """The absolute figure of one entry, in the row's unit."""
    if figure == "rate":
        return entry["items_per_second"]
    if figure != "time":
        return entry[figure]
    seconds = seconds_per_iteration(entry)
    items = items_per_iteration(entry)
    if items:
        seconds /= items
    return seconds / UNIT_SCALE[unit.split("/")[0]]


def ratio(measured, baseline, figure):
    if figure == "time":
        # Per item where both count items, else per iteration.
        a, b = seconds_per_iteration(measured), seconds_per_iteration(baseline)
        ia, ib = items_per_iteration(measured), items_per_iteration(baseline)
        if ia and ib:
            a, b = a / ia, b / ib
        return a / b
    if figure == "rate":
        return measured["items_per_second"] / baseline["items_per_second"]
    return measured[figure] / baseline[figure]


def number(value):
    if value >= 10000:
        return f"{value:,.0f}"
    if value >= 100:
        return f"{value:.0f}"
    if value >= 10:
        return f"{value:.1f}"
    return f"{value:.2f}"


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    runs = load_runs(sys.argv[1])
    lines = [
        "| Comparison | Measured | Baseline | Ratio (median) | Goal | Met |",
        "|---|---|---|---|---|---|",
    ]
    missed = 0
    for label, program, measured, baseline, figure, goal, unit in ROWS:
        ratios, values, bases = [], [], []
        for entries in runs.get(program, []):
            if measured in entries and baseline in entries:
                ratios.append(ratio(entries[measured], entries[baseline],
                                    figure))
                values.append(shown(entries[measured], figure, unit))
                bases.append(shown(entries[baseline], figure, unit))
        if not ratios:
            lines.append(f"| {label} | - | - | no runs | - | - |")
            missed += goal is not None
            continue
        r = statistics.median(ratios)
        if goal is None:
            goal_text, met = "reported", "-"
        else:
            op, value = goal
            ok = r >= value if op == ">=" else r <= value
            missed += not ok
            goal_text = f"{'≥' if op == '>=' else '≤'} {value:g}"
            met = "yes" if ok else "**no**"
        lines.append(
            f"| {label} | {number(statistics.median(values))} {unit} "
            f"| {number(statistics.median(bases))} {unit} "
            f"| {r:.2f} ({len(ratios)} runs, {min(ratios):.2f}-"
            f"{max(ratios):.2f}) | {goal_text} | {met} |")
    goals = sum(1 for row in ROWS if row[5] is not None)
    lines.append("")
    lines.append(f"Goals met: {goals - missed} of {goals}.")
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
