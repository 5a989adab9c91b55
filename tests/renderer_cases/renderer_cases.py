"""The renderer case table (tests/data/renderer_cases.json), shared by the
Linux and the Windows tests: loading and checking it, writing it as page
script (Linux, through pellucid-host) or as a renderer script for the
stand-in libcef.dll (Windows, under Wine), and comparing what each run saw
with what the table expects.

A run's outcome is a list of cases in the table's order, each a dict:
    {"sends": [(frame, name, [entry, ...]), ...],
     "throws": text or None,
     "callbacks": [(function, [entry, ...]), ...]}
and, after the last case, what the release of the context sent ("at
release"). Entries are canonical tuples (see canonical_entry), so that the
two runs compare exactly, -0 and NaN included.
"""

import json
import math
import struct

INT_MIN, INT_MAX, UINT_MAX = -2 ** 31, 2 ** 31 - 1, 2 ** 32 - 1
MAIN_FRAME = "main"
# The stand-in DLL's renderer script words (standin/cef/dll/renderer.h).
SPECIAL_DOUBLES = {"NaN": math.nan, "Infinity": math.inf,
                   "-Infinity": -math.inf, "-0": -0.0}


# CEF's browser-side router sends a success whose response is longer than
# this (in UTF-16 units) in shared memory: a header of the context id, the
# request id and true (4, 4 and 1 bytes, padded to 12), then the response's
# units.
ROUTER_SHARED_MEMORY_THRESHOLD = 16384


class TableError(Exception):
    pass


def text(value):
    """A string of the table: the text, or {"repeat": [TEXT, N]} for N
    copies of TEXT."""
    if isinstance(value, dict) and set(value) == {"repeat"}:
        unit, count = value["repeat"]
        return unit * count
    if not isinstance(value, str):
        raise TableError(f"not a string: {value!r}")
    return value


def _double(value):
    if isinstance(value, str):
        if value not in SPECIAL_DOUBLES:
            raise TableError(f"unknown double {value!r}")
        return SPECIAL_DOUBLES[value]
    return float(value)


def check_value(value, where):
    """A call argument: {"int": N}, {"uint": N}, {"double": X}, {"bool": B},
    {"string": S}, {"null": null}, {"undefined": null}, {"object": {key:
    value}}, {"array": [value]}, {"function": NAME} (a page function whose
    calls are recorded). Numbers must be typed as V8 types them."""
    if not isinstance(value, dict) or len(value) != 1:
        raise TableError(f"{where}: a value is one typed member: {value!r}")
    (kind, content), = value.items()
    if kind == "int":
        if not isinstance(content, int) or not INT_MIN <= content <= INT_MAX:
            raise TableError(f"{where}: int {content!r} out of range")
    elif kind == "uint":
        if not isinstance(content, int) or not INT_MAX < content <= UINT_MAX:
            raise TableError(f"{where}: uint {content!r} must lie above the "
                             "int range (V8 holds smaller ones as ints)")
    elif kind == "double":
        number = _double(content)
        if (not math.isnan(number) and not math.isinf(number) and
                number == int(number) and INT_MIN <= number <= UINT_MAX and
                math.copysign(1, number) > 0):
            raise TableError(f"{where}: double {content!r} is an integer "
                             "to V8: write it as an int or a uint")
    elif kind == "bool":
        if not isinstance(content, bool):
            raise TableError(f"{where}: bool {content!r}")
    elif kind == "string" or kind == "function":
        if not isinstance(content, str):
            raise TableError(f"{where}: {kind} {content!r}")
    elif kind in ("null", "undefined"):
        if content is not None:
            raise TableError(f"{where}: {kind} takes null")
    elif kind == "object":
        for key, member in content.items():
            check_value(member, f"{where}.{key}")
    elif kind == "array":
        for i, member in enumerate(content):
            check_value(member, f"{where}[{i}]")
    else:
        raise TableError(f"{where}: unknown kind {kind!r}")


