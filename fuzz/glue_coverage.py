#!/usr/bin/python3
"""Counts what a fuzzer ran of CEF's C API glue, from libFuzzer's coverage.

    glue_coverage.py LOG [REQUIRED...]

LOG is the output of a fuzz target run with -print_coverage=1 (its
COVERED_FUNC and UNCOVERED_FUNC lines). Both sides of the C API are counted:
the client's (the distribution's libcef_dll_wrapper, linked into the
fuzzer) and libcef's (the translator's glue, linked into libcef.so), per
folder (cpptoc/, ctocpp/ and their test/ and views/ subfolders). A function
is linked when its module was loaded, and run when it was entered at least
once. Prints "side folder run/linked" per folder. Each REQUIRED is a
"side:function", the function's name with as much of its class as tells it
apart ("client:v8handler_execute", "libcef:CefV8HandlerCToCpp::Execute");
the exit status is 1 when one of them did not run.
"""

import collections
import re
import sys

LINE = re.compile(r"^(UN)?COVERED_FUNC: hits: (\d+) edges: \S+ (.*) (\S+):\d+$")
FOLDER = re.compile(r"/(cef-\d+(?:-libcef-glue)?)/libcef_dll/"
                    r"((?:cpptoc|ctocpp)(?:/test|/views)?)/[^/]+$")


def main(argv):
    if not argv:
        sys.exit(__doc__)
    # (side, folder) -> {function: hits}; a function listed twice (its
    # constructors and destructors are) counts once, as run when either ran.
    folders = collections.defaultdict(dict)
    with open(argv[0], errors="replace") as log:
        for line in log:
            match = LINE.match(line.rstrip("\n"))
            if not match:
                continue
            where = FOLDER.search(match.group(4))
            if not where:
                continue
            side = "libcef" if where.group(1).endswith("-glue") else "client"
            signature = match.group(3).replace("(anonymous namespace)::", "")
            name = signature.split("(")[0]
            functions = folders[(side, where.group(2))]
            key = (name, signature, match.group(4))
            functions[key] = max(functions.get(key, 0), int(match.group(2)))
    if not folders:
        sys.exit("glue_coverage.py: no coverage of the glue in " + argv[0] +
                 " (run the target with -print_coverage=1)")
    print("functions run/linked, per folder")
    for (side, folder), functions in sorted(folders.items()):
        run = sum(1 for hits in functions.values() if hits > 0)
        print("  %-7s %-14s %5d/%d" % (side, folder + "/", run, len(functions)))
    missing = []
    for required in argv[1:]:
        side, _, name = required.partition(":")
        ran = any(hits > 0 for (s, _), functions in folders.items() if s == side
                  for (function, _, _), hits in functions.items()
                  if function == name or function.endswith("::" + name))
        if not ran:
            missing.append(required)
    if missing:
        print("not run: " + " ".join(missing))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
