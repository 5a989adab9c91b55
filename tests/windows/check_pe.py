#!/usr/bin/python3
"""Checks the form of the built Pellucid.exe.

Run with Debian's /usr/bin/python3, into which python3-pefile installs:
    check_pe.py build/mingw/Pellucid.exe --exports CEF_ROOT/libcef-exports-win32.txt \
        [--no-path DIR]...

--exports names the functions that libcef.dll exports, one per line; every
--no-path DIR (the source tree, the build tree, CEF_ROOT) must not appear in
the file, in ASCII or UTF-16. The file must be stripped: no COFF symbols and
no debug sections, only a link to the debug file beside it (a GNU debuglink
whose CRC matches that file, or MSVC's CodeView record naming a .pdb
without a directory).

Prints one line per check and exits 1 when any of them fails.
"""

import argparse
import os
import struct
import sys
import zlib

import pefile

MACHINE_I386 = 0x14C
SUBSYSTEM_WINDOWS_GUI = 2
FILE_LARGE_ADDRESS_AWARE = 0x0020
DLL_DYNAMIC_BASE = 0x0040
DLL_NX_COMPAT = 0x0100
RT_ICON = 3
RT_GROUP_ICON = 14
RT_MANIFEST = 24
ICON_SIZES = (16, 32, 48, 64, 128)
IMPORTS = ("KERNEL32.dll", "msvcrt.dll", "libcef.dll")
# CEF's cef_win.h: 0.5 MiB for every thread; the entry gives the main thread
# a larger stack of its own.
STACK_RESERVE = 0x80000


class Checker:
    def __init__(self):
        self.failures = 0

    def check(self, ok, what, detail):
        print(f"{'ok  ' if ok else 'FAIL'} {what}: {detail}")
        if not ok:
            self.failures += 1


def resource_types(pe):
    root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    return root.entries if root else []


def find_type(pe, type_id):
    for entry in resource_types(pe):
        if entry.id == type_id:
            return entry
    return None


def first_language_data(pe, name_entry):
    """Bytes of the first language instance of a named or numbered resource."""
    lang = name_entry.directory.entries[0]
    rva, size = lang.data.struct.OffsetToData, lang.data.struct.Size
    return pe.get_data(rva, size)


def check_icons(pe, c):
    group_type = find_type(pe, RT_GROUP_ICON)
    group = None
    if group_type:
        for entry in group_type.directory.entries:
            if entry.name is not None and str(entry.name) == "MAINICON":
                group = entry
    names = ([str(e.name) if e.name is not None else f"#{e.id}"
              for e in group_type.directory.entries] if group_type else [])
    c.check(group is not None, "icon group MAINICON",
            f"icon groups present: {names or 'none'}")
    if group is None:
        return

    data = first_language_data(pe, group)
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    entries = [struct.unpack_from("<BBBBHHIH", data, 6 + 14 * i)
               for i in range(count)]
    sizes = sorted((w or 256) for w, *_ in entries)
    c.check(kind == 1 and sizes == list(ICON_SIZES), "MAINICON sizes",
            f"{sizes} (want {list(ICON_SIZES)})")
    depths = sorted({e[5] for e in entries})
    c.check(depths == [32], "MAINICON bits per pixel (group)", f"{depths}")

    icons = {}
    icon_type = find_type(pe, RT_ICON)
    if icon_type:
        for entry in icon_type.directory.entries:
            icons[entry.id] = entry
    bad = []
    for w, h, _, _, _, _, _, icon_id in entries:
        size = w or 256
        if icon_id not in icons:
            bad.append(f"{size}px: RT_ICON #{icon_id} missing")
            continue
        image = first_language_data(pe, icons[icon_id])
        if len(image) < 40:
            bad.append(f"{size}px: truncated image")
            continue
        hdr_size, bw, bh, _, bits = struct.unpack_from("<IiiHH", image, 0)
        if hdr_size != 40 or bw != size or bh != 2 * size or bits != 32:
            bad.append(f"{size}px: DIB header {hdr_size},{bw}x{bh},{bits}bpp")
    c.check(not bad, "MAINICON images are 32 bpp DIBs of the listed size",
            "; ".join(bad) or f"{len(entries)} images")


def check_version(pe, c, version):
    strings = {}
    for info in getattr(pe, "FileInfo", None) or []:
        for block in info:
            if getattr(block, "Key", b"") == b"StringFileInfo":
                for table in block.StringTable:
                    for key, value in table.entries.items():
                        strings[key.decode("utf-8", "replace")] = (
                            value.decode("utf-8", "replace"))
    c.check(bool(strings), "version block", ", ".join(
        f"{k}={v!r}" for k, v in sorted(strings.items())) or "none")
    for key in ("InternalName", "OriginalFilename"):
        c.check(strings.get(key) == "Pellucid.exe", f"version {key}",
                repr(strings.get(key)))
    if version:
        # Four numbers, the project's version padded with zeros.
        parts = (version.split(".") + ["0", "0", "0", "0"])[:4]
        want = ".".join(parts)
        for key in ("FileVersion", "ProductVersion"):
            c.check(strings.get(key) == want, f"version {key} {want}",
                    repr(strings.get(key)))


def section_names(pe, data):
    """The sections' full names: a name longer than 8 characters is "/N",
    offset N into the COFF string table, which a stripped file keeps."""
    strings = (pe.FILE_HEADER.PointerToSymbolTable +
               18 * pe.FILE_HEADER.NumberOfSymbols)
    names = []
    for section in pe.sections:
        name = section.Name.rstrip(b"\0").decode("ascii", "replace")
        if name.startswith("/") and name[1:].isdigit() and strings:
            start = strings + int(name[1:])
            name = data[start:data.index(b"\0", start)].decode(
                "ascii", "replace")
        names.append((name, section))
    return names