def canonical_entry(entry, where="entry"):
    """An entry as a comparable tuple. Doubles compare by their bits (any
    NaN is one); {"int": "pid"} and {"int": "non-negative"} stay patterns."""
    if not isinstance(entry, dict) or len(entry) != 1:
        raise TableError(f"{where}: an entry is one typed member: {entry!r}")
    (kind, content), = entry.items()
    if kind == "double":
        number = _double(content)
        if math.isnan(number):
            return ("double", "NaN")
        return ("double", struct.pack("<d", number).hex())
    if kind == "int" and isinstance(content, str):
        if content not in ("pid", "non-negative"):
            raise TableError(f"{where}: unknown int pattern {content!r}")
        return ("int", content)
    if kind == "string":
        return (kind, text(content))
    if kind in ("int", "bool"):
        return (kind, content)
    if kind in ("null", "undefined", "object", "array", "function"):
        return (kind, None)
    raise TableError(f"{where}: unknown entry kind {kind!r}")


def canonical_message(message, where):
    return (message.get("frame", MAIN_FRAME), message["name"],
            [canonical_entry(e, f"{where} {message['name']}")
             for e in message["args"]])


def load(path):
    with open(path, encoding="utf-8") as f:
        table = json.load(f)
    names = set()
    for i, case in enumerate(table["cases"]):
        where = f"case {i} ({case.get('name')!r})"
        if not case.get("name") or case["name"] in names:
            raise TableError(f"{where}: every case has a name of its own")
        names.add(case["name"])
        if ("call" in case) == ("focus" in case):
            raise TableError(f"{where}: a case is a call or a focus change")
        if "call" in case:
            for j, value in enumerate(case.get("args", [])):
                check_value(value, f"{where} argument {j}")
        elif case["focus"] not in ("editable", "non-editable", "none"):
            raise TableError(f"{where}: focus {case['focus']!r}")
        for message in case.get("sends", []):
            canonical_message(message, where)
        for answer in case.get("answers", []):
            if set(answer) not in ({"success"}, {"failure"}):
                raise TableError(f"{where}: an answer is a success or a "
                                 "failure")
        if "answers" in case and not query_message(case):
            raise TableError(f"{where}: answers need a cefQueryMsg to answer")
    for message in table.get("at_release", []):
        canonical_message(message, "at_release")
    return table


def query_message(case):
    for message in case.get("sends", []):
        if message["name"] == "cefQueryMsg":
            return message
    return None


def expected(table):
    """The outcome the table asks for (see the module's docstring)."""
    cases = []
    for case in table["cases"]:
        cases.append({
            "sends": [canonical_message(m, case["name"])
                      for m in case.get("sends", [])],
            "throws": case.get("throws"),
            "callbacks": [(c["function"],
                           [canonical_entry(e) for e in c["args"]])
                          for c in case.get("callbacks", [])],
        })
    return cases, [canonical_message(m, "at_release")
                   for m in table.get("at_release", [])]


def router_replies(case):
    """The replies of CEF's browser-side router to the case's query, as it
    sends them: [context id, request id, true, response] for a success,
    [context id, request id, false, code, message] for a failure."""
    query = query_message(case)
    ids = query["args"][:2] if query else []
    replies = []
    for answer in expanded_answers(case):
        if "success" in answer:
            args = ids + [{"bool": True}, {"string": answer["success"]}]
        else:
            failure = answer["failure"]
            args = ids + [{"bool": False}, {"int": failure["code"]},
                          {"string": failure["message"]}]
        replies.append({"name": "cefQueryMsg", "args": args})
    return replies


def expanded_answers(case):
    """The case's answers with their texts written out, as a rule gives
    them."""
    answers = []
    for answer in case.get("answers", []):
        if "success" in answer:
            answers.append({"success": text(answer["success"])})
        else:
            answers.append(answer)
    return answers


def compare(want, got, pid=None):
    """Lines naming each difference between the expected outcome `want` and
    a run's `got`; empty when they agree. `pid` is the renderer's process
    id when the run knows it (else any positive int matches "pid")."""
    def entry_ok(w, g):
        if w == ("int", "pid"):
            return g[0] == "int" and (g[1] == pid if pid else g[1] > 0)
        if w == ("int", "non-negative"):
            return g[0] == "int" and g[1] >= 0
        return w == g

    def messages_ok(w, g):
        return (len(w) == len(g) and
                all(wf == gf and wn == gn and len(we) == len(ge) and
                    all(entry_ok(a, b) for a, b in zip(we, ge))
                    for (wf, wn, we), (gf, gn, ge) in zip(w, g)))

    want_cases, want_release = want
    got_cases, got_release = got
    problems = []
    if len(want_cases) != len(got_cases):
        problems.append(f"{len(got_cases)} cases ran, the table has "
                        f"{len(want_cases)}")
    for i, (w, g) in enumerate(zip(want_cases, got_cases)):
        if not messages_ok(w["sends"], g["sends"]):
            problems.append(f"case {i}: sent {g['sends']}, want {w['sends']}")
        if w["throws"] != g["throws"]:
            problems.append(f"case {i}: threw {g['throws']!r}, want "
                            f"{w['throws']!r}")
        if w["callbacks"] != g["callbacks"]:
            problems.append(f"case {i}: callbacks {g['callbacks']}, want "
                            f"{w['callbacks']}")
    if not messages_ok(want_release, got_release):
        problems.append(f"at release: sent {got_release}, want {want_release}")
    return problems


