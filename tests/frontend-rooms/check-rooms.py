#!/usr/bin/env python3
"""Fails when a leaf room of the front end, or one of the service's lowest folders, includes a file above it.

The leaf rooms, lowest first, are listed in LEAF_ROOMS (docs/HACKING.md draws them). A file in one of them may
include its own room, the leaf rooms below it, the engine, the platform layer, the front-end API and system headers;
anything else under frontend/ is upward. The service's shared records and state (SERVICE_BASE_ROOMS, folders of
tavix/) stand below its features in the same way: above every leaf room, below every other folder. Includes are resolved as the compiler finds them: a quoted name first beside
the including file, then along the studio's include path; a generated form header "ui_X.h" belongs to the room of
X.ui, and the custom widget headers a form names are included by its generated header.

Outside window/ and the composition root launch/, no file includes the main window's class header (WINDOW_HEADER):
dialogs, settings pages, output handlers and the service's features reach the window through studio/StudioContext.hpp.
And no folders of the front end include one another in a circle (the folders of tavix/ count one by one).

With --circles it reports instead the include circles between the folders of the front end (the folders of tavix/
count one by one, its own files as "tavix"): each circle's folders and the includes that lead from one to another.

Run from anywhere: check-rooms.py [--root REPO] [--verbose] [--circles]
"""

import argparse
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

LEAF_ROOMS = ["util", "theme", "net", "undo", "components", "app"]

# The service's shared records and state, lowest first: below every folder of tavix/, each may include the leaf
# rooms, the folders before it here and itself.
SERVICE_BASE_ROOMS = ["tavix/records", "tavix/state"]

# The main window's class header, and the folders that may include it: the window's own and the composition root.
WINDOW_HEADER = "window/ZOZBasic.hpp"
WINDOW_HEADER_ROOMS = ["window", "launch"]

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


def sources_with_includes(top):
    """Each source file and form under `top`, with the includes it makes (sources) or the headers it names (forms)."""
    for folder, _, names in os.walk(top):
        for name in sorted(names):
            path = os.path.join(folder, name)
            if name.endswith(SOURCE_SUFFIXES):
                yield folder, path, includes_of(path)
            elif name.endswith(".ui"):
                yield folder, path, form_headers_of(path)


def upward_includes(root, forms, room_folder, room, allowed, room_of_target):
    """The includes of the files under `room_folder` whose target's room (by `room_of_target`) is not allowed."""
    problems = []
    for folder, path, found in sources_with_includes(room_folder):
        for number, quoted, included in found:
            target = resolve(root, forms, folder, quoted, included)
            target_room = room_of_target(target) if target else None
            if target_room is None or target_room in allowed:
                continue
            where = os.path.relpath(path, root) + (":%d" % number if number else "")
            problems.append("%s: includes %s (%s), which %s may not reach"
                            % (where, included, os.path.relpath(target, root), room))
    return problems


def check(root):
    """The upward includes of the leaf rooms and of the service's lowest folders under `root`, as readable lines."""
    frontend = os.path.join(root, "frontend")
    if not os.path.isdir(frontend):
        raise SystemExit("no frontend/ folder under %s" % root)
    forms = find_forms(frontend)
    problems = []
    for rank, room in enumerate(LEAF_ROOMS):
        allowed = set(LEAF_ROOMS[: rank + 1])
        problems += upward_includes(root, forms, os.path.join(frontend, room), room, allowed,
                                    lambda target: room_of(frontend, target))
    for rank, room in enumerate(SERVICE_BASE_ROOMS):
        allowed = set(LEAF_ROOMS) | set(SERVICE_BASE_ROOMS[: rank + 1])
        problems += upward_includes(root, forms, os.path.join(frontend, *room.split("/")), room, allowed,
                                    lambda target: folder_of(frontend, target))
    problems += window_header_includes(root, forms, frontend)
    problems += circle_problems(root)
    return problems


def circle_problems(root):
    """One line per include circle between the folders of frontend/, naming an include of each step."""
    edges = folder_includes(root)
    problems = []
    for members in circles(edges):
        inside = set(members)
        steps = ["%s -> %s (%s: %s)" % (source, destination, places[0][0], places[0][1])
                 for (source, destination), places in sorted(edges.items())
                 if source in inside and destination in inside]
        problems.append("include circle between the folders %s: %s" % (" ".join(members), ", ".join(steps)))
    return problems