def check_stripped(pe, exe, data, c):
    symbols = pe.FILE_HEADER.NumberOfSymbols
    sections = section_names(pe, data)
    debug = [name for name, _ in sections if name.startswith(".debug")]
    c.check(symbols == 0 and not debug, "stripped: no symbols, no debug "
            "sections", f"{symbols} COFF symbols, debug sections {debug}")
    links = [section.get_data()[:section.Misc_VirtualSize]
             for name, section in sections if name == ".gnu_debuglink"]
    pdbs = [entry.entry.PdbFileName.rstrip(b"\0").decode("utf-8", "replace")
            for entry in getattr(pe, "DIRECTORY_ENTRY_DEBUG", [])
            if hasattr(getattr(entry, "entry", None), "PdbFileName")]
    if links:
        name = links[0][:links[0].index(b"\0")].decode("utf-8", "replace")
        crc = struct.unpack_from("<I", links[0], (len(name) + 4) // 4 * 4)[0]
        path = os.path.join(os.path.dirname(exe), name)
        actual = None
        if os.path.isfile(path) and os.path.basename(name) == name:
            with open(path, "rb") as f:
                actual = zlib.crc32(f.read())
        c.check(actual == crc, "debug information in the file beside it",
                f"GNU debuglink {name!r}, CRC {crc:08x}, " +
                (f"file's {actual:08x}" if actual is not None else
                 "no such file beside the executable"))
    else:
        c.check(len(pdbs) == 1 and "\\" not in pdbs[0] and "/" not in pdbs[0],
                "debug information in the file beside it",
                f"PDB {pdbs}" if pdbs else "no GNU debuglink or PDB record")


def check_libcef_imports(entries, exports_path, c):
    """Every function imported from libcef.dll is one that it exports."""
    with open(exports_path, encoding="utf-8") as f:
        exports = {line.strip() for line in f if line.strip()}
    names = []
    for entry in entries:
        if entry.dll.decode().lower() == "libcef.dll":
            names += [i.name.decode() if i.name else f"#{i.ordinal}"
                      for i in entry.imports]
    unknown = [name for name in names if name not in exports]
    c.check(names and not unknown,
            f"libcef imports are among the {len(exports)} libcef.dll exports",
            f"not exported: {unknown}" if unknown else
            f"{len(names)} functions imported")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("exe")
    parser.add_argument("--exports", required=True, metavar="LIST",
                        help="libcef-exports-win32.txt")
    parser.add_argument("--version", default="", metavar="X.Y.Z",
                        help="the project's version, which the version "
                        "block must carry")
    parser.add_argument("--no-path", action="append", default=[],
                        metavar="DIR", help="a path the file must not contain")
    args = parser.parse_args(argv[1:])

    try:
        pe = pefile.PE(args.exe)
    except (OSError, pefile.PEFormatError) as error:
        print(f"FAIL {args.exe}: {error}")
        return 1
    c = Checker()
    print(f"checking {args.exe}")

    machine = pe.FILE_HEADER.Machine
    c.check(machine == MACHINE_I386, "machine", f"0x{machine:x} (want 0x14c)")
    subsystem = pe.OPTIONAL_HEADER.Subsystem
    c.check(subsystem == SUBSYSTEM_WINDOWS_GUI, "subsystem",
            f"{subsystem} (want 2, Windows GUI)")
    chars = pe.FILE_HEADER.Characteristics
    c.check(not chars & FILE_LARGE_ADDRESS_AWARE, "not large-address-aware",
            f"characteristics 0x{chars:04x}")
    dll = pe.OPTIONAL_HEADER.DllCharacteristics
    c.check(dll & DLL_DYNAMIC_BASE and dll & DLL_NX_COMPAT,
            "DYNAMIC_BASE and NX_COMPAT", f"DllCharacteristics 0x{dll:04x}")
    reloc = pe.OPTIONAL_HEADER.DATA_DIRECTORY[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
    c.check(reloc.Size > 0, "base relocations kept (ASLR can move the image)",
            f"{reloc.Size} bytes")

    stack = pe.OPTIONAL_HEADER.SizeOfStackReserve
    c.check(stack == STACK_RESERVE, "stack reserve 0x80000",
            f"SizeOfStackReserve 0x{stack:x}")

    entries = getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])
    imports = [e.dll.decode() for e in entries]
    delayed = [e.dll.decode()
               for e in getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", [])]
    c.check(sorted(d.lower() for d in imports) ==
            sorted(d.lower() for d in IMPORTS) and not delayed,
            "imports exactly " + ", ".join(IMPORTS),
            f"imports {imports}" + (f", delay-loaded {delayed}" if delayed
                                    else ""))
    check_libcef_imports(entries, args.exports, c)

    with open(args.exe, "rb") as f:
        data = f.read()
    check_stripped(pe, args.exe, data, c)
    found = [path for path in args.no_path
             if path.encode() in data or path.encode("utf-16-le") in data]
    c.check(not found, "no build path in the file",
            f"found {found}" if found else
            f"none of {len(args.no_path)} paths")

    manifest = find_type(pe, RT_MANIFEST)
    c.check(manifest is None, "no manifest (resource type 24)",
            "present" if manifest else "absent")
    check_icons(pe, c)
    check_version(pe, c, args.version)

    print(f"{c.failures} check(s) failed" if c.failures else "all checks passed")
    return 1 if c.failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
