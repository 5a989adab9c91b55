#!/usr/bin/python3
"""Runs the cross-built Pellucid.exe under Wine through the process-entry table.

    run_wine_tests.py --build-dir build/mingw --tests-dir build/mingw/windows-tests \
        --libcef build/mingw/standin/cef/dll/libcef.dll \
        --exports CEF_ROOT/libcef-exports-win32.txt \
        --table tests/data/renderer_cases.json

Pellucid.exe is the shipped one, which a user puts beside a real CEF 5359
libcef.dll; here the stand-in libcef.dll goes beside it. Uses a fresh prefix
at BUILD_DIR/wineprefix, installs the two as C:\\Program Files\\Pellucid\\
(a path that needs quoting, as a host's install directory usually does) and
reads what the stand-in saw from the file named by --standin-report. Wine
hands back the low 8 bits of the exit code, so every code used here lies in
0..255. The renderer case table is played through the stand-in's C API
values (--standin-renderer), and must give what the Linux tests give
(tests/renderer_cases/). Prints one line per check and exits 1 when any
fails.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import pefile  # Debian's python3-pefile: run with /usr/bin/python3

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "renderer_cases"))
import renderer_cases  # noqa: E402  (the table's shared half)

INSTALL_DIR = r"C:\Program Files\Pellucid"
WIN_EXE = INSTALL_DIR + r"\Pellucid.exe"
RUN_TIMEOUT_S = 120

# The libcef calls of the entry and of the wrapper's functions that it calls,
# in order, when the command line has a "type" switch, leaving out the
# wrapper's own API hash checks (SetDllDirectoryW is KERNEL32's, checked
# from the relay trace). The entry's own check comes first.
FIRST_CALL = "cef_api_hash 0"
ENTERED_CALLS = [
    "cef_run_winmain_with_preferred_stack_size",
    "cef_enable_highdpi_support",
    "cef_command_line_create",
    "init_from_string",
    "has_switch",
    "get_switch_value",
    "cef_execute_process",
]
# CEF's main thread needs at least 1.5 MiB of stack (cef_win.h); the
# executable reserves 0.5 MiB, so only the fiber gives it that much.
MAIN_THREAD_STACK_MIN = 3 << 19

# The stand-in answers -1 from the stack switch, as CEF does when the entry
# already runs on its fiber: the entry goes on on the stack it has.
ON_FIBER = {"PELLUCID_STANDIN_ON_FIBER": "1"}

# name, arguments, extra environment, wanted exit code, wanted application
# object: "renderer", "other", or None when CEF must not be entered; and the
# code the stand-in's CefExecuteProcess returns.
CASES = [
    ("entry already on the larger stack", ["--type=renderer"], ON_FIBER, 0,
     "renderer", 0),
    ("entry already on the larger stack, another kind", ["--type=gpu-process",
     "--standin-exit-code=4"], ON_FIBER, 4, "other", 4),
    ("no type switch", [], {}, 0, None, None),
    ("renderer", ["--type=renderer"], {}, 0, "renderer", 0),
    ("capitalised value", ["--type=Renderer"], {}, 0, "other", 0),
    ("value with a trailing blank", ["--type=renderer "], {}, 0, "other", 0),
    ("empty value", ["--type="], {}, 0, "other", 0),
    ("another kind", ["--type=gpu-process"], {}, 0, "other", 0),
    ("capitalised switch name", ["--TYPE=renderer"], {}, 0, "renderer", 0),
    ("CEF returns -1", ["--type=renderer", "--standin-exit-code=-1"], {}, 0,
     "renderer", -1),
    ("CEF returns 3", ["--type=gpu-process", "--standin-exit-code=3"], {}, 3,
     "other", 3),
    ("libcef of another API hash", ["--type=renderer"],
     {"PELLUCID_STANDIN_API_HASH": "0" * 40}, 1, None, None),
    ("libcef makes no command line", ["--type=renderer"],
     {"PELLUCID_STANDIN_NO_COMMAND_LINE": "1"}, 1, None, None),
]


class Checks:
    def __init__(self):
        self.failures = 0

    def check(self, ok, what, detail=""):
        print(f"{'ok  ' if ok else 'FAIL'} {what}" + (f": {detail}" if detail
                                                     else ""))
        if not ok:
            self.failures += 1
        return ok


def windows_path(unix_path):
    """The path under Wine's Z: drive, which maps the Unix root."""
    return "Z:" + os.path.abspath(unix_path).replace("/", "\\")