def window_header_includes(root, forms, frontend):
    """The includes of the main window's class header from files outside the folders allowed to include it (the
    leaf rooms and the service's lowest folders are left to the upward rule, which reports them already)."""
    header = os.path.normpath(os.path.join(frontend, *WINDOW_HEADER.split("/")))
    skipped = set(WINDOW_HEADER_ROOMS) | set(LEAF_ROOMS)
    problems = []
    for folder, path, found in sources_with_includes(frontend):
        if room_of(frontend, path) in skipped or folder_of(frontend, path) in SERVICE_BASE_ROOMS:
            continue
        for number, quoted, included in found:
            if resolve(root, forms, folder, quoted, included) != header:
                continue
            where = os.path.relpath(path, root) + (":%d" % number if number else "")
            problems.append("%s: includes %s (%s), which only %s may include: reach the studio through "
                            "studio/StudioContext.hpp" % (where, included, os.path.relpath(header, root),
                                                          " and ".join(WINDOW_HEADER_ROOMS)))
    return problems


def folder_of(frontend, path):
    """The folder a file counts in for the circle report: its room, or for the service's files their folder under
    tavix/ (the frame's own files count as "tavix")."""
    room = room_of(frontend, path)
    if room != "tavix":
        return room
    parts = os.path.relpath(path, frontend).split(os.sep)
    return "tavix/" + parts[1] if len(parts) > 2 else "tavix"


def folder_includes(root):
    """{(from folder, to folder): [where, included name]} of every include between two folders of frontend/."""
    frontend = os.path.join(root, "frontend")
    if not os.path.isdir(frontend):
        raise SystemExit("no frontend/ folder under %s" % root)
    forms = find_forms(frontend)
    edges = {}
    for folder, path, found in sources_with_includes(frontend):
        source = folder_of(frontend, path)
        for number, quoted, included in found:
            target = resolve(root, forms, folder, quoted, included)
            if not target or room_of(frontend, target) is None:
                continue
            destination = folder_of(frontend, target)
            if destination != source:
                where = os.path.relpath(path, root) + (":%d" % number if number else "")
                edges.setdefault((source, destination), []).append((where, included))
    return edges


def circles(edges):
    """The strongly connected sets of folders with more than one folder, each sorted, largest first."""
    graph = {}
    for source, destination in edges:
        graph.setdefault(source, set()).add(destination)
        graph.setdefault(destination, set())
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(node):
        # Iterative Tarjan: a deep include chain must not hit the recursion limit.
        work = [(node, iter(sorted(graph[node])))]
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        while work:
            current, successors = work[-1]
            advanced = False
            for successor in successors:
                if successor not in index:
                    index[successor] = low[successor] = len(index)
                    stack.append(successor)
                    on_stack.add(successor)
                    work.append((successor, iter(sorted(graph[successor]))))
                    advanced = True
                    break
                if successor in on_stack:
                    low[current] = min(low[current], index[successor])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[current])
            if low[current] == index[current]:
                members = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    members.append(member)
                    if member == current:
                        break
                if len(members) > 1:
                    found.append(sorted(members))

    for node in sorted(graph):
        if node not in index:
            visit(node)
    return sorted(found, key=lambda members: (-len(members), members))


def report_circles(root, verbose):
    """Prints each include circle between folders with the includes inside it; 1 when there is one."""
    edges = folder_includes(root)
    found = circles(edges)
    for number, members in enumerate(found, 1):
        print("circle %d: %d folders: %s" % (number, len(members), " ".join(members)))
        inside = set(members)
        for (source, destination), places in sorted(edges.items()):
            if source in inside and destination in inside:
                shown = places if verbose else places[:3]
                more = "" if len(shown) == len(places) else " (and %d more)" % (len(places) - len(shown))
                print("  %s -> %s: %s%s" % (source, destination,
                                            ", ".join("%s (%s)" % place for place in shown), more))
    if not found:
        print("no include circle between the folders of frontend/")
        return 0
    return 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    parser.add_argument("--verbose", action="store_true",
                        help="name the order of the leaf rooms; with --circles, every include of a circle")
    parser.add_argument("--circles", action="store_true",
                        help="report the include circles between folders instead of checking the leaf rooms")
    args = parser.parse_args()
    if args.circles:
        return report_circles(os.path.abspath(args.root), args.verbose)
    problems = check(os.path.abspath(args.root))
    if args.verbose:
        print("leaf rooms, lowest first: " + " < ".join(LEAF_ROOMS))
        print("service base, lowest first: " + " < ".join(SERVICE_BASE_ROOMS))
    for problem in problems:
        print(problem)
    if problems:
        print("%d problem(s) with the rooms' order: pass what is needed in (see docs/HACKING.md, Rooms)" % len(problems))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
