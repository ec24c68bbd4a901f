#!/usr/bin/env python3
"""Checks that a saved scene collection keeps everything of the collection it was loaded from.

Usage: compare-collections.py ORIGINAL SAVED

Every source and group of ORIGINAL must be in SAVED under the same name with every key and value it had (new keys
may be added); the listed top-level keys must be equal. Exit code 0 when nothing was lost, 1 otherwise."""

import json
import sys

TOP_LEVEL = ["name", "current_scene", "current_program_scene", "scene_order", "transition_duration",
             "preview_locked", "modules"]


def contained(original, saved, where, problems):
    """Reports in `problems` every part of `original` that `saved` lacks or changed."""
    if isinstance(original, dict):
        if not isinstance(saved, dict):
            problems.append(f"{where}: object became {type(saved).__name__}")
            return
        for key, value in original.items():
            if key not in saved:
                problems.append(f"{where}.{key}: missing")
            else:
                contained(value, saved[key], f"{where}.{key}", problems)
    elif isinstance(original, list):
        if not isinstance(saved, list) or len(saved) != len(original):
            problems.append(f"{where}: list changed ({original!r} -> {saved!r})")
            return
        for index, (a, b) in enumerate(zip(original, saved)):
            contained(a, b, f"{where}[{index}]", problems)
    elif isinstance(original, bool) or isinstance(saved, bool):
        if original != saved:
            problems.append(f"{where}: {original!r} -> {saved!r}")
    elif isinstance(original, (int, float)):
        if not isinstance(saved, (int, float)) or abs(original - saved) > 1e-3:
            problems.append(f"{where}: {original!r} -> {saved!r}")
    elif original != saved:
        problems.append(f"{where}: {original!r} -> {saved!r}")


def by_name(collection):
    return {entry["name"]: entry for entry in collection.get("sources", []) + collection.get("groups", [])}


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        original = json.load(f)
    with open(sys.argv[2], encoding="utf-8") as f:
        saved = json.load(f)

    problems = []
    saved_sources = by_name(saved)
    for name, source in by_name(original).items():
        if name not in saved_sources:
            problems.append(f"source {name!r}: missing")
            continue
        contained(source, saved_sources[name], f"source {name!r}", problems)

    for key in TOP_LEVEL:
        if key in original:
            contained(original[key], saved.get(key), key, problems)

    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
