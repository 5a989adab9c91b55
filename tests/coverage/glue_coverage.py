#!/usr/bin/python3
"""Counts the functions of CEF's C API glue that a coverage run executed.

    glue_coverage.py BUILD_DIR

BUILD_DIR is a build configured with coverage (see glue_run.sh beside this
file) in which the tests have run. Both sides of the C API are counted:
the client's (the distribution's libcef_dll_wrapper, linked into Pellucid)
and libcef's (the translator's glue, linked into libcef.so), per folder
(cpptoc/, ctocpp/ and their test/ and views/ subfolders). A function is
linked when its object was linked into a program that ran (the object has
counts), and run when it was called at least once. Prints one line per
folder, "side folder run/linked", then the functions run of the callbacks
and classes the product uses, and the names of those that never ran.
"""

import collections
import json
import os
import re
import subprocess
import sys

FOLDER = re.compile(r"/libcef_dll/((?:cpptoc|ctocpp)(?:/test|/views)?)/[^/]+$")


def gcov_json(gcda):
    """gcov's JSON for one object's counts."""
    out = subprocess.run(
        ["gcov", "--json-format", "--stdout", "--object-directory",
         os.path.dirname(gcda), gcda],
        check=True, capture_output=True, cwd=os.path.dirname(gcda)).stdout
    for chunk in out.splitlines():
        if chunk.strip():
            yield json.loads(chunk)


# The client's callbacks that the product implements: each of their
# functions is listed with its count.
CALLBACK_FILES = ("render_process_handler_cpptoc.cc", "v8handler_cpptoc.cc",
                  "load_handler_cpptoc.cc")


def main(argv):
    if len(argv) != 1:
        sys.exit(__doc__)
    build = os.path.abspath(argv[0])
    # (side, folder, file) -> [(function, count)]
    files = collections.defaultdict(list)
    for folder, _, names in os.walk(build):
        for name in names:
            if not name.endswith(".gcda"):
                continue
            gcda = os.path.join(folder, name)
            side = ("libcef" if "/standin/cef/glue/" in gcda else
                    "client" if "/libcef_dll_wrapper/" in gcda else None)
            if not side:
                continue
            for report in gcov_json(gcda):
                for source in report.get("files", []):
                    match = FOLDER.search(source["file"])
                    if not match:
                        continue
                    key = (side, match.group(1), os.path.basename(source["file"]))
                    for function in source.get("functions", []):
                        files[key].append((function["demangled_name"],
                                           function["execution_count"]))
    if not files:
        sys.exit("glue_coverage.py: no coverage counts of the glue under " +
                 build)
    folders = collections.defaultdict(lambda: [0, 0])
    for (side, folder, _), functions in files.items():
        folders[(side, folder)][0] += sum(1 for _, n in functions if n > 0)
        folders[(side, folder)][1] += len(functions)
    print("functions run/linked, per folder")
    for (side, folder), (run, linked) in sorted(folders.items()):
        print("  %-7s %-14s %5d/%d" % (side, folder + "/", run, linked))
    print("files with functions run")
    for (side, folder, name), functions in sorted(files.items()):
        run = sum(1 for _, n in functions if n > 0)
        if run:
            print("  %-7s %-14s %-45s %3d/%d" % (side, folder + "/", name, run,
                                                 len(functions)))
    print("the client's callbacks the product implements")
    for (side, folder, name), functions in sorted(files.items()):
        if side == "client" and name in CALLBACK_FILES:
            for function, count in functions:
                print("  %8d  %s" % (count, function))


if __name__ == "__main__":
    main(sys.argv[1:])