def parse_report(path):
    """The report's lines as (key, rest) pairs, in order."""
    lines = []
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            key, _, rest = line.partition(" ")
            lines.append((key, rest))
    return lines


class Wine:
    def __init__(self, prefix):
        self.env = dict(os.environ)
        for var in ("DISPLAY", "WAYLAND_DISPLAY"):
            self.env.pop(var, None)
        self.env.update({
            "WINEPREFIX": prefix,
            "WINEARCH": "win32",
            "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
        })

    def run(self, program, args, extra_env=None, debug=None):
        """Runs a program; its output goes through files, not pipes, because
        Wine's own background processes inherit them and would hold a pipe
        open long after the program has ended."""
        env = dict(self.env)
        env.update(extra_env or {})
        if debug:
            env["WINEDEBUG"] = debug
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            done = subprocess.run(["wine", program] + args, env=env,
                                  stdin=subprocess.DEVNULL, stdout=out,
                                  stderr=err, timeout=RUN_TIMEOUT_S)
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(done.args, done.returncode,
                                               out.read(), err.read())

    def server(self, flag):
        subprocess.run(["wineserver", flag], env=self.env, check=True,
                       timeout=RUN_TIMEOUT_S)


def check_entry_table(wine, reports_dir, c):
    for name, args, env, want_exit, want_app, cef_code in CASES:
        report = os.path.join(reports_dir, re.sub(r"\W+", "_", name) + ".txt")
        result = wine.run(WIN_EXE, args + [
            "--standin-report=" + windows_path(report)], env)
        entered = os.path.exists(report)
        lines = parse_report(report) if entered else []
        values = {}
        for key, rest in lines:
            values.setdefault(key, []).append(rest)
        traced = [rest for key, rest in lines if key == "call"]
        calls = [rest.partition(" ")[0] for rest in traced
                 if rest != FIRST_CALL]

        label = f"{name} {args}" + (f" {env}" if env else "")
        c.check(result.returncode == want_exit, f"{label}: exit code",
                f"{result.returncode} (want {want_exit})")
        if want_app is None:
            c.check(not entered, f"{label}: CEF not entered",
                    "no report" if not entered else f"report: {lines}")
            continue
        if not c.check(entered, f"{label}: CEF entered", "report written"
                       if entered else "no report"):
            continue
        c.check(traced[:1] == [FIRST_CALL] and calls == ENTERED_CALLS,
                f"{label}: libcef calls in order, the API hash first",
                " ".join(traced[:1] + calls))
        stack = int((values.get("main_thread_stack") or ["0"])[0])
        if env is ON_FIBER:
            # The stand-in only said so: the thread's own stack it is.
            c.check(0 < stack < MAIN_THREAD_STACK_MIN,
                    f"{label}: the entry goes on where it runs",
                    f"{stack} bytes reserved")
        else:
            c.check(stack >= MAIN_THREAD_STACK_MIN,
                    f"{label}: the main thread runs on the larger stack",
                    f"{stack} bytes reserved (want at least "
                    f"{MAIN_THREAD_STACK_MIN})")
        c.check(values.get("references") == ["balanced"],
                f"{label}: every reference released",
                "; ".join(values.get("reference_imbalance", [])) or "balanced")
        # CEF asks for the render process handler in renderers only: there
        # it must be the RendererApp's; elsewhere nothing may call it.
        renderer = want_app == "renderer"
        c.check(values.get("render_process_handler") ==
                ["yes" if renderer else "not_asked"] and
                values.get("webkit_initialized") ==
                ["yes" if renderer else "no"],
                f"{label}: " + ("RendererApp's handler, WebKit initialised"
                                if renderer else "not a renderer to CEF: no "
                                "render process handler asked for"),
                f"render_process_handler {values.get('render_process_handler')}"
                f", webkit_initialized {values.get('webkit_initialized')}")
        c.check(values.get("scheme") == ["client 17"],
                f"{label}: scheme registered", f"{values.get('scheme')}")
        c.check(values.get("exit_code") == [str(cef_code)],
                f"{label}: CefExecuteProcess returned",
                f"{values.get('exit_code')} (stand-in told {cef_code})")
        for key, rest in lines:
            if key == "call" and rest.startswith("init_from_string "):
                text = json.loads(rest[len("init_from_string "):])
                head = f'"{WIN_EXE}" '
                c.check(text.startswith(head) and args[0] in text,
                        f"{label}: InitFromString gets GetCommandLineW's text,"
                        " quoted program path first", repr(text))


