#!/usr/bin/python3
"""Counts the functions of CEF's C API glue that a coverage run executed.

    glue_coverage.py BUILD_DIR

BUILD_DIR is a build configured with coverage (see glue_run.sh beside this
file) in which the tests have run. Both sides of the C API are counted:
the client's (the distribution's libcef_dll_wrapper, linked into Pellucid)
and libcef's (the translator's glue, linked into libcef.so), per folder
(cpptoc/, ctocpp/ and their test/ and views/ subfolders). A function is
linked when its object was linked into a program that ran (the object has
counts), and run when it was called at least once; a function that several
objects have (the templates' and inline ones) is one function, run when any
copy ran. Prints one line per folder, "side folder run/linked", the files
with functions run, the counts of the client's callbacks that the product
implements, and then which of the client's translations of libcef's
methods that the product and CEF's router call never ran.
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

# The methods of libcef's objects that the product (app/, bridge/,
# renderer/) and CEF's router (both sides) call, as the client's ctocpp
# translates them: the start of each one's demangled name (with the first
# parameters where only one overload is called; "~" for a space).
CALLED = [start.replace("~", " ") for start in """
CefBrowserCToCpp::GetIdentifier( CefBrowserCToCpp::GetMainFrame(
CefFrameCToCpp::IsValid( CefFrameCToCpp::IsMain(
CefFrameCToCpp::SendProcessMessage(
CefV8Context::GetCurrentContext( CefV8ContextCToCpp::IsValid(
CefV8ContextCToCpp::IsSame( CefV8ContextCToCpp::GetBrowser(
CefV8ContextCToCpp::GetFrame( CefV8ContextCToCpp::GetGlobal(
CefV8ContextCToCpp::GetTaskRunner( CefV8ContextCToCpp::Enter(
CefV8ContextCToCpp::Exit( CefV8ContextCToCpp::Eval(
CefV8Value::CreateBool( CefV8Value::CreateInt( CefV8Value::CreateString(
CefV8Value::CreateObject( CefV8Value::CreateFunction(
CefV8Value::CreateUndefined(
CefV8ValueCToCpp::IsBool( CefV8ValueCToCpp::IsInt( CefV8ValueCToCpp::IsDouble(
CefV8ValueCToCpp::IsString( CefV8ValueCToCpp::IsObject(
CefV8ValueCToCpp::IsFunction( CefV8ValueCToCpp::GetBoolValue(
CefV8ValueCToCpp::GetIntValue( CefV8ValueCToCpp::GetDoubleValue(
CefV8ValueCToCpp::GetStringValue( CefV8ValueCToCpp::GetFunctionHandler(
CefV8ValueCToCpp::HasValue(CefStringBase CefV8ValueCToCpp::GetValue(CefStringBase
CefV8ValueCToCpp::SetValue(CefStringBase<CefStringTraitsUTF16>~const&,~scoped_refptr
CefV8ValueCToCpp::ExecuteFunctionWithContext(
CefListValueCToCpp::GetSize( CefListValueCToCpp::GetType(
CefListValueCToCpp::GetBool( CefListValueCToCpp::GetInt(
CefListValueCToCpp::GetString( CefListValueCToCpp::SetBool(
CefListValueCToCpp::SetInt( CefListValueCToCpp::SetDouble(
CefListValueCToCpp::SetString(
CefProcessMessage::Create( CefProcessMessageCToCpp::GetName(
CefProcessMessageCToCpp::GetArgumentList(
CefProcessMessageCToCpp::GetSharedMemoryRegion(
CefSharedMemoryRegionCToCpp::IsValid( CefSharedMemoryRegionCToCpp::Size(
CefSharedMemoryRegionCToCpp::Memory(
CefSharedProcessMessageBuilder::Create(
CefSharedProcessMessageBuilderCToCpp::IsValid(
CefSharedProcessMessageBuilderCToCpp::Memory(
CefSharedProcessMessageBuilderCToCpp::Build(
CefDOMNodeCToCpp::IsEditable(
CefCommandLine::CreateCommandLine( CefCommandLineCToCpp::InitFromString(
CefCommandLineCToCpp::HasSwitch( CefCommandLineCToCpp::GetSwitchValue(
CefSchemeRegistrarCToCpp::AddCustomScheme(
""".split()]


def main(argv):
    if len(argv) != 1:
        sys.exit(__doc__)
    build = os.path.abspath(argv[0])
    # (side, folder, file) -> {function: count}
    files = collections.defaultdict(dict)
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
                    counts = files[key]
                    for function in source.get("functions", []):
                        name = function["demangled_name"]
                        counts[name] = max(counts.get(name, 0),
                                           function["execution_count"])
    if not files:
        sys.exit("glue_coverage.py: no coverage counts of the glue under " +
                 build)
    folders = collections.defaultdict(lambda: [0, 0])
    for (side, folder, _), functions in files.items():
        folders[(side, folder)][0] += sum(1 for n in functions.values() if n)
        folders[(side, folder)][1] += len(functions)
    print("functions run/linked, per folder")
    for (side, folder), (run, linked) in sorted(folders.items()):
        print("  %-7s %-14s %5d/%d" % (side, folder + "/", run, linked))
    print("files with functions run")
    for (side, folder, name), functions in sorted(files.items()):
        run = sum(1 for n in functions.values() if n)
        if run:
            print("  %-7s %-14s %-45s %3d/%d" % (side, folder + "/", name, run,
                                                 len(functions)))
    print("the client's callbacks the product implements")
    for (side, folder, name), functions in sorted(files.items()):
        if side == "client" and name in CALLBACK_FILES:
            for function, count in functions.items():
                print("  %8d  %s" % (count, function))
    client_ctocpp = {}
    for (side, folder, _), functions in files.items():
        if (side, folder) == ("client", "ctocpp"):
            client_ctocpp.update(functions)
    print("methods the product and CEF's router call that never ran")
    for start in CALLED:
        matches = [n for f, n in client_ctocpp.items() if f.startswith(start)]
        if not matches:
            print("  %s... (not linked)" % start)
        elif not any(matches):
            print("  %s..." % start)


if __name__ == "__main__":
    main(sys.argv[1:])
