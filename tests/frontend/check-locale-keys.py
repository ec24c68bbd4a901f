#!/usr/bin/env python3
"""Every literal key the studio passes to its text lookup has a text in each locale file, and every "%N" of a text
is filled by the caller (and the other way round).

Usage: check-locale-keys.py <source root> [--list-missing]
The lookups are QTStr, TranslateQStr and Str (the key as it stands), QCoreApplication::translate and tr (the
application's translator, which looks the text up with its blanks removed), and every function of the front end that
takes one `const char *` and hands it straight to one of them (found in the sources, so a new wrapper is covered
without listing it here)."""

import os
import re
import sys

LOCALES = ("en-US", "ko-KR")
CODE_DIRS = ("frontend",)
# Lookup name -> whether the key loses its blanks on the way (the translator's rule).
BASE_LOOKUPS = {"QTStr": False, "TranslateQStr": False, "Str": False, "tr": True}
SOURCE_SUFFIXES = (".cpp", ".hpp", ".h", ".c")

STRING = r'"(?:[^"\\\n]|\\.)*"'
# One or more adjacent string literals, as the compiler joins them.
LITERALS = r'(?:%s\s*)+' % STRING


def unescape(literals):
    text = ""
    for body in re.findall(STRING, literals):
        body = body[1:-1]
        out = []
        i = 0
        while i < len(body):
            ch = body[i]
            if ch == "\\" and i + 1 < len(body):
                nxt = body[i + 1]
                out.append({"n": "\n", "t": "\t", '"': '"', "\\": "\\", "'": "'"}.get(nxt, "\\" + nxt))
                i += 2
                continue
            out.append(ch)
            i += 1
        text += "".join(out)
    return text


def strip_comments(code):
    """Blanks out comments, keeping strings, line breaks and offsets."""
    out = []
    i = 0
    n = len(code)
    while i < n:
        if code.startswith("//", i):
            j = code.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif code.startswith("/*", i):
            j = code.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", code[i:j]))
            i = j
        elif code[i] == '"':
            m = re.compile(STRING).match(code, i)
            j = m.end() if m else i + 1
            out.append(code[i:j])
            i = j
        elif code[i] == "'":
            m = re.compile(r"'(?:[^'\\\n]|\\.)*'").match(code, i)
            j = m.end() if m else i + 1
            out.append(code[i:j])
            i = j
        else:
            out.append(code[i])
            i += 1
    return "".join(out)


def read_sources(root):
    sources = {}
    for top in CODE_DIRS:
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in files:
                if name.endswith(SOURCE_SUFFIXES):
                    path = os.path.join(folder, name)
                    with open(path, encoding="utf-8", errors="replace") as f:
                        sources[os.path.relpath(path, root)] = strip_comments(f.read())
    return sources


def find_lookups(sources):
    """The base lookups and every one-argument wrapper that hands its argument to one of them, with their rule."""
    lookups = dict(BASE_LOOKUPS)
    definition = re.compile(r"\b(\w+)\s*\(\s*const char\s*\*\s*(\w+)\s*\)\s*(?:const\s*)?\{([^{}]*)\}")
    changed = True
    while changed:
        changed = False
        for code in sources.values():
            for name, param, body in definition.findall(code):
                if name in lookups:
                    continue
                calls = re.findall(r"\b(\w+)\s*\(\s*%s\s*\)" % re.escape(param), body)
                known = [c for c in calls if c in lookups]
                if known:
                    lookups[name] = lookups[known[0]]
                    changed = True
                elif re.search(r"\btranslate\s*\(\s*%s\s*,\s*%s\s*\)" % (STRING, re.escape(param)), body):
                    lookups[name] = True
                    changed = True
    return lookups


def matching_paren(code, open_index):
    depth = 0
    i = open_index
    while i < len(code):
        ch = code[i]
        if ch == '"':
            m = re.compile(STRING).match(code, i)
            i = m.end() if m else i + 1
            continue
        if ch == "(":
            depth += 1
        elif ch == ")":
            depth -= 1
            if depth == 0:
                return i
        i += 1
    return -1


def arg_count_after(code, end):
    """How many values the chain of .arg( calls right after a lookup fills (None when nothing follows)."""
    count = 0
    i = end
    while True:
        m = re.compile(r"\s*\.\s*arg\s*\(").match(code, i)
        if not m:
            break
        close = matching_paren(code, m.end() - 1)
        if close < 0:
            break
        inner = code[m.end():close]
        # .arg(a, b, ...) with QString arguments fills one marker per argument; .arg(n, width, base, fill) one.
        parts = split_top_level(inner)
        if len(parts) > 1 and all(looks_textual(p) for p in parts):
            count += len(parts)
        else:
            count += 1
        i = close + 1
    return count