# -- as page script (pellucid-host) -----------------------------------------

# What the page's functions of the table do when called: a console line
# "callback {...}" with their arguments as entries.
PAGE_PRELUDE = r"""
var __entry = function (v) {
  if (typeof v === 'number') {
    if (Number.isInteger(v) && v >= -2147483648 && v <= 2147483647 &&
        !Object.is(v, -0)) return {int: v};
    if (Number.isNaN(v)) return {double: 'NaN'};
    if (v === Infinity) return {double: 'Infinity'};
    if (v === -Infinity) return {double: '-Infinity'};
    return {double: Object.is(v, -0) ? '-0' : v};
  }
  if (typeof v === 'boolean') return {bool: v};
  if (typeof v === 'string') return {string: v};
  if (v === null) return {null: null};
  if (typeof v === 'undefined') return {undefined: null};
  return typeof v === 'function' ? {function: null} :
         Array.isArray(v) ? {array: null} : {object: null};
};
var __page_function = function (name) {
  return function () {
    var args = [];
    for (var i = 0; i < arguments.length; ++i) args.push(__entry(arguments[i]));
    console.log('callback ' + JSON.stringify({function: name, args: args}));
  };
};
"""


def value_js(value):
    (kind, content), = value.items()
    if kind in ("int", "uint"):
        return str(content)
    if kind == "double":
        if isinstance(content, str):
            return {"-0": "-0"}.get(content, content)
        return repr(float(content))
    if kind == "bool":
        return "true" if content else "false"
    if kind == "string":
        return json.dumps(content)
    if kind == "null":
        return "null"
    if kind == "undefined":
        return "undefined"
    if kind == "function":
        return f"__page_function({json.dumps(content)})"
    if kind == "object":
        return "{" + ", ".join(f"{json.dumps(k)}: {value_js(v)}"
                               for k, v in content.items()) + "}"
    return "[" + ", ".join(value_js(v) for v in content) + "]"


def scenario(table):
    """A pellucid-host scenario that plays the table in the main frame: each
    case after a console line "case N"."""
    rules = []
    steps = [{"do": "create_browser"},
             {"do": "create_frame", "name": MAIN_FRAME},
             {"do": "create_context", "frame": MAIN_FRAME},
             {"do": "run", "frame": MAIN_FRAME, "script": PAGE_PRELUDE}]
    for i, case in enumerate(table["cases"]):
        marker = f"console.log('case {i}');"
        if "call" in case:
            arguments = ", ".join(value_js(v) for v in case.get("args", []))
            steps.append({"do": "run", "frame": MAIN_FRAME,
                          "script": f"{marker} {case['call']}({arguments});"})
            query = query_message(case)
            if query:
                rule = {"request": query["args"][2]["string"]}
                if case.get("answers"):
                    rule["answers"] = expanded_answers(case)
                rules.append(rule)
        else:
            steps.append({"do": "run", "frame": MAIN_FRAME, "script": marker})
            focus = {"do": "focus", "node": case["focus"]}
            if case.get("frame", True):
                focus["frame"] = MAIN_FRAME
            steps.append(focus)
    steps.append({"do": "run", "frame": MAIN_FRAME,
                  "script": "console.log('release');"})
    steps.append({"do": "release_context", "frame": MAIN_FRAME})
    steps.append({"do": "destroy_browser", "browser": 1})
    return {"rules": rules, "steps": steps}


def _empty_case():
    return {"sends": [], "throws": None, "callbacks": []}


