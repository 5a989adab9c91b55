#!/usr/bin/python3
"""Runs the cross-built Pellucid.exe under Wine through the process-entry table.

    run_wine_tests.py --build-dir build/mingw --tests-dir build/mingw/windows-tests

Uses a fresh prefix at BUILD_DIR/wineprefix, installs the executable as
C:\\Program Files\\Pellucid\\Pellucid.exe (a path that needs quoting, as a
host's install directory usually does) and reads what the CEF stand-in saw
from the file named by --standin-report. Wine hands back the low 8 bits of the
exit code, so every code used here lies in 0..255. Prints one line per check
and exits 1 when any fails.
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

INSTALL_DIR = r"C:\Program Files\Pellucid"
WIN_EXE = INSTALL_DIR + r"\Pellucid.exe"
RUN_TIMEOUT_S = 120

# The CEF calls the entry makes once it has a command line with a "type"
# switch, in order (SetDllDirectoryW is KERNEL32's, checked from the trace).
ENTERED_CALLS = [
    "CefEnableHighDPISupport",
    "CreateCommandLine",
    "InitFromString",
    "HasSwitch",
    "GetSwitchValue",
    "CefExecuteProcess",
]

# name, arguments, extra environment, wanted exit code, wanted application
# object: "renderer", "other", or None when CEF must not be entered; and the
# code the stand-in's CefExecuteProcess returns.
CASES = [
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
    ("libcef of another API revision", ["--type=renderer"],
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
        calls = [rest.partition(" ")[0] for key, rest in lines if key == "call"]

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
        c.check(calls == ENTERED_CALLS, f"{label}: CEF calls in order",
                " ".join(calls))
        want_handler = "yes" if want_app == "renderer" else "no"
        c.check(values.get("render_process_handler") == [want_handler] and
                values.get("webkit_initialized") == [want_handler],
                f"{label}: {'RendererApp' if want_app == 'renderer' else 'OtherProcessApp'}",
                f"render_process_handler {values.get('render_process_handler')}"
                f", webkit_initialized {values.get('webkit_initialized')}")
        c.check(values.get("scheme") == ["client 17"],
                f"{label}: scheme registered", f"{values.get('scheme')}")
        c.check(values.get("exit_code") == [str(cef_code)],
                f"{label}: CefExecuteProcess returned",
                f"{values.get('exit_code')} (stand-in told {cef_code})")
        for key, rest in lines:
            if key == "call" and rest.startswith("InitFromString "):
                text = json.loads(rest[len("InitFromString "):])
                head = f'"{WIN_EXE}" '
                c.check(text.startswith(head) and args[0] in text,
                        f"{label}: InitFromString gets GetCommandLineW's text,"
                        " quoted program path first", repr(text))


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
    table = symbol_table(exe)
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
    args = parser.parse_args(argv[1:])
    exe = os.path.join(args.build_dir, "Pellucid.exe")
    prefix = os.path.abspath(os.path.join(args.build_dir, "wineprefix"))
    reports = os.path.abspath(os.path.join(args.build_dir, "wine-reports"))
    for path in (prefix, reports):
        shutil.rmtree(path, ignore_errors=True)
    os.makedirs(reports)
    os.makedirs(prefix)  # wineserver -p needs the directory; wine fills it

    wine = Wine(prefix)
    c = Checks()
    start = time.monotonic()
    wine.server("-p")
    try:
        # The first run builds the prefix (several seconds); later runs are
        # quick. It is also the plain start by hand: no arguments at all.
        warm_up = wine.run(os.path.abspath(exe), [])
        c.check(warm_up.returncode == 0, "warm-up: started by hand without "
                "arguments", f"exit {warm_up.returncode} after "
                f"{time.monotonic() - start:.1f} s")
        install = os.path.join(prefix, "drive_c", "Program Files", "Pellucid")
        os.makedirs(install, exist_ok=True)
        shutil.copy2(exe, os.path.join(install, "Pellucid.exe"))

        check_entry_table(wine, reports, c)
        check_set_dll_directory(wine, exe, reports, c)
        check_memory_probe(wine, args.tests_dir, c)
    finally:
        wine.server("-k")
    print(f"wine tests: {c.failures} check(s) failed" if c.failures
          else f"wine tests: all checks passed in "
          f"{time.monotonic() - start:.1f} s")
    return 1 if c.failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