# The bridge's six functions, then CEF's router's two, as the product puts
# them on the global: the bridge's plain, the router's read-only, not
# enumerable and not deletable.
GLOBALS = {name: 0 for name in (
    "cef_notify_is_ready", "cef_notify_on_property_change",
    "cef_execute_command", "cef_apply_auto_size", "cef_prepare_renderer",
    "cef_check_browser_memory")}
GLOBALS.update({"cefQuery": 7, "cefQueryCancel": 7})


def check_renderer_table(wine, reports_dir, table_path, c):
    """The renderer case table played through the stand-in's C API values:
    every case's messages, errors and callbacks as the table has them (the
    Linux tests play the same table as page script), the functions on the
    global, and every reference released at the end."""
    table = renderer_cases.load(table_path)
    script = os.path.join(reports_dir, "renderer_cases.script")
    with open(script, "w", encoding="utf-8") as f:
        f.write(renderer_cases.renderer_script(table))
    report = os.path.join(reports_dir, "renderer_cases.txt")
    result = wine.run(WIN_EXE, ["--type=renderer",
                                "--standin-report=" + windows_path(report),
                                "--standin-renderer=" + windows_path(script)])
    err = result.stderr.decode("utf-8", "replace").strip()
    lines = parse_report(report) if os.path.exists(report) else []
    values = {}
    for key, rest in lines:
        values.setdefault(key, []).append(rest)
    c.check(result.returncode == 0 and values.get("renderer") == ["played"],
            "renderer table: played", f"exit {result.returncode}, renderer "
            f"{values.get('renderer')}" + (f", stderr {err!r}" if err else ""))
    c.check(not err, "renderer table: nothing on stderr (no member or export "
            "the stand-in lacks)", err or "nothing")
    globals_seen = {}
    for rest in values.get("global", []):
        member = json.loads(rest)
        globals_seen[member["name"]] = (member["attributes"]
                                        if member["function"] else None)
    c.check(globals_seen == GLOBALS, "renderer table: the functions the "
            "product puts on the global, with their attributes",
            f"{globals_seen}")
    pid = int((values.get("process_id") or ["0"])[0])
    got = renderer_cases.parse_renderer_report(lines)
    problems = renderer_cases.compare(renderer_cases.expected(table), got,
                                      pid=pid)
    c.check(not problems, f"renderer table: the {len(table['cases'])} cases "
            "give the table's messages, errors and callbacks",
            "; ".join(problems[:10]) or "all as the table")
    c.check(values.get("references") == ["balanced"],
            "renderer table: every structure released as often as referenced",
            "; ".join(values.get("reference_imbalance", [])) or "balanced")