def parse_host_output(text):
    """The outcome of pellucid-host --json's output for scenario()."""
    cases, release, current = [], [], None
    problems = []
    for line in text.splitlines():
        record = json.loads(line)
        if "console" in record:
            console = record["console"]
            if console.startswith("case "):
                current = _empty_case()
                cases.append(current)
            elif console == "release":
                current = None
            elif console.startswith("callback ") and current is not None:
                call = json.loads(console[len("callback "):])
                current["callbacks"].append(
                    (call["function"],
                     [canonical_entry(e) for e in call["args"]]))
            else:
                problems.append(f"unexpected console line {console!r}")
        elif "name" in record:
            message = (record["frame"], record["name"],
                       [canonical_entry(e) for e in record["args"]])
            (current["sends"] if current is not None else release).append(
                message)
        elif "error" in record:
            error = record["error"]
            if current is None or not error.startswith("Error: "):
                problems.append(f"unexpected error {error!r}")
            else:
                current["throws"] = error[len("Error: "):]
        elif "exit" not in record:
            problems.append(f"unexpected line {line!r}")
    return (cases, release), problems


# -- as the stand-in DLL's renderer script ----------------------------------

def units(text):
    """`text` as UTF-16 code units in hexadecimal, lone surrogates too."""
    data = text.encode("utf-16-le", "surrogatepass")
    return "".join(f"{u:04x}" for u in struct.unpack(f"<{len(data) // 2}H",
                                                     data))


def _double_bits(number):
    return struct.pack(">d", number).hex()


def value_words(value):
    (kind, content), = value.items()
    if kind in ("int", "uint"):
        return [f"int:{content}"]
    if kind == "double":
        return [f"double:{_double_bits(_double(content))}"]
    if kind == "bool":
        return ["true" if content else "false"]
    if kind == "string":
        return [f"string:{units(content)}"]
    if kind in ("null", "undefined"):
        return [kind]
    if kind == "function":
        return [f"function:{units(content)}"]
    if kind == "object":
        words = [f"object:{len(content)}"]
        for key, member in content.items():
            words += [f"key:{units(key)}"] + value_words(member)
        return words
    words = [f"array:{len(content)}"]
    for member in content:
        words += value_words(member)
    return words


def entry_words(entry):
    (kind, content), = entry.items()
    if kind == "int":
        return f"int:{content}"
    if kind == "bool":
        return f"bool:{1 if content else 0}"
    if kind == "double":
        return f"double:{_double_bits(_double(content))}"
    if kind == "string":
        return f"string:{units(content)}"
    return "null"


def renderer_script(table):
    """The table as the stand-in DLL's renderer script."""
    lines = []
    for i, case in enumerate(table["cases"]):
        lines.append(f"case {i}")
        if "call" in case:
            args = case.get("args", [])
            words = ["call", units(case["call"]), str(len(args))]
            for value in args:
                words += value_words(value)
            lines.append(" ".join(words))
            for reply in router_replies(case):
                args = reply["args"]
                if (len(args) == 4 and args[2] == {"bool": True} and
                        len(args[3]["string"].encode("utf-16-le",
                                                     "surrogatepass")) // 2 >
                        ROUTER_SHARED_MEMORY_THRESHOLD):
                    header = struct.pack("<ii?3x", args[0]["int"],
                                         args[1]["int"], True)
                    body = args[3]["string"].encode("utf-16-le",
                                                    "surrogatepass")
                    lines.append(f"reply-shared {units(reply['name'])} "
                                 f"{(header + body).hex()}")
                    continue
                lines.append(" ".join(
                    ["reply", units(reply["name"]), str(len(args))] +
                    [entry_words(e) for e in args]))
        else:
            lines.append(f"focus {case['focus']} "
                         f"{'frame' if case.get('frame', True) else 'no-frame'}")
    return "\n".join(lines) + "\n"


def parse_renderer_report(lines):
    """The outcome in the stand-in DLL's report lines, (key, rest) pairs:
    what the cases did, then what the release of the context sent."""
    cases, release, current = [], [], None
    released = False
    for key, rest in lines:
        if key == "case":
            current = _empty_case()
            cases.append(current)
        elif key == "context_released":
            released, current = True, None
        elif key == "message":
            record = json.loads(rest)
            message = (record["frame"], record["name"],
                       [canonical_entry(e) for e in record["args"]])
            if released:
                release.append(message)
            elif current is not None:
                current["sends"].append(message)
        elif key == "threw" and current is not None:
            current["throws"] = json.loads(rest)
        elif key == "callback" and current is not None:
            call = json.loads(rest)
            current["callbacks"].append(
                (call["function"], [canonical_entry(e) for e in call["args"]]))
    return cases, release
