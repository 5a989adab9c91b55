#!/usr/bin/python3
"""Writes a failing definition of every C++ function that libcef's glue calls.

    make_unimplemented.py --cef-root DIR --translator DIR --output FILE

libcef's side of CEF's C API (the glue) defines each exported cef_* function
over a global function or a static method of CEF's C++ API:
cef_v8value_create_int calls CefV8Value::CreateInt, cef_shutdown calls
CefShutdown, and so on. CEF's translator (DIR, given by --translator) names
them: every function and static method of the headers under
CEF_ROOT/include, include/test and include/views that it translates.

FILE defines each of them as a weak symbol that writes
"cef stand-in: NAME is not implemented" to stderr and returns the failure
value that CEF's API documents (false, 0, an empty string, a null
reference). The stand-in's own definitions are strong and take their
place when libcef is linked, so what is left of FILE is exactly what the
stand-in doesn't provide, and none of it fails silently.
"""

import argparse
import glob
import os
import sys
import types


def load_translator_parser(translator_dir):
    """CEF's header parser. It imports two helper modules of CEF's tools
    that only give it the year and file reading; they are provided here."""
    date_util = types.ModuleType("date_util")
    date_util.get_year = lambda: "2022"
    file_util = types.ModuleType("file_util")
    file_util.get_files = lambda pattern: sorted(glob.glob(pattern))

    def read_file(path):
        with open(path, encoding="utf-8") as f:
            return f.read()

    file_util.read_file = read_file
    sys.modules.setdefault("date_util", date_util)
    sys.modules.setdefault("file_util", file_util)
    sys.path.insert(0, translator_dir)
    import cef_parser  # pylint: disable=import-outside-toplevel
    return cef_parser


def translated_functions(cef_parser, cef_root):
    """The headers the translator reads (translator.py's own directories)
    and [(header, return type, qualified name, C++ prototype)] of the
    functions in them."""
    header = cef_parser.obj_header()
    header.set_root_directory(cef_root)
    include = os.path.join(cef_root, "include")
    header.add_directory(include, ["cef_api_hash.h", "cef_application_mac.h",
                                   "cef_version.h"])
    header.add_directory(os.path.join(include, "test"))
    header.add_directory(os.path.join(include, "views"))
    found = []
    for func in header.get_funcs():
        parts = func.get_cpp_parts()
        found.append((func.get_file_name(), parts["retval"], parts["name"],
                      func.get_cpp_proto()))
    for cls in header.get_classes():
        for func in cls.get_static_funcs():
            parts = func.get_cpp_parts()
            found.append((cls.get_file_name(), parts["retval"],
                          cls.get_name() + "::" + parts["name"],
                          func.get_cpp_proto(cls.get_name())))
    return header.get_file_names(), found


def write_if_changed(path, text):
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cef-root", required=True)
    parser.add_argument("--translator", required=True)
    parser.add_argument("--output", required=True)
    args = parser.parse_args(argv)

    headers, functions = translated_functions(
        load_translator_parser(args.translator), args.cef_root)
    if not functions:
        sys.exit("make_unimplemented.py: the translator found no functions "
                 "under " + args.cef_root)
    # Every header, so that each class a signature names is complete.
    headers = sorted(set(headers))
    lines = [
        "// Written by make_unimplemented.py from CEF's headers: every C++",
        "// function that libcef's glue calls, failing loudly. Weak: the",
        "// stand-in's own definitions replace these.",
        "",
    ]
    lines += ['#include "%s"' % h for h in headers]
    lines += ['#include "runtime/core/unimplemented.h"', ""]
    for _, retval, name, proto in functions:
        result = "void" if retval == "void" else retval
        lines.append("__attribute__((weak)) " + proto + " {")
        lines.append('  return cef_standin::Unimplemented<%s>("%s");' %
                     (result, name))
        lines.append("}")
        lines.append("")
    write_if_changed(args.output, "\n".join(lines))


if __name__ == "__main__":
    main(sys.argv[1:])
