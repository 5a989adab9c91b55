#!/usr/bin/python3
"""Counts the functions that ran, by folder, from a coverage build's gcov data.

    function_coverage.py --build-dir DIR [--map DIR/Pellucid.map] \
        [--gcov i686-w64-mingw32-gcov] [--list FILE] [--source-dir DIR]

Every object of DIR that carries coverage notes (.gcno) counts, or, with
--map (a GNU ld link map), only those linked into that executable. Each
function defined in a source file of one of the folders below is counted
once, however many objects carry a copy of it (inline functions, templates),
and ran when any copy ran (tests beside the code, *_test.cc, don't count).
Prints one line per folder:
    app/  17 of 31
and with --list writes the functions that ran, one "folder<TAB>name" line
each, for comparing two runs.
"""

import argparse
import json
import os
import re
import subprocess
import sys

# Folder name, and the pattern its source files' paths match.
# The product's folders (with their internal/ parts) are matched against
# the path below --source-dir.
FOLDERS = [
    ("app/", re.compile(r"^app/(internal/)?[^/]+\.(cc|h)$")),
    ("bridge/", re.compile(r"^bridge/(internal/)?[^/]+\.(cc|h)$")),
    ("renderer/", re.compile(r"^renderer/(internal/)?[^/]+\.(cc|h)$")),
    # The wrapper's side of the C API glue, not libcef's (which the Linux
    # stand-in libcef.so is built from).
    ("cpptoc/", re.compile(r"^(?!.*libcef-glue).*libcef_dll/cpptoc/")),
    ("ctocpp/", re.compile(r"^(?!.*libcef-glue).*libcef_dll/ctocpp/")),
    ("wrapper/", re.compile(r"libcef_dll/wrapper/")),
]
GLUE_FOLDERS = ("cpptoc/", "ctocpp/", "wrapper/")
STANDIN_OBJECT = re.compile(r"(^|/)standin/|libcef-glue")
# Tests beside the code are not the code.
TEST_SOURCE = re.compile(r"_test\.cc$")
# An archive member that the link pulled in: "lib/libx.a(file.cc.obj)".
MEMBER = re.compile(r"^(\S+\.a)\(([^)]+)\.(?:obj|o)\)")
# An object named on the command line: "dir/CMakeFiles/t.dir/file.cc.obj".
OBJECT = re.compile(r"(\S+CMakeFiles\S+)\.(?:obj|o)\b")


def notes_files(build_dir):
    found = []
    for folder, _, files in os.walk(build_dir):
        found += [os.path.join(folder, f) for f in files if f.endswith(".gcno")]
    return found


def linked_notes(build_dir, map_path, all_notes):
    """The .gcno files of the objects the link map shows."""
    by_name = {}
    for path in all_notes:
        by_name.setdefault(os.path.basename(path), []).append(path)
    linked = set()
    with open(map_path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = MEMBER.match(line)
            if m:
                archive_dir = os.path.dirname(os.path.join(build_dir,
                                                           m.group(1)))
                for path in by_name.get(m.group(2) + ".gcno", []):
                    if path.startswith(archive_dir + os.sep):
                        linked.add(path)
                continue
            for m in OBJECT.finditer(line):
                path = os.path.join(build_dir, m.group(1) + ".gcno")
                if os.path.exists(path):
                    linked.add(os.path.normpath(path))
    return sorted(linked)


def functions(gcov, notes):
    """(source file, demangled name, execution count) of every function
    that gcov reports for `notes`."""
    notes = os.path.abspath(notes)
    out = subprocess.run([gcov, "--json-format", "--stdout", notes],
                         capture_output=True, text=True,
                         cwd=os.path.dirname(notes))
    for line in out.stdout.splitlines():
        if not line.startswith("{"):
            continue
        for source in json.loads(line).get("files", []):
            for function in source.get("functions", []):
                yield (source["file"],
                       function.get("demangled_name", function["name"]),
                       function.get("execution_count", 0))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--map", help="the executable's link map")
    parser.add_argument("--gcov", default="gcov")
    parser.add_argument("--list", help="write the functions that ran here")
    parser.add_argument("--source-dir", default=".",
                        help="the project's sources, where app/ is")
    args = parser.parse_args(argv[1:])
    source_dir = os.path.abspath(args.source_dir)

    notes = notes_files(args.build_dir)
    if args.map:
        notes = linked_notes(args.build_dir, args.map, notes)
    ran = {}
    for path_of_notes in notes:
        for source, name, count in functions(args.gcov, path_of_notes):
            path = os.path.relpath(os.path.join(source_dir, source),
                                   source_dir)
            folder = next((f for f, pattern in FOLDERS
                           if pattern.search(path)), None)
            if folder is None or TEST_SOURCE.search(source):
                continue
            # The glue's templates also build libcef's side in the Linux
            # stand-in: only the wrapper's objects count for the glue.
            if folder in GLUE_FOLDERS and STANDIN_OBJECT.search(path_of_notes):
                continue
            key = (folder, name)
            ran[key] = ran.get(key, False) or count > 0
    for folder, _ in FOLDERS:
        total = [k for k in ran if k[0] == folder]
        done = [k for k in total if ran[k]]
        print(f"{folder:10} {len(done):4} of {len(total)}")
    if args.list:
        with open(args.list, "w", encoding="utf-8") as f:
            for folder, name in sorted(k for k in ran if ran[k]):
                f.write(f"{folder}\t{name}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