def check_renderer_edges(wine, reports_dir, c):
    """What the page environment gives only on Linux, played through the
    C API: functions kept from a document that is gone (their calls throw
    and send nothing, through the bridge and through cefQuery's guard), the
    next document's functions, and an uncaught exception (nothing sent)."""
    units = renderer_cases.units
    query = ["object:1", "key:" + units("request"), "string:" + units("q")]
    script_lines = [
        "keep " + units("cef_execute_command"),
        "keep " + units("cefQuery"),
        "reload",
        "case 0",
        "call-kept " + units("cef_execute_command") + " 1 string:" +
        units("x"),
        "case 1",
        " ".join(["call-kept", units("cefQuery"), "1"] + query),
        "case 2",
        "call " + units("cef_notify_is_ready") + " 0",
        "case 3",
        "uncaught " + units("Error: boom"),
    ]
    want = ([
        {"sends": [], "throws": "cef_execute_command: the frame of this "
         "function is gone", "callbacks": []},
        {"sends": [], "throws": "cefQuery: the frame of this function is "
         "gone", "callbacks": []},
        {"sends": [(renderer_cases.MAIN_FRAME, "cef_notify_is_ready", [])],
         "throws": None, "callbacks": []},
        {"sends": [], "throws": None, "callbacks": []},
    ], [])
    script = os.path.join(reports_dir, "renderer_edges.script")
    with open(script, "w", encoding="utf-8") as f:
        f.write("\n".join(script_lines) + "\n")
    report = os.path.join(reports_dir, "renderer_edges.txt")
    result = wine.run(WIN_EXE, ["--type=renderer",
                                "--standin-report=" + windows_path(report),
                                "--standin-renderer=" + windows_path(script)])
    lines = parse_report(report) if os.path.exists(report) else []
    # The release of the first document comes before the first case.
    got = renderer_cases.parse_renderer_report(
        [line for line in lines if line[0] != "context_released"] +
        [("context_released", "")])
    problems = renderer_cases.compare(want, got)
    c.check(result.returncode == 0 and ("renderer", "played") in lines and
            not problems, "renderer edges: kept functions of a document that "
            "is gone, the next document, an uncaught exception",
            "; ".join(problems) or f"exit {result.returncode}")
    c.check(("references", "balanced") in lines,
            "renderer edges: every structure released as often as referenced",
            "; ".join(rest for key, rest in lines
                      if key == "reference_imbalance") or "balanced")

    # A script the stand-in can't read is refused with the line it broke on.
    with open(script, "w", encoding="utf-8") as f:
        f.write("case 0\ncall " + units("cef_notify_is_ready") + " 1 int:x\n")
    os.remove(report)
    result = wine.run(WIN_EXE, ["--type=renderer",
                                "--standin-report=" + windows_path(report),
                                "--standin-renderer=" + windows_path(script)])
    lines = parse_report(report) if os.path.exists(report) else []
    err = result.stderr.decode("utf-8", "replace").strip()
    c.check(("renderer", "failed") in lines and
            "renderer script line 2: x is not an int or a uint" in err,
            "renderer edges: a script with a bad value fails, naming its line",
            f"renderer {[r for k, r in lines if k == 'renderer']}, "
            f"stderr {err!r}")


def check_reference_probe(wine, tests_dir, libcef, reports_dir, c):
    """An application that keeps a reference, or releases one too many,
    fails the stand-in's check, which names the structure."""
    script = os.path.join(reports_dir, "empty.script")
    with open(script, "w", encoding="utf-8"):
        pass
    probe = os.path.join(tests_dir, "reference_probe.exe")
    for mode, want in (("keep", "cef_v8context_t of the main frame: 1 "
                        "reference left"),
                       ("release-twice", "cef_browser_t 1: released once "
                        "more than referenced")):
        report = os.path.join(reports_dir, f"reference_probe_{mode}.txt")
        result = wine.run(probe, [windows_path(libcef), mode,
                                  "--type=renderer",
                                  "--standin-report=" + windows_path(report),
                                  "--standin-renderer=" + windows_path(script)])
        lines = parse_report(report) if os.path.exists(report) else []
        imbalances = [rest for key, rest in lines
                      if key == "reference_imbalance"]
        c.check(result.returncode == 0 and want in imbalances and
                ("references", "balanced") not in lines,
                f"an application that gets references wrong ({mode}) is "
                "named in the report", f"exit {result.returncode}, "
                f"imbalances {imbalances}")


