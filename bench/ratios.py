#!/usr/bin/env python3
"""Prints the table of ratios from the JSON output of several benchmark runs.

    ratios.py RESULTS_DIR [--readme FILE [--header TEXT]]

RESULTS_DIR holds PROGRAM.RUN.json files (Google Benchmark's JSON format)
and costs.json (bench/unit_costs.py: instructions, system calls and page
faults per unit). For every run the ratio of each row is computed from that
run's own measurements (the median of its repetitions), the real path and
its baseline side by side; the table shows the median over the runs with
the least and the greatest run beside it.

How a goal is decided depends on what the row measures:
  - in-process work bound by the processor (the bridge handler, the long
    string, start-up): by instruction counts, which do not move with the
    machine's load; the time ratio is shown beside;
  - work across processes (messages, cefQuery): by time, over at least
    MIN_RUNS runs, the worst run deciding.
A row's real path and its baseline are measured by the same program run,
their repetitions interleaved, so that the machine's load divides out; so is
the messages' baseline, the in-process direct handler's call rate, which
channel_bench measures beside the messages.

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

# Each row: what is compared, the program, the measured benchmark and its
# baseline, the figure compared, the goal, how the
# figure is shown, and the instruction counts that decide the goal (None:
# time decides, worst run).
#   figure: "time" (real time per item), "rate" (items per second), or a
#           counter name
#   goal:   (">=" or "<=", value), or None for a figure that is reported only
#   costs:  (measured workload, baseline workload, process of each) in
#           costs.json
Row = collections.namedtuple(
    "Row", "label program measured baseline figure goal unit costs")


def row(label, program, measured, baseline, figure, goal, unit, costs=None):
    return Row(label, program, measured, baseline, figure, goal, unit, costs)


ROWS = [
    row("Product handler: cef_apply_auto_size(1,2,3,4) vs a handler that "
        "sends the same message directly",
        "bridge_call_bench", "BM_AutoSize_Bridge", "BM_AutoSize_Direct",
        "time", ("<=", 1.3), "ns/call",
        costs=(("autoSize", "renderer"), ("autoSizeDirect", "renderer"))),
    row("Product handler: cef_notify_on_property_change({propName,value: 3}) "
        "vs a handler that sends the same message directly",
        "bridge_call_bench", "BM_Property_Bridge", "BM_Property_Direct",
        "time", ("<=", 1.3), "ns/call",
        costs=(("property", "renderer"), ("propertyDirect", "renderer"))),
    row("Bridge call with a 1 Mi-character string value vs one read of the "
        "same string",
        "bridge_call_bench", "BM_LongString_Bridge", "BM_LongString_OneRead",
        "time", ("<=", 1.5), "us/call",
        costs=(("longBridge", "renderer"), ("longRead", "renderer"))),
    row("Of which: the direct handler with the same string vs one read",
        "bridge_call_bench", "BM_LongString_Direct", "BM_LongString_OneRead",
        "time", None, "us/call",
        costs=(("longDirect", "renderer"), ("longRead", "renderer"))),
    row("Bridge call cef_apply_auto_size(1,2,3,4) vs empty engine-native "
        "function",
        "bridge_call_bench", "BM_AutoSize_Bridge", "BM_AutoSize_EmptyNative",
        "time", None, "ns/call",
        costs=(("autoSize", "renderer"), ("autoSizeNative", "renderer"))),
    row("Bridge call cef_notify_on_property_change({propName,value}) vs "
        "empty engine-native function",
        "bridge_call_bench", "BM_Property_Bridge", "BM_Property_EmptyNative",
        "time", None, "ns/call",
        costs=(("property", "renderer"), ("propertyNative", "renderer"))),
    row("100,000 cef_apply_auto_size messages end to end vs the direct "
        "handler's call rate in-process (the same run)",
        "channel_bench", "BM_Messages_EndToEnd", "BM_Messages_DirectHandler",
        "rate", (">=", 0.5), "msg/s"),
    row("The same messages end to end vs a raw socket pair moving the same "
        "bytes in 64 KiB writes",
        "channel_bench", "BM_Messages_EndToEnd", "BM_Messages_Raw64K",
        "rate", None, "msg/s"),
    row("Of which: the host alone (decode, convert, record) on the same "
        "bytes in 64 KiB writes vs the raw socket pair",
        "channel_bench", "BM_Messages_HostOnly", "BM_Messages_Raw64K",
        "rate", None, "msg/s"),
    row("The same messages end to end vs a raw socket pair, one write per "
        "message",
        "channel_bench", "BM_Messages_EndToEnd", "BM_Messages_RawSocketPair",
        "rate", None, "msg/s"),
    row("cefQuery round trip vs raw socket-pair ping-pong of the same bytes",
        "channel_bench", "BM_Query_EndToEnd", "BM_Query_RawPingPong",
        "time", ("<=", 2.0), "us/round trip"),
    row("cefQuery round trip vs Node's child_process IPC round trip",
        "channel_bench", "BM_Query_EndToEnd", "BM_Query_NodeIpc",
        "time", ("<=", 0.6), "us/round trip"),
    row("Renderer start-up (--type=renderer to first context ready) vs bare "
        "engine program with one global",
        "startup_bench", "BM_Startup_Renderer", "BM_Startup_BareEngine",
        "time", ("<=", 1.3), "ms",
        costs=(("rendererStart", "renderer"), ("bareStart", "bare_engine"))),
    row("Whole process without a type switch vs empty statically linked "
        "program",
        "startup_bench", "BM_Startup_NoTypeSwitch", "BM_Startup_EmptyStatic",
        "time", None, "ms"),
    row("Of which: empty program linked against the engine's library vs "
        "empty statically linked program",
        "startup_bench", "BM_Startup_EmptyLinked", "BM_Startup_EmptyStatic",
        "time", None, "ms"),
    row("Resident memory, renderer with one page vs bare engine with one "
        "global",
        "startup_bench", "BM_Memory_Renderer", "BM_Memory_BareEngine",
        "rss_kib", None, "KiB"),
    row("Resident memory per further frame's context vs per further bare "
        "global",
        "startup_bench", "BM_Memory_Renderer", "BM_Memory_BareEngine",
        "per_context_kib", ("<=", 1.2), "KiB"),
]

# The costs table: what each workload of unit_costs.py is, and its unit.
COST_LABELS = [
    ("autoSize", "cef_apply_auto_size(1,2,3,4), product handler", "call"),
    ("autoSizeDirect", "the same, direct handler", "call"),
    ("autoSizeNative", "the same, empty engine-native function", "call"),
    ("property", "cef_notify_on_property_change({propName, value: 3}), "
     "product handler", "call"),
    ("propertyDirect", "the same, direct handler", "call"),
    ("propertyNative", "the same, empty engine-native function", "call"),
    ("longBridge", "1 Mi-character string, product handler", "call"),
    ("longDirect", "the same, direct handler", "call"),
    ("longRead", "the same, one read of the string", "call"),
    ("messages", "a message end to end (renderer, host)", "message"),
    ("hostOnly", "the same reports, host alone (replay, host)", "message"),
    ("queries", "a cefQuery round trip (renderer, host)", "round trip"),
    ("rendererStart", "renderer: start, one page, end", "run"),
    ("bareStart", "bare engine: start, one global, end", "run"),
]

# A goal's verdict needs at least this many runs.
MIN_RUNS = 5

# The README's table sits between these two lines.
README_BEGIN = "<!-- bench-table:begin (written by bench/ratios.py) -->"
README_END = "<!-- bench-table:end -->"

# Seconds per time unit of Google Benchmark.
UNIT_SCALE = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def load_runs(directory):
    """{program: {run number: {benchmark name: entry}}}"""
    runs = collections.defaultdict(dict)
    for path in sorted(glob.glob(os.path.join(directory, "*.*.json"))):
        program, run_number = os.path.basename(path).split(".")[:2]
        with open(path) as f:
            data = json.load(f)
        repetitions = collections.defaultdict(list)
        for entry in data.get("benchmarks", []):
            if entry.get("run_type", "iteration") != "iteration":
                continue
            if entry.get("error_occurred"):
                continue
            repetitions[entry["name"].split("/")[0]].append(entry)
        merged = runs[program].setdefault(run_number, {})
        merged.update(
            {name: median_entry(group) for name, group in repetitions.items()})
    return runs


def load_costs(directory):
    path = os.path.join(directory, "costs.json")
    if not os.path.exists(path):
        return {}
    with open(path) as f:
        return json.load(f)


def instructions(costs, workload, process):
    return costs.get(workload, {}).get("instructions", {}).get(process)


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


def goal_text(goal):
    op, value = goal
    return f"{'≥' if op == '>=' else '≤'} {value:g}"


def holds(goal, value):
    op, limit = goal
    return value >= limit if op == ">=" else value <= limit


def time_verdict(goal, ratios):
    """(met text, missed) by time: the worst of at least MIN_RUNS runs."""
    if len(ratios) < MIN_RUNS:
        return f"too few runs ({len(ratios)} of {MIN_RUNS})", True
    worst = min(ratios) if goal[0] == ">=" else max(ratios)
    if holds(goal, worst):
        return "yes", False
    return f"**no** (worst run {worst:.2f})", True


def cost_cell(costs, workloads):
    """(text, ratio or None) of a row's instruction counts; `workloads` is
    the row's ((measured workload, process), (baseline workload, process))."""
    if not workloads:
        return "-", None
    (m_work, m_process), (b_work, b_process) = workloads
    m = instructions(costs, m_work, m_process)
    b = instructions(costs, b_work, b_process)
    if m is None or b is None or b <= 0:
        return "not counted", None
    return f"{number(m)} / {number(b)} = {m / b:.2f}", m / b


