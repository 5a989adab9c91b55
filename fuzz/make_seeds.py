#!/usr/bin/env python3
"""Writes the committed seed corpora of the fuzz targets (fuzz/corpus/*).

Run again after changing an input format; the fuzzers grow their own
corpora from these in whatever directory they are given first.
"""
import json
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# --- command_line_fuzzer: int8 exit code, then UTF-16LE text ---------------
COMMAND_LINES = [
    (0, r'"C:\Program Files\App\Pellucid.exe" --type=renderer --lang=en-US'),
    (3, r'C:\App\Pellucid.exe --type=gpu-process --field-trial-handle=1,2'),
    (-1, r'Pellucid.exe --type=utility'),
    (0, r'Pellucid.exe --Type=renderer'),
    (0, r'Pellucid.exe --type=Renderer'),
    (0, 'Pellucid.exe "--type=renderer "'),
    (0, r'Pellucid.exe --type='),
    (0, r'Pellucid.exe -- --type=renderer'),
    (0, r'Pellucid.exe /type=renderer -type=crashpad-handler'),
    (0, r'Pellucid.exe "--ty"pe=rend\"erer a\\\"b "c""d"'),
    (0, 'Pellucid.exe\t--type=renderer\r\n'),
    (0, r'"Pellucid.exe'),
    (0, r'Pellucid.exe'),
    (0, ''),
    (5, 'Pellucid.exe --type=renderer\u0000--type=gpu'),
    (0, 'Pellucid.exe --type=\ud800renderer --x=\U0001F600'),
]


def utf16(text):
    # surrogatepass keeps lone surrogates as they are.
    return text.encode("utf-16-le", "surrogatepass")


for i, (code, text) in enumerate(COMMAND_LINES):
    write("command_line", f"seed-{i:02d}", struct.pack("<b", code) + utf16(text))

# --- bridge_fuzzer: header (function, frame bit), argument count, grammar ----
BRIDGE = [
    bytes([0, 0]),                                   # cef_notify_is_ready()
    bytes([1, 1, 1, 1, 0, 0, 0, 0]),                 # property change, object
    bytes([1, 1, 1, 0x06, 5, 1, 1, 0, 7]),           # {propName: 's', value: n}
    bytes([1, 1, 1, 0x0f, 5, 2, 3, 1, 0, 4, 5, 4]),  # getters
    bytes([1, 0]),                                   # no argument
    bytes([2, 1, 5, 4]),                             # cef_execute_command(s)
    bytes([2, 2, 8, 0, 5, 1]),                       # a mebibyte string
    bytes([3, 4, 0, 4, 0, 5, 0, 6, 0, 7]),           # auto-size edges
    bytes([3, 3, 0, 1, 2, 3, 3, 1]),                 # three arguments
    bytes([3, 6, 14, 0, 15, 0, 16, 0, 17, 0, 7, 1, 7, 2]),
    bytes([4, 2, 7, 0, 7, 1]),                       # prepare-renderer
    bytes([5, 1, 12, 3, 9, 0, 1, 2]),                # memory check
    bytes([6, 0, 1]),                                # another name
    bytes([0x87, 3, 2, 1, 0, 2, 3]),                 # child frame, other name
    bytes([0x81, 1, 1, 0x4d, 6, 3, 65, 0, 0, 216]),  # child frame, null proto
    bytes([0x83, 4, 18, 1, 19, 0, 13, 0, 12, 2, 7, 3, 7, 1]),
]
for i, data in enumerate(BRIDGE):
    write("bridge", f"seed-{i:02d}", data)

# --- channel_decoder_fuzzer: cut seed byte, then frames ----------------------
WIRE_VERSION = 2


def frame(frame_type, payload, version=WIRE_VERSION, length=None):
    if length is None:
        length = len(payload)
    return struct.pack("<IHH", length, version, frame_type) + payload