def symbol_table(exe):
    """(address, demangled name) of the executable's functions, by address."""
    out = subprocess.run(["i686-w64-mingw32-nm", "-C", "--defined-only", "-n",
                          exe], capture_output=True, text=True, check=True)
    table = []
    for line in out.stdout.splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3 and parts[1] in "Tt":
            table.append((int(parts[0], 16), parts[2]))
    return table


def function_at(table, address):
    name = None
    for start, symbol in table:
        if start > address:
            break
        name = symbol
    return name


def check_set_dll_directory(wine, exe, reports_dir, c):
    """The real KERNEL32 calls of the product code, from Wine's relay trace.

    The CEF calls are the stand-in's and not traced by Wine; their order
    after SetDllDirectoryW is the report's (above) and the Linux trace's.
    """
    report = os.path.join(reports_dir, "relay_trace_run.txt")
    result = wine.run(WIN_EXE, ["--type=gpu-process", "--standin-report=" +
                                windows_path(report)], debug="+relay,+loaddll")
    trace = result.stderr.decode("utf-8", "replace").splitlines()
    # The shipped executable is stripped: its symbols are in the debug file.
    table = symbol_table(exe + ".debug")
    # The exe loads at its preferred base unless something occupies it; the
    # symbol addresses assume that base, so shift by the difference.
    preferred = pefile.PE(exe, fast_load=True).OPTIONAL_HEADER.ImageBase
    base = preferred
    loaded = re.compile(r'Loaded L".*\\\\Pellucid\.exe" at ([0-9a-fA-F]+)')
    call = re.compile(r"^[0-9a-f]+:Call KERNEL32\.(\w+)\((.*)\) ret=([0-9a-f]+)$")
    product_calls = []
    for line in trace:
        m = loaded.search(line)
        if m:
            base = int(m.group(1), 16)
            continue
        m = call.match(line)
        if not m:
            continue
        function = function_at(table, int(m.group(3), 16) - base + preferred)
        if function and (function.startswith("pellucid::") or
                         function.startswith("wWinMain")):
            product_calls.append((m.group(1), m.group(2), function))
    shown = "; ".join(f"{name}({args}) from {fn}"
                      for name, args, fn in product_calls)
    c.check(bool(product_calls), "relay trace of the product's KERNEL32 calls",
            shown or f"none found in {len(trace)} trace lines")
    first = product_calls[0] if product_calls else None
    c.check(first is not None and first[0] == "SetDllDirectoryW" and
            first[1].endswith('L""'),
            'SetDllDirectoryW(L"") is the first KERNEL32 call of the product',
            f"{first}")
    names = [name for name, _, _ in product_calls]
    c.check(names.count("SetDllDirectoryW") == 1 and "GetCommandLineW" in names
            and names.index("SetDllDirectoryW") < names.index("GetCommandLineW"),
            "SetDllDirectoryW once, before the command line is read",
            " ".join(names))