def table(runs, costs):
    lines = [
        "| Comparison | Measured (median, min-max) | Baseline (median) "
        "| Ratio by time (median, min-max, runs) "
        "| Instructions per unit (measured / baseline = ratio) | Goal "
        "| Decided by | Met |",
        "|---|---|---|---|---|---|---|---|",
    ]
    missed = 0
    for r in ROWS:
        ratios, values, bases, faults = [], [], [], []
        for _, entries in sorted(runs.get(r.program, {}).items()):
            if r.measured in entries and r.baseline in entries:
                m, b = entries[r.measured], entries[r.baseline]
                ratios.append(ratio(m, b, r.figure))
                values.append(shown(m, r.figure, r.unit))
                bases.append(shown(b, r.figure, r.unit))
                if "faults_per_call" in m:
                    faults.append(m["faults_per_call"])
        cost_text, cost_ratio = cost_cell(costs, r.costs)
        goal = goal_text(r.goal) if r.goal else "reported"
        decided_by = ("-" if not r.goal else
                      "instructions" if r.costs else
                      "time, worst run" if r.figure in ("time", "rate") else
                      "worst run")
        if r.goal is None:
            met, row_missed = "-", False
        elif r.costs:
            row_missed = cost_ratio is None or not holds(r.goal, cost_ratio)
            met = ("**no** (not counted)" if cost_ratio is None else
                   "**no**" if row_missed else "yes")
        elif ratios:
            met, row_missed = time_verdict(r.goal, ratios)
        else:
            met, row_missed = "**no** (no runs)", True
        missed += row_missed
        if not ratios:
            lines.append(f"| {r.label} | - | - | no runs | {cost_text} "
                         f"| {goal} | {decided_by} | {met} |")
            continue
        fault_text = (f"; {statistics.median(faults):.1f} page faults/call"
                      if faults else "")
        lines.append(
            f"| {r.label} | {number(statistics.median(values))} {r.unit} "
            f"({number(min(values))}-{number(max(values))}){fault_text} "
            f"| {number(statistics.median(bases))} {r.unit} "
            f"| {statistics.median(ratios):.2f} ({min(ratios):.2f}-"
            f"{max(ratios):.2f}, {len(ratios)} runs) | {cost_text} "
            f"| {goal} | {decided_by} | {met} |")
    goals = sum(1 for r in ROWS if r.goal is not None)
    lines.append("")
    lines.append(f"Goals met: {goals - missed} of {goals} (by instruction "
                 "counts for in-process work, by the worst of the runs for "
                 "work across processes).")
    if costs:
        lines += ["", cost_table(costs)]
    return "\n".join(lines)


def cost_table(costs):
    """Instructions by process, system calls and page faults per unit."""
    lines = [
        "Costs per unit (bench/unit_costs.py: the difference of two runs of "
        "different sizes, per unit; start-up rows are whole runs):",
        "",
        "| Work | Unit | Instructions | System calls | Page faults |",
        "|---|---|---|---|---|",
    ]
    for key, label, unit in COST_LABELS:
        entry = costs.get(key)
        if not entry:
            continue
        counted = entry.get("instructions", {})
        text = ", ".join(f"{name} {number(value)}"
                         for name, value in sorted(counted.items())
                         if abs(value) >= 0.5)
        syscalls = entry.get("syscalls")
        faults = entry.get("page_faults")
        lines.append(
            f"| {label} | {unit} | {text or '-'} "
            f"| {'-' if syscalls is None else f'{syscalls:.2f}'} "
            f"| {'-' if faults is None else f'{faults:.2f}'} |")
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
    text = table(load_runs(args[0]), load_costs(args[0]))
    print(text)
    if readme:
        write_readme(readme, (header + "\n\n" if header else "") + text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