def u32(v): return struct.pack("<I", v)
def i32(v): return struct.pack("<i", v)
def i64(v): return struct.pack("<q", v)
def u64(v): return struct.pack("<Q", v)
def u8(v): return struct.pack("<B", v)
def f64(v): return struct.pack("<d", v)
def str8(t): b = t.encode(); return u32(len(b)) + b
def str16(t): b = utf16(t); return u32(len(b) // 2) + b


def value(v):
    if v is None: return u8(1)
    if isinstance(v, bool): return u8(2) + u8(int(v))
    if isinstance(v, int): return u8(3) + i32(v)
    if isinstance(v, float): return u8(4) + f64(v)
    if isinstance(v, str): return u8(5) + str16(v)
    if isinstance(v, dict):
        return u8(7) + u32(len(v)) + b"".join(str16(k) + value(x) for k, x in v.items())
    if isinstance(v, list): return u8(8) + u32(len(v)) + b"".join(value(x) for x in v)
    raise TypeError(v)


def message(name, args):
    return str16(name) + u32(len(args)) + b"".join(value(a) for a in args)


REQUESTS = b"".join([
    frame(1, u32(1) + i32(1)),                                     # create_browser
    frame(3, u32(2) + i32(1) + i64(10) + i64(0) + str8("main") + str8("https://a/")),
    frame(4, u32(3) + i64(10)),                                    # create_context
    frame(6, u32(4) + i64(10) + str16("cef_notify_is_ready()") + str8("page.js")),
    frame(7, u32(5) + i32(1) + u8(1) + i64(10) + u8(1)),           # change_focus
    frame(9, u32(6) + i32(1) + u8(0) + i64(0) + u8(0) +
          message("cefQueryMsg", [1, 1, True, "answer \ud800"])),
    frame(8, u32(7) + i64(10)),                                    # detach_frame
    frame(12, u32(10) + i32(1) + u8(1) + i64(10) + u8(0) +         # shared message
          str16("cefQueryMsg") + u64(32780)),
    frame(10, u32(8)),                                             # sync
    frame(11, u32(9) + i32(-3)),                                   # end
])
REPORTS = b"".join([
    frame(64, str8("renderer") + u8(1) + u32(1) + str16("client") + i32(17) + u8(1)),
    frame(65, i32(1) + i64(10) + u8(0) + message(
        "cef_notify_on_property_change",
        ["p", 3, 2.5, None, [1, [2, {"k": "v"}]], {"a": False}])),
    frame(66, i32(1) + i64(10) + str16("console line")),
    frame(67, i32(1) + i64(10) + str16("Error: boom")),
    frame(68, u32(4) + u8(1) + str16("undefined") + str16("")),
    frame(69, u32(5)),
    frame(70, u32(6) + u8(0)),
    frame(71, u32(8)),
    frame(72, i32(1) + i64(10) + u8(0) + str16("shared") + u64(1 << 26)),
    frame(76, i32(1) + i64(10) + str16("dropped: too large") +     # message_dropped
          message("cefQueryMsg", [1, 2, None, False])),
])
CHANNEL = [
    bytes([0]) + REQUESTS,
    bytes([7]) + REQUESTS,
    bytes([0]) + REPORTS,
    bytes([13]) + REPORTS,
    bytes([1]) + REQUESTS[:37],                                    # ends inside a frame
    bytes([0]) + frame(1, u32(1) + i32(1), version=1),             # wrong version
    bytes([0]) + frame(999, b""),                                  # unknown type
    bytes([0]) + frame(1, b"", length=0xFFFFFFFF),                 # oversized length
    bytes([3]) + frame(65, i32(1) + i64(1) + u8(0) + str16("m") + u32(0xFFFFFFFF)),
    bytes([0]) + frame(65, i32(1) + i64(1) + u8(0) + str16("m") + u32(1) +
                       (u8(8) + u32(1)) * 40 + u8(1)),               # too deep
    bytes([0]) + frame(6, u32(1) + i64(10) + u32(0x7FFFFFFF) + b"ab"),
    bytes([0]) + frame(72, i32(1) + i64(1) + u8(0) + str16("m") + u64(1 << 40)),
]
for i, data in enumerate(CHANNEL):
    write("channel_decoder", f"seed-{i:02d}", data)

# --- renderer_channel_fuzzer: the browser process's stream, as it is --------
FOCUS_AND_MESSAGES = b"".join([
    frame(1, u32(1) + i32(1)),
    frame(3, u32(2) + i32(1) + i64(10) + i64(0) + str8("main") + str8("https://a/")),
    frame(3, u32(3) + i32(1) + i64(11) + i64(10) + str8("child") + str8("https://b/")),
    frame(4, u32(4) + i64(10)),
    frame(4, u32(5) + i64(11)),
    frame(6, u32(6) + i64(11) + str16("\u0004") + str8("page.js")),  # a cefQuery
    frame(9, u32(7) + i32(1) + u8(1) + i64(11) + u8(0) +
          message("cefQueryMsg", [2, 1, True, "answer"])),
    frame(9, u32(8) + i32(1) + u8(1) + i64(11) + u8(0) +
          message("cefQueryMsg", [2, 1, False, -1, "no handler for this request"])),
    frame(7, u32(9) + i32(1) + u8(0) + i64(0) + u8(1)),       # focus, no frame
    frame(7, u32(10) + i32(1) + u8(1) + i64(11) + u8(2)),
    frame(5, u32(11) + i64(11)),                                  # release
    frame(8, u32(12) + i64(10)),                                  # detach main
    frame(6, u32(13) + i64(11) + str16("\u0000") + str8("gone.js")),
    frame(2, u32(14) + i32(1)),                                   # destroy
    frame(10, u32(15)),
    frame(11, u32(16) + i32(7)),
])
RENDERER_CHANNEL = [
    REQUESTS,
    FOCUS_AND_MESSAGES,
    FOCUS_AND_MESSAGES[:200],                                   # cut short
    REQUESTS[:60] + frame(64, str8("renderer") + u8(1) + u32(0)),  # a report
    REQUESTS.replace(str16("cef_notify_is_ready()"), str16("\u0006")),
    frame(1, u32(1) + i32(1)) + frame(11, u32(2) + i32(-5)) + b"trailing",
    FOCUS_AND_MESSAGES[:-16].replace(                             # shared replies
        frame(9, u32(7) + i32(1) + u8(1) + i64(11) + u8(0) +
              message("cefQueryMsg", [2, 1, True, "answer"])),
        frame(12, u32(7) + i32(1) + u8(1) + i64(11) + u8(0) +
              str16("cefQueryMsg") + u64(16396)) +
        frame(12, u32(17) + i32(1) + u8(0) + i64(0) + u8(0) +
              str16("other") + u64(3))) + frame(11, u32(16) + i32(7)),
    # A long message, so that inputs start long (the bounded runs let them
    # grow to the frame limit): 40,000 units through the router's answer.
    FOCUS_AND_MESSAGES[:-16].replace(
        message("cefQueryMsg", [2, 1, True, "answer"]),
        message("cefQueryMsg", [2, 1, True, "a" * 40000])) +
    frame(11, u32(16) + i32(7)),
]
for i, data in enumerate(RENDERER_CHANNEL):
    write("renderer_channel", f"seed-{i:02d}", data)

# --- scenario_fuzzer: a scenario document, NUL, a request -------------------
RULES = json.dumps({"rules": [
    {"request": "user:current", "success": "ada"},
    {"prefix": "save:", "failure": {"code": 5, "message": "read-only"}},
    {"regex": "^item:(\\d+)$", "flags": "u", "success": ["a", "b"]},
    {"regex": "needle", "answers": [{"success": "x"}]},
    {"regex": "(a|b)*c", "flags": "i", "success": "y"},
], "steps": [
    {"do": "create_browser"},
    {"do": "create_frame", "name": "main"},
    {"do": "create_context", "frame": "main"},
    {"do": "run", "frame": "main", "script": "cefQuery({request: 'x'})"},
    {"do": "answer", "prefix": "x", "success": "done", "optional": True},
    {"do": "send_message", "frame": "main", "name": "m",
     "args": [{"int": 1}, {"double": "NaN"}, {"list": [{"dict": {"k": {"null": None}}}]}]},
    {"do": "focus", "frame": "main", "node": "<input type=email>"},
    {"do": "detach_frame", "frame": "main"},
]}).encode()
SCENARIOS = [
    RULES + b"\0user:current",
    RULES + b"\0save:draft",
    RULES + b"\0item:42",
    RULES + b"\0a haystack with a needle",
    RULES + b"\0ababababababababababababababababababababx",
    b'{"exit_code": 1e400, "steps": []}',
    b'{"steps": [], "steps": []}\0',
    b'{"process": "gpu-process", "exit_code": -3, "steps": []}',
    b'{"steps": [{"do": "create_browser", "browser": 18446744073709551615}]}',
]
for i, data in enumerate(SCENARIOS):
    write("scenario", f"seed-{i:02d}", data)