def split_top_level(text):
    parts, depth, start, i = [], 0, 0, 0
    while i < len(text):
        ch = text[i]
        if ch == '"':
            m = re.compile(STRING).match(text, i)
            i = m.end() if m else i + 1
            continue
        if ch in "([{":
            depth += 1
        elif ch in ")]}":
            depth -= 1
        elif ch == "," and depth == 0:
            parts.append(text[start:i])
            start = i + 1
        i += 1
    parts.append(text[start:])
    return [p.strip() for p in parts]


def looks_textual(expr):
    """Whether an .arg argument is a text rather than a number, width, base or fill character."""
    if re.fullmatch(r"-?\d+", expr) or re.fullmatch(r"'.'", expr) or "QLatin1Char" in expr or "QChar" in expr:
        return False
    return True


def find_calls(sources, lookups):
    """(file, line, key, filled, shown) for each call of a lookup with a literal key: filled is the count of .arg
    values right after it, shown whether its text goes straight to a widget or a box."""
    calls = []
    pattern = re.compile(r"(?<![\w:.>])(?:\w+::)?(%s)\s*\(\s*(%s)\)" % ("|".join(sorted(lookups)), LITERALS))
    translate = re.compile(r"\bQCoreApplication::(translate)\s*\(\s*%s\s*,\s*(%s)\)" % (STRING, LITERALS))
    for path, code in sorted(sources.items()):
        for m in list(pattern.finditer(code)) + list(translate.finditer(code)):
            # A definition or declaration of the wrapper itself is no call.
            before = code[max(0, m.start() - 40):m.start()]
            if re.search(r"(QString|char\s*\*|std::string)\s*$", before):
                continue
            key = unescape(m.group(2))
            if lookups.get(m.group(1), True):
                key = key.replace(" ", "")
            line = code.count("\n", 0, m.start()) + 1
            # A text handed straight to a widget or a box's field is shown as it is; one kept in a variable may be
            # filled later and is not judged.
            shown = bool(re.search(r"(\bset\w*\(|\w(\.|->)\w+\s*=)\s*$", before)) and m.group(1) != "Str"
            calls.append((path, line, key, arg_count_after(code, m.end()), shown))
    return calls


def read_locale(path):
    texts = {}
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.rstrip("\r\n")
            stripped = line.strip()
            if not stripped or stripped[0] in "#;" or "=" not in stripped:
                continue
            key, value = stripped.split("=", 1)
            value = value.strip()
            if len(value) < 2 or value[0] != '"' or value[-1] != '"':
                continue
            texts[key.strip()] = value[1:-1].replace("\\n", "\n").replace('\\"', '"')
    return texts


def markers(text):
    return {int(n) for n in re.findall(r"%(\d+)", text)}


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    list_missing = "--list-missing" in sys.argv
    sources = read_sources(root)
    lookups = find_lookups(sources)
    calls = find_calls(sources, lookups)
    locales = {name: read_locale(os.path.join(root, "frontend", "data", "locale", name + ".ini")) for name in LOCALES}

    problems = []
    missing = {name: {} for name in LOCALES}
    for path, line, key, filled, shown in calls:
        where = "%s:%d" % (path, line)
        if "\n" in key or "=" in key or key != key.strip():
            problems.append('%s: the key %r can never be found in a locale file (a line break, "=" or an outer '
                            "blank)" % (where, key))
            continue
        for name, texts in locales.items():
            if key not in texts:
                missing[name].setdefault(key, where)
                continue
            wanted = markers(texts[key])
            if filled and (not wanted or max(wanted) < filled):
                problems.append("%s: the caller fills %d value(s) into %r, whose %s text has markers %s" %
                                (where, filled, key, name, sorted(wanted) or "none"))
            elif wanted and (filled or shown) and filled < max(wanted):
                problems.append("%s: the %s text of %r has %%%d, which the caller leaves unfilled" %
                                (where, name, key, max(wanted)))

    for name in LOCALES:
        for key, where in sorted(missing[name].items(), key=lambda kv: kv[1]):
            problems.append("%s: %r has no text in %s.ini" % (where, key, name))

    if list_missing:
        for name in LOCALES:
            for key in sorted(missing[name]):
                print("%s\t%s" % (name, key))
        return 0
    for p in problems:
        print(p)
    print("%d lookups, %d literal keys checked in %s; %d problem(s)" %
          (len(lookups), len({c[2] for c in calls}), ", ".join(n + ".ini" for n in LOCALES), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
