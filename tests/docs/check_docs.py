#!/usr/bin/env python3
"""Holds the documents to what the tools do.

    check_docs.py SOURCE_DIR BUILD_DIR DOC.md...

Every fenced block of a document says what it is by its info string, and is
checked for it:

  console   a session: each line that starts with "$ " is a command, run by
            bash in a scratch copy of the tree (examples/, docs/ and
            pagekit/examples/, with build/linux/ standing for BUILD_DIR),
            stdout and stderr together as a terminal shows them; the lines
            up to the next command are its output, exactly. The command
            must succeed (show a failing one as "CMD; echo status $?").
            A file that a session writes into docs/ must be the one the
            tree holds, so a chart or picture in the docs is what the
            command writes today.
  sh        commands that are shown, not run here (they build, install or
            run the suites): each program must exist, each ./run-tests
            stage and each CMake preset must be one of the tree's.
  bat       Windows commands: only their CMake presets are checked.
  json      must parse; with "file=PATH", it must be that file, as code.
  text      a synopsis or an illustration; not checked.
  html, js, ts, cpp
            code; with "file=PATH" (after the language) it must be exactly
            the file PATH of the tree, so a document shows what runs.

A block without an info string is an error, and so is every link to a file
or heading that does not exist. Exits 1 with every difference found.
"""

import difflib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

# What a session's scratch copy holds, relative to the source tree.
COPIED = ["examples", "docs", "pagekit/examples"]
# A command of a session may take this long.
COMMAND_TIMEOUT_SECONDS = 120
CODE_LANGUAGES = {"html", "js", "ts", "cpp"}

FENCE = re.compile(r"^```(.*)$")
HEADING = re.compile(r"^(#+) +(.*?) *$")
LINK = re.compile(r"\]\(([^)\s]+)\)")


class Block:
    def __init__(self, doc, line, info, lines):
        self.doc, self.line, self.lines = doc, line, lines
        words = info.split()
        self.language = words[0] if words else ""
        self.attributes = dict(w.split("=", 1) for w in words[1:] if "=" in w)

    def where(self):
        return f"{self.doc}:{self.line}"


def read_blocks(path, doc):
    """The fenced blocks of a document, and its text outside them."""
    blocks, prose, current = [], [], None
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            fence = FENCE.match(line)
            if current is None:
                if fence:
                    current = Block(doc, number, fence.group(1).strip(), [])
                else:
                    prose.append(line)
            elif line == "```":
                blocks.append(current)
                current = None
            else:
                current.lines.append(line)
    if current is not None:
        raise SystemExit(f"{doc}:{current.line}: a block that never ends")
    return blocks, prose


def anchor_of(heading):
    """GitHub's anchor for a heading's text."""
    text = re.sub(r"[`*]|\[|\]\([^)]*\)", "", heading).strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors_of(path):
    blocks, prose = read_blocks(path, path)
    return {anchor_of(m.group(2)) for m in map(HEADING.match, prose) if m}


def check_links(source, doc, prose, errors):
    base = os.path.dirname(os.path.join(source, doc))
    for line in prose:
        for target in LINK.findall(line):
            if re.match(r"[a-z]+:", target):
                continue
            path, _, fragment = target.partition("#")
            full = os.path.normpath(os.path.join(base, path)) if path else \
                os.path.join(source, doc)
            if not os.path.exists(full):
                errors.append(f"{doc}: a link to {target}: no such file")
            elif fragment and full.endswith(".md") and \
                    fragment not in anchors_of(full):
                errors.append(f"{doc}: a link to {target}: no such heading")


def run_stages(source):
    text = open(os.path.join(source, "run-tests"), encoding="utf-8").read()
    return set(re.search(r"^STAGES=\(([^)]*)\)", text, re.M).group(1).split())


def presets(source):
    with open(os.path.join(source, "CMakePresets.json"), encoding="utf-8") as f:
        data = json.load(f)
    return {p["name"] for kind in ("configurePresets", "buildPresets",
                                   "testPresets") for p in data.get(kind, [])}


def check_preset_use(block, words, known, errors):
    for i, word in enumerate(words):
        name = None
        if word == "--preset" and i + 1 < len(words):
            name = words[i + 1]
        elif word.startswith("--preset="):
            name = word.split("=", 1)[1]
        if name is not None and name not in known:
            errors.append(f"{block.where()}: no CMake preset '{name}'")


