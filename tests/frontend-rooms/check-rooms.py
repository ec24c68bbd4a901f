#!/usr/bin/env python3
"""Fails when a leaf room of the front end includes a file of a room above it.

The leaf rooms, lowest first, are listed in LEAF_ROOMS (docs/HACKING.md draws them). A file in one of them may
include its own room, the leaf rooms below it, the engine, the platform layer, the front-end API and system headers;
anything else under frontend/ is upward. Includes are resolved as the compiler finds them: a quoted name first beside
the including file, then along the studio's include path; a generated form header "ui_X.h" belongs to the room of
X.ui, and the custom widget headers a form names are included by its generated header.

Run from anywhere: check-rooms.py [--root REPO] [--verbose]
"""

import argparse
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

LEAF_ROOMS = ["util", "theme", "net", "undo", "components", "app"]

# The studio target's include path after the including file's own folder, in the compiler's order.
INCLUDE_PATH = ["frontend", "platform", "vevado", "zoz-frontend-api"]

SOURCE_SUFFIXES = (".c", ".cpp", ".h", ".hpp")
INCLUDE_LINE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def room_of(frontend, path):
    """The room of a file under frontend/ (its first folder), or None for a file outside it."""
    rel = os.path.relpath(path, frontend)
    if rel.startswith(".."):
        return None
    parts = rel.split(os.sep)
    return parts[0] if len(parts) > 1 else "frontend"


def find_forms(frontend):
    """Maps each generated form header name ("ui_X.h") to the .ui file it comes from."""
    forms = {}
    for folder, _, names in os.walk(frontend):
        for name in names:
            if name.endswith(".ui"):
                forms["ui_" + name[:-3] + ".h"] = os.path.join(folder, name)
    return forms


def resolve(root, forms, including_folder, quoted, name):
    """The file an include names, or None when it is not in the tree (system and library headers)."""
    candidates = [os.path.join(including_folder, name)] if quoted else []
    candidates += [os.path.join(root, folder, name) for folder in INCLUDE_PATH]
    for candidate in candidates:
        if os.path.isfile(candidate):
            return os.path.normpath(candidate)
    return forms.get(os.path.basename(name)) if os.path.basename(name) == name else None


def includes_of(path):
    """(line number, quoted, name) of each include of a source file or header."""
    with open(path, encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, 1):
            match = INCLUDE_LINE.match(line)
            if match:
                yield number, match.group(1) == '"', match.group(2)


def form_headers_of(path):
    """(0, False, header) of each custom widget header a form names."""
    try:
        tree = ElementTree.parse(path)
    except ElementTree.ParseError as error:
        raise SystemExit("%s: not a readable form: %s" % (path, error))
    for header in tree.iter("header"):
        if header.text and header.text.strip():
            yield 0, False, header.text.strip()


def check(root):
    """The upward includes of the leaf rooms under `root`, as readable lines."""
    frontend = os.path.join(root, "frontend")
    if not os.path.isdir(frontend):
        raise SystemExit("no frontend/ folder under %s" % root)
    forms = find_forms(frontend)
    problems = []
    for rank, room in enumerate(LEAF_ROOMS):
        allowed = set(LEAF_ROOMS[: rank + 1])
        for folder, _, names in os.walk(os.path.join(frontend, room)):
            for name in sorted(names):
                path = os.path.join(folder, name)
                if name.endswith(SOURCE_SUFFIXES):
                    found = includes_of(path)
                elif name.endswith(".ui"):
                    found = form_headers_of(path)
                else:
                    continue
                for number, quoted, included in found:
                    target = resolve(root, forms, folder, quoted, included)
                    target_room = room_of(frontend, target) if target else None
                    if target_room is None or target_room in allowed:
                        continue
                    where = os.path.relpath(path, root) + (":%d" % number if number else "")
                    problems.append("%s: includes %s (%s), which %s may not reach"
                                    % (where, included, os.path.relpath(target, root), room))
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    parser.add_argument("--verbose", action="store_true", help="name the order of the leaf rooms")
    args = parser.parse_args()
    problems = check(os.path.abspath(args.root))
    if args.verbose:
        print("leaf rooms, lowest first: " + " < ".join(LEAF_ROOMS))
    for problem in problems:
        print(problem)
    if problems:
        print("%d upward include(s): pass what is needed in (see docs/HACKING.md, Rooms)" % len(problems))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