def check_standin_libcef(wine, libcef, exports_path, tests_dir, c):
    """The stand-in libcef.dll exports libcef's functions, and one that it
    doesn't implement fails loudly."""
    with open(exports_path, encoding="utf-8") as f:
        exports = [line.strip() for line in f if line.strip()]
    pe = pefile.PE(libcef, fast_load=True)
    pe.parse_data_directories(directories=[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXPORT"]])
    names = [e.name.decode() for e in pe.DIRECTORY_ENTRY_EXPORT.symbols
             if e.name]
    c.check(sorted(names) == sorted(exports),
            f"the stand-in libcef.dll exports the {len(exports)} functions",
            f"{len(names)} exports; missing "
            f"{sorted(set(exports) - set(names))[:5]}, extra "
            f"{sorted(set(names) - set(exports))[:5]}")
    probe = os.path.join(tests_dir, "dll_stub_probe.exe")
    result = wine.run(probe, [windows_path(libcef), "cef_get_min_log_level"])
    out = result.stdout.decode("utf-8", "replace").strip()
    err = result.stderr.decode("utf-8", "replace").strip()
    c.check(result.returncode == 0 and out == "result 0" and
            err == "libcef stand-in: cef_get_min_log_level is not implemented",
            "an unimplemented export says so on stderr and returns 0",
            f"exit {result.returncode}, stdout {out!r}, stderr {err!r}")


def check_memory_probe(wine, tests_dir, c):
    probe = os.path.join(tests_dir, "memory_status_probe.exe")
    result = wine.run(probe, [])
    output = result.stdout.decode("utf-8", "replace")
    facts = dict(line.split(" ", 1) for line in output.splitlines()
                 if " " in line and not line.startswith("FAIL"))
    c.check(result.returncode == 0,
            "GlobalMemoryStatusEx in a non-large-address-aware program",
            f"exit {result.returncode}; total {facts.get('total_virtual')}, "
            f"figure {facts.get('in_use_figure')}, dwLength 63 "
            f"{facts.get('dwLength_63')}" +
            "".join(f"; {l}" for l in output.splitlines() if l.startswith("FAIL")))
    laa = os.path.join(tests_dir, "memory_status_probe_large_address_aware.exe")
    result = wine.run(laa, [])
    output = result.stdout.decode("utf-8", "replace")
    c.check(result.returncode != 0 and
            "FAIL total virtual address space is about 2 GiB" in output,
            "the probe tells a large-address-aware program apart",
            f"exit {result.returncode}; " + " ".join(
                l for l in output.splitlines() if l.startswith("total_virtual")))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--tests-dir", required=True)
    parser.add_argument("--libcef", required=True,
                        help="the stand-in libcef.dll")
    parser.add_argument("--exports", required=True,
                        help="libcef-exports-win32.txt")
    parser.add_argument("--table", required=True,
                        help="tests/data/renderer_cases.json")
    args = parser.parse_args(argv[1:])
    exe = os.path.join(args.build_dir, "Pellucid.exe")
    prefix = os.path.abspath(os.path.join(args.build_dir, "wineprefix"))
    reports = os.path.abspath(os.path.join(args.build_dir, "wine-reports"))
    # Where the executable is first started by hand: beside libcef.dll, as it
    # is shipped.
    by_hand = os.path.abspath(os.path.join(args.build_dir, "wine-by-hand"))
    for path in (prefix, reports, by_hand):
        shutil.rmtree(path, ignore_errors=True)
    os.makedirs(reports)
    os.makedirs(prefix)  # wineserver -p needs the directory; wine fills it
    os.makedirs(by_hand)
    for path in (exe, args.libcef):
        shutil.copy2(path, by_hand)

    wine = Wine(prefix)
    c = Checks()
    start = time.monotonic()
    wine.server("-p")
    try:
        # The first run builds the prefix (several seconds); later runs are
        # quick. It is also the plain start by hand: no arguments at all.
        warm_up = wine.run(os.path.join(by_hand, "Pellucid.exe"), [])
        c.check(warm_up.returncode == 0, "warm-up: started by hand without "
                "arguments", f"exit {warm_up.returncode} after "
                f"{time.monotonic() - start:.1f} s")
        install = os.path.join(prefix, "drive_c", "Program Files", "Pellucid")
        os.makedirs(install, exist_ok=True)
        shutil.copy2(exe, os.path.join(install, "Pellucid.exe"))
        shutil.copy2(args.libcef, os.path.join(install, "libcef.dll"))

        check_entry_table(wine, reports, c)
        check_renderer_table(wine, reports, args.table, c)
        check_renderer_edges(wine, reports, c)
        check_reference_probe(wine, args.tests_dir, args.libcef, reports, c)
        check_set_dll_directory(wine, exe, reports, c)
        check_standin_libcef(wine, args.libcef, args.exports, args.tests_dir,
                             c)
        check_memory_probe(wine, args.tests_dir, c)
    finally:
        wine.server("-k")
    print(f"wine tests: {c.failures} check(s) failed" if c.failures
          else f"wine tests: all checks passed in "
          f"{time.monotonic() - start:.1f} s")
    return 1 if c.failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
