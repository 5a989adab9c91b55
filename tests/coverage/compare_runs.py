#!/usr/bin/python3
"""Prints the functions of the given folders (default: the product's,
app/, bridge/ and renderer/) that the first list of function_coverage.py
--list has and the second lacks.

    compare_runs.py linux.txt wine.txt [FOLDER...]

Names are compared as both platforms spell them: a stdcall suffix (@16) is
dropped, a name left mangled is demangled, HINSTANCE__* is HINSTANCE and
size_t is size_t whatever it is on the platform.
"""

import re
import subprocess
import sys

PRODUCT = ("app/", "bridge/", "renderer/")


def names(path, folders):
    found = set()
    with open(path, encoding="utf-8") as f:
        for line in f:
            folder, name = line.rstrip("\n").split("\t", 1)
            if folder not in folders:
                continue
            name = re.sub(r"@\d+$", "", name)
            if name.startswith("_Z"):
                name = subprocess.run(["c++filt", name], capture_output=True,
                                      text=True).stdout.strip()
            name = name.replace("HINSTANCE__*", "HINSTANCE")
            # size_t: unsigned int on 32-bit x86, unsigned long on Linux.
            name = re.sub(r"\bunsigned (int|long)\b", "size_t", name)
            # The entry point is extern "C" on Windows, mangled on Linux.
            name = re.sub(r"^wWinMain\(.*\)$", "wWinMain", name)
            found.add((folder, name))
    return found


def main(argv):
    folders = tuple(argv[3:]) or PRODUCT
    only_first = sorted(names(argv[1], folders) - names(argv[2], folders))
    for folder, name in only_first:
        print(f"{folder:10} {name}")
    print(f"{len(only_first)} function(s)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