def check_commands(block, source, build, errors):
    stages, known_presets = run_stages(source), presets(source)
    for line in block.lines:
        command = line.split("#", 1)[0].strip()
        if not command:
            continue
        for part in re.split(r"&&|\|\||;|\|", command):
            words = part.split()
            if not words:
                continue
            check_preset_use(block, words, known_presets, errors)
            if block.language == "bat":
                continue
            program = words[0]
            if "/" in program:
                path = program
                if path.startswith("build/linux/"):
                    path = os.path.join(build, path[len("build/linux/"):])
                else:
                    path = os.path.join(source, path)
                if not os.path.exists(path):
                    errors.append(f"{block.where()}: no program {program}")
            elif shutil.which(program) is None and program not in ("npx",):
                errors.append(f"{block.where()}: no program {program} here")
            if program == "./run-tests":
                for stage in words[1:]:
                    if not stage.startswith("-") and stage not in stages:
                        errors.append(f"{block.where()}: no stage '{stage}'")


def scratch_tree(source, build):
    root = tempfile.mkdtemp(prefix="docs-test.")
    for part in COPIED:
        shutil.copytree(os.path.join(source, part), os.path.join(root, part),
                        symlinks=True)
    os.makedirs(os.path.join(root, "build"))
    os.symlink(os.path.abspath(build), os.path.join(root, "build", "linux"))
    return root


def run_session(block, root, errors):
    commands, outputs = [], []
    for line in block.lines:
        if line.startswith("$ "):
            commands.append(line[2:])
            outputs.append([])
        elif not commands:
            errors.append(f"{block.where()}: a console block that does not "
                          "start with a command")
            return
        else:
            outputs[-1].append(line)
    for command, expected in zip(commands, outputs):
        try:
            done = subprocess.run(
                ["bash", "-c", command], cwd=root, stdin=subprocess.DEVNULL,
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                timeout=COMMAND_TIMEOUT_SECONDS,
                env=dict(os.environ, COLUMNS="80", LC_ALL="C.UTF-8"))
        except subprocess.TimeoutExpired:
            errors.append(f"{block.where()}: `{command}` took more than "
                          f"{COMMAND_TIMEOUT_SECONDS} s")
            continue
        actual = done.stdout.decode("utf-8", "backslashreplace").split("\n")
        if actual and actual[-1] == "":
            actual.pop()
        if done.returncode != 0:
            errors.append(f"{block.where()}: `{command}` ended with status "
                          f"{done.returncode}")
        if actual != expected:
            diff = "\n".join(difflib.unified_diff(
                expected, actual, "the document", "the command", lineterm=""))
            errors.append(f"{block.where()}: `{command}` prints another "
                          f"output:\n{diff}")


def check_written_files(source, root, errors):
    """Files that sessions left in the scratch docs/ must be the tree's."""
    docs = os.path.join(root, "docs")
    for name in sorted(os.listdir(docs)):
        written = os.path.join(docs, name)
        kept = os.path.join(source, "docs", name)
        if not os.path.exists(kept):
            errors.append(f"docs/{name}: written by a session, not in the tree")
            continue
        with open(written, "rb") as a, open(kept, "rb") as b:
            if a.read() != b.read():
                errors.append(f"docs/{name}: the tree's copy is not what the "
                              "documented command writes; run it again")


def check_code(block, source, errors):
    path = block.attributes.get("file")
    if path is None:
        return
    full = os.path.join(source, path)
    if not os.path.isfile(full):
        errors.append(f"{block.where()}: no file {path}")
        return
    with open(full, encoding="utf-8") as f:
        kept = f.read().rstrip("\n").split("\n")
    if block.lines != kept:
        diff = "\n".join(difflib.unified_diff(
            block.lines, kept, "the document", path, lineterm=""))
        errors.append(f"{block.where()}: not what {path} holds:\n{diff}")


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    source, build, docs = sys.argv[1], sys.argv[2], sys.argv[3:]
    errors, root = [], scratch_tree(source, build)
    try:
        for doc in docs:
            blocks, prose = read_blocks(os.path.join(source, doc), doc)
            check_links(source, doc, prose, errors)
            for block in blocks:
                if block.language == "console":
                    run_session(block, root, errors)
                elif block.language in ("sh", "bat"):
                    check_commands(block, source, build, errors)
                elif block.language == "json":
                    try:
                        json.loads("\n".join(block.lines))
                    except ValueError as e:
                        errors.append(f"{block.where()}: not JSON: {e}")
                    check_code(block, source, errors)
                elif block.language in CODE_LANGUAGES:
                    check_code(block, source, errors)
                elif block.language != "text":
                    errors.append(f"{block.where()}: a block must say what it "
                                  "is (console, sh, bat, json, text, html, "
                                  "js, ts or cpp), not "
                                  f"'{block.language}'")
        check_written_files(source, root, errors)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    for error in errors:
        print(error)
    print(f"{len(docs)} documents checked, {len(errors)} differences")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
