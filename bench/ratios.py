#!/usr/bin/env python3
"""Prints the table of ratios from the JSON output of several benchmark runs.

    ratios.py RESULTS_DIR [--readme README.md [--header TEXT]]

RESULTS_DIR holds PROGRAM.RUN.json files (Google Benchmark's JSON format).
For every run the ratio of each row is computed from that run's own
measurements (the median of its repetitions), the real path and its
baseline side by side; the table shows the median over the runs with the
least and the greatest run beside it. A goal is met only when the median
meets it and so does the worst run, and only with at least MIN_RUNS runs.
The table is Markdown, so that it can go into the documentation as it is.

With --readme, the table (after the optional header line) also replaces
what stands between the README_BEGIN and README_END lines of that file.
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
    ("Product handler: cef_apply_auto_size(1,2,3,4) vs a handler that sends "
     "the same message directly",
     "bridge_call_bench", "BM_AutoSize_Bridge", "BM_AutoSize_Direct",
     "time", ("<=", 1.3), "ns/call"),
    ("Product handler: cef_notify_on_property_change({propName,value: 3}) vs "
     "a handler that sends the same message directly",
     "bridge_call_bench", "BM_Property_Bridge", "BM_Property_Direct",
     "time", ("<=", 1.3), "ns/call"),
    ("Bridge call with a 1 Mi-character string value vs one read of the "
     "same string",
     "bridge_call_bench", "BM_LongString_Bridge", "BM_LongString_OneRead",
     "time", ("<=", 1.5), "us/call"),
    ("Of which: the direct handler with the same string vs one read",
     "bridge_call_bench", "BM_LongString_Direct", "BM_LongString_OneRead",
     "time", None, "us/call"),
    ("Bridge call cef_apply_auto_size(1,2,3,4) vs empty engine-native "
     "function",
     "bridge_call_bench", "BM_AutoSize_Bridge", "BM_AutoSize_EmptyNative",
     "time", None, "ns/call"),
    ("Bridge call cef_notify_on_property_change({propName,value}) vs empty "
     "engine-native function",
     "bridge_call_bench", "BM_Property_Bridge", "BM_Property_EmptyNative",
     "time", None, "ns/call"),
    ("100,000 cef_apply_auto_size messages end to end: throughput vs a raw "
     "socket pair moving the same bytes in the channel's own writes",
     "channel_bench", "BM_Messages_EndToEnd", "BM_Messages_RawBatched",
     "rate", (">=", 0.25), "msg/s"),
    ("The same messages vs a raw socket pair, one write per message",
     "channel_bench", "BM_Messages_EndToEnd", "BM_Messages_RawSocketPair",
     "rate", None, "msg/s"),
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
    ("Resident memory, renderer with one page vs bare engine with one global",
     "startup_bench", "BM_Memory_Renderer", "BM_Memory_BareEngine",
     "rss_kib", None, "KiB"),
    ("Resident memory per further frame's context vs per further bare "
     "global",
     "startup_bench", "BM_Memory_Renderer", "BM_Memory_BareEngine",
     "per_context_kib", ("<=", 1.2), "KiB"),
]

# A goal's verdict needs at least this many runs.
MIN_RUNS = 5

# The README's table sits between these two lines.
README_BEGIN = "<!-- bench-table:begin (written by bench/ratios.py) -->"
README_END = "<!-- bench-table:end -->"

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


def verdict(goal, ratios):
    """(goal text, met text, missed) for a row's ratios over the runs."""
    if goal is None:
        return "reported", "-", False
    op, value = goal
    goal_text = f"{'≥' if op == '>=' else '≤'} {value:g}"
    if len(ratios) < MIN_RUNS:
        return goal_text, f"too few runs ({len(ratios)} of {MIN_RUNS})", True
    median = statistics.median(ratios)
    worst = min(ratios) if op == ">=" else max(ratios)
    holds = (lambda r: r >= value) if op == ">=" else (lambda r: r <= value)
    if holds(median) and holds(worst):
        return goal_text, "yes", False
    if holds(median):
        return goal_text, f"**no** (worst run {worst:.2f})", True
    return goal_text, "**no**", True


def table(runs):
    lines = [
        "| Comparison | Measured (median, min-max) | Baseline (median) "
        "| Ratio (median, min-max, runs) | Goal | Met |",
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
        goal_text, met, row_missed = verdict(goal, ratios)
        missed += row_missed
        lines.append(
            f"| {label} | {number(statistics.median(values))} {unit} "
            f"({number(min(values))}-{number(max(values))}) "
            f"| {number(statistics.median(bases))} {unit} "
            f"| {statistics.median(ratios):.2f} ({min(ratios):.2f}-"
            f"{max(ratios):.2f}, {len(ratios)} runs) | {goal_text} | {met} |")
    goals = sum(1 for row in ROWS if row[5] is not None)
    lines.append("")
    lines.append(f"Goals met: {goals - missed} of {goals} (a goal counts as "
                 "met when the median and the worst run both meet it).")
    return "\n".join(lines)


def write_readme(path, block):
    with open(path) as f:
        text = f.read()
    begin, end = text.find(README_BEGIN), text.find(README_END)
    if begin < 0 or end < begin:
        sys.exit(f"ratios.py: {path} has no {README_BEGIN} ... {README_END} "
                 "block")
    begin += len(README_BEGIN)
    with open(path, "w") as f:
        f.write(text[:begin] + "\n" + block + "\n" + text[end:])


def main():
    args = sys.argv[1:]
    readme = header = None
    if "--readme" in args:
        i = args.index("--readme")
        readme = args[i + 1] if i + 1 < len(args) else None
        del args[i:i + 2]
    if "--header" in args:
        i = args.index("--header")
        header = args[i + 1] if i + 1 < len(args) else None
        del args[i:i + 2]
    if len(args) != 1 or (readme is None and "--readme" in sys.argv):
        sys.exit(__doc__)
    text = table(load_runs(args[0]))
    print(text)
    if readme:
        write_readme(readme, (header + "\n\n" if header else "") + text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
