#!/usr/bin/env python3
"""Every literal key the studio passes to a text lookup has a text in each locale file, the "%N" markers of
those texts match what the caller fills in, and the locale files of one folder hold the same keys.

Usage: check-locale-keys.py [source root]   (default: the tree this script is in)
       check-locale-keys.py --expect <findings file> <source root>   (the checker's own test)

The text lookups, and the table each one reads:
  - the application's lookup: Str, QTStr and TranslateQStr, key as written -> frontend/data/locale/<lang>.ini;
  - the application's translator: tr, QCoreApplication::translate and the texts of the .ui forms (a folder's
    .ui.part fragments are one form), key with its blanks removed (the translator's rule) -> the same files;
  - a module's lookup: zoz_module_text and ModuleText (zoz_module_get_string), key as written ->
    plugins/<module>/data/locale/<lang>.ini;
  - every function or lambda with a `const char *` parameter that it hands straight to one of the above (found in
    the sources, so a new wrapper is covered without naming it here), at that parameter's position;
  - key tables: a key-shaped literal ("Basic.Settings.Output") inside a braced list of a file that looks a key up
    from a variable.
A literal given as `cond ? "A" : "B"` counts both keys. Texts with no letter in them ("%1", "123") are left as
they are by any lookup and are not keys. Keys built at run time cannot be checked here.

Each problem is printed as "path:line: ..." so that a key another branch added is quickly filled in.
"""

import difflib
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

LANGUAGES = ("en-US", "ko-KR")
SOURCE_SUFFIXES = (".c", ".cpp", ".h", ".hpp", ".mm")
APP_LOCALE_DIR = os.path.join("frontend", "data", "locale")

# Family of a lookup -> whether its key loses its blanks on the way.
APP, TRANSLATOR, MODULE = "app", "translator", "module"
STRIPS_BLANKS = {APP: False, TRANSLATOR: True, MODULE: False}
# Base lookups: name -> (family, position of the key among the arguments, position of the module it reads or None
# for the module of the calling code).
BASE_LOOKUPS = {
    "Str": (APP, 0, None),
    "QTStr": (APP, 0, None),
    "TranslateQStr": (APP, 0, None),
    "tr": (TRANSLATOR, 0, None),
    "translate": (TRANSLATOR, 1, None),
    "zoz_module_text": (MODULE, 0, None),
    "zoz_module_get_string": (MODULE, 0, None),
    "zoz_module_get_locale_text": (MODULE, 1, 0),
}
# Form properties whose texts are shown (and so go through the translator).
UI_SHOWN_PROPERTIES = {"text", "title", "windowTitle", "toolTip", "placeholderText", "statusTip", "whatsThis",
                       "accessibleName", "accessibleDescription", "iconText", "suffix", "prefix",
                       "specialValueText", "plainText"}
# Names the form designer gives new forms and widgets; the code always replaces them.
UI_DESIGNER_DEFAULTS = {"Form", "Dialog", "MainWindow", "TextLabel", "PushButton", "GroupBox", "CheckBox",
                        "RadioButton", "ToolButton"}

STRING = re.compile(r'(?:u8|u|U|L)?"(?:[^"\\\n]|\\.)*"')
KEY_SHAPE = re.compile(r"^[A-Z][A-Za-z0-9]*(?:\.[A-Za-z0-9_]+)+$")
LETTER = re.compile(r"[^\W\d_]")
MARKER = re.compile(r"%(\d+)")


class Source:
    def __init__(self, path, code):
        self.path = path
        self.code = code
        self._lines = None

    def line_of(self, offset):
        if self._lines is None:
            self._lines = [m.start() for m in re.finditer("\n", self.code)]
        lo, hi = 0, len(self._lines)
        while lo < hi:
            mid = (lo + hi) // 2
            if self._lines[mid] < offset:
                lo = mid + 1
            else:
                hi = mid
        return lo + 1


def unescape(literal):
    body = literal[literal.index('"') + 1:-1]
    out = []
    i = 0
    while i < len(body):
        ch = body[i]
        if ch == "\\" and i + 1 < len(body):
            nxt = body[i + 1]
            out.append({"n": "\n", "t": "\t", "r": "\r", '"': '"', "\\": "\\", "'": "'"}.get(nxt, "\\" + nxt))
            i += 2
            continue
        out.append(ch)
        i += 1
    return "".join(out)


TOKENS = re.compile(r'//[^\n]*|/\*.*?(?:\*/|\Z)|(?:u8|u|U|L)?"(?:[^"\\\n]|\\.)*"|(?<![\w\'])\'(?:[^\'\\\n]|\\.)*\'', re.S)
INCLUDE = re.compile(r"(?m)^[ \t]*#[ \t]*include[^\n]*")


def strip_comments(code):
    """Blanks out comments and include lines, keeping strings, line breaks and offsets."""

    def blank(m):
        text = m.group(0)
        return re.sub(r"[^\n]", " ", text) if text.startswith("/") else text

    return INCLUDE.sub(lambda m: " " * len(m.group(0)), TOKENS.sub(blank, code))


CHAR_LITERAL = re.compile(r"'(?:[^'\\\n]|\\.)*'")


def scan(text, start=0):
    """(offset, character, depth) of each character of `text` from `start` that is outside string and character
    literals; depth is the count of brackets open at the character (an opening bracket counts itself)."""
    depth = 0
    i = start
    n = len(text)
    while i < n:
        ch = text[i]
        if ch == '"' or (ch == "'" and not (i > 0 and text[i - 1].isalnum())):
            m = (STRING if ch == '"' else CHAR_LITERAL).match(text, i)
            i = m.end() if m else i + 1
            continue
        if ch in "([{":
            depth += 1
        yield i, ch, depth
        if ch in ")]}":
            depth -= 1
        i += 1


def matching(code, open_index, opener="(", closer=")"):
    """Offset of the bracket closing the one at open_index (literals skipped), or -1."""
    depth = 0
    for i, ch, _ in scan(code, open_index):
        if ch == opener:
            depth += 1
        elif ch == closer:
            depth -= 1
            if depth == 0:
                return i
    return -1


def split_arguments(text):
    """The top-level comma-separated parts of an argument list, with their offsets in text."""
    parts, start, template_end = [], 0, -1
    for i, ch, depth in scan(text):
        if i <= template_end:
            continue
        if ch == "<" and re.match(r"\w", text[i - 1:i] or " ") and re.match(r"[\w:<> ,*&]*>", text[i + 1:]):
            # Template arguments: their commas do not split.
            template_end = text.find(">", i)
        elif ch == "," and depth == 0:
            parts.append((text[start:i], start))
            start = i + 1
    if text.strip() or parts:
        parts.append((text[start:], start))
    return parts


LITERAL_ARGUMENT = re.compile(r"^\s*(?:%s\s*)+$" % STRING.pattern)


def literal_keys(argument):
    """The keys a key argument can be: its literal (adjacent literals joined), or each literal branch of a
    `cond ? "A" : "B"` choice; empty when the key is not written out."""
    expr = argument.strip()
    while expr.startswith("(") and matching(expr, 0) == len(expr) - 1:
        expr = expr[1:-1].strip()
    if LITERAL_ARGUMENT.match(expr):
        return ["".join(unescape(m.group(0)) for m in STRING.finditer(expr))]
    # A choice: the top-level "?" and ":" of the expression.
    question = -1
    for i, ch, depth in scan(expr):
        if depth == 0 and ch == "?" and question < 0:
            question = i
        elif depth == 0 and ch == ":" and question >= 0 and not expr.startswith("::", i) and expr[i - 1] != ":":
            keys = []
            for branch in (expr[question + 1:i], expr[i + 1:]):
                keys.extend(literal_keys(branch))
            return keys
    return []


def parameters(text):
    """(name, is a C string) of each parameter of a parameter list, and how many have no default."""
    params = []
    required = 0
    for part, _ in split_arguments(text):
        declaration = part.split("=", 1)[0].strip()
        m = re.search(r"(\w+)\s*(?:\[\s*\])?$", declaration)
        name = m.group(1) if m else ""
        is_text = bool(re.match(r"^(?:const\s+char|char\s+const)\s*\*\s*(?:const\s+)?\w+$", declaration))
        params.append((name, is_text))
        if "=" not in part:
            required += 1
    if params == [("void", False)] or params == [("", False)]:
        return [], 0
    return params, required


class Lookup:
    """How a function reads keys: for each key parameter, the family, the values it fills itself and where the
    module it reads comes from (None: the calling code's module; ("param", n): its argument n; ("fixed", name))."""

    def __init__(self, name, positions, required, count, local_to=""):
        self.name = name
        self.positions = positions
        self.required = required
        self.count = count
        self.local_to = local_to

    def fits(self, argument_count, path):
        if self.local_to and self.local_to != path:
            return False
        return self.required <= argument_count <= self.count


def base_lookups():
    out = []
    for name, (family, key, module) in BASE_LOOKUPS.items():
        count = max(key, module if module is not None else 0) + 1
        positions = {key: (family, None, ("param", module) if module is not None else None)}
        # translate(context, key[, disambiguation[, n]]), tr(key[, disambiguation[, n]]).
        out.append(Lookup(name, positions, count, count + (2 if family == TRANSLATOR else 0)))
    return out


DEFINITION = re.compile(
    r"(?:\b(?P<function>[A-Za-z_]\w*)|(?P<lambda>[A-Za-z_]\w*)\s*=\s*\[[^\]]*\])\s*\((?P<params>[^()]*)\)\s*"
    r"(?:const\s*)?(?:mutable\s*)?(?:noexcept\s*)?(?:->\s*[\w:<>*& ]+?\s*)?\{")
NOT_FUNCTIONS = {"if", "for", "while", "switch", "return", "catch", "sizeof", "decltype"}


def fill_count(code, end):
    """How many values the chain of .arg( calls right after offset `end` fills."""
    count = 0
    i = end
    arg = re.compile(r"\s*\.\s*arg\s*\(")
    while True:
        m = arg.match(code, i)
        if not m:
            break
        close = matching(code, m.end() - 1)
        if close < 0:
            break
        parts = [p for p, _ in split_arguments(code[m.end():close])]
        # .arg(a, b, ...) with texts fills one marker each; .arg(n, width, base, fill) fills one.
        if len(parts) > 1 and all(looks_textual(p) for p in parts):
            count += len(parts)
        else:
            count += 1
        i = close + 1
    return count


def looks_textual(expr):
    expr = expr.strip()
    return not (re.fullmatch(r"-?\d+", expr) or re.fullmatch(r"'.'", expr) or "QLatin1Char" in expr or
                "QChar" in expr)


def resolve_module(expr, before, params):
    """Where the module named by `expr` comes from: ("fixed", name), ("param", index) or None when unknown;
    `before` is the code ahead of the expression (a variable is followed to its zoz_get_module)."""
    expr = expr.strip()
    keys = literal_keys(expr)
    if len(keys) == 1:
        return ("fixed", keys[0])
    for index, (name, _) in enumerate(params):
        if name and expr == name:
            return ("param", index)
    m = re.fullmatch(r"zoz_get_module\s*\((.*)\)", expr, re.S)
    if m:
        return resolve_module(m.group(1), before, params)
    if re.fullmatch(r"\w+", expr):
        assignments = list(re.finditer(r"\b%s\s*=\s*(zoz_get_module\s*\([^;]*\))\s*;" % re.escape(expr), before))
        if assignments:
            return resolve_module(assignments[-1].group(1), before, params)
    return None


def lookup_calls(code, lookups, path):
    """(lookup, arguments, offset of the arguments, end of the call) for each call of one of `lookups`."""
    by_name = {}
    for lookup in lookups:
        by_name.setdefault(lookup.name, []).append(lookup)
    names = sorted(by_name, key=len, reverse=True)
    pattern = re.compile(r"(?<![\w])(%s)\s*\(" % "|".join(map(re.escape, names)))
    for m in pattern.finditer(code):
        close = matching(code, m.end() - 1)
        if close < 0:
            continue
        args = split_arguments(code[m.end():close])
        # A function of the file itself hides one of the same name elsewhere.
        for lookup in sorted(by_name[m.group(1)], key=lambda l: not l.local_to):
            if lookup.fits(len(args), path):
                yield lookup, args, m.end(), close + 1
                break


def find_wrappers(sources):
    """Every function or lambda that hands one of its `const char *` parameters to a lookup (or to another such
    function)."""
    candidates = []
    for src in sources:
        code = src.code
        for m in DEFINITION.finditer(code):
            name = m.group("function") or m.group("lambda")
            if name in BASE_LOOKUPS or name in NOT_FUNCTIONS or "char" not in m.group("params"):
                continue
            params, required = parameters(m.group("params"))
            texts = {p: i for i, (p, is_text) in enumerate(params) if is_text}
            if not texts:
                continue
            close = matching(code, m.end() - 1, "{", "}")
            body = code[m.end():close if close > 0 else len(code)]
            candidates.append((src, m, name, params, required, texts, body))
    known = {}
    changed = True
    while changed:
        changed = False
        lookups = base_lookups() + list(known.values())
        for src, m, name, params, required, texts, body in candidates:
            positions = {}
            for lookup, args, at, end in lookup_calls(body, lookups, src.path):
                for position, (family, _, module) in lookup.positions.items():
                    if position >= len(args):
                        continue
                    param = args[position][0].strip()
                    if param not in texts or texts[param] in positions:
                        continue
                    source = None
                    if module and module[0] == "param":
                        if module[1] >= len(args):
                            continue
                        source = resolve_module(args[module[1]][0], body[:at], params)
                        if source is None:
                            continue
                    elif module:
                        source = module
                    positions[texts[param]] = (family, fill_count(body, end), source)
            if not positions:
                continue
            static = re.search(r"\bstatic\s+[\w:<>*& ]*$", src.code[max(0, m.start() - 80):m.start()])
            local = src.path if m.group("lambda") or static else ""
            key = (name, local, len(params))
            if key not in known or known[key].positions != positions:
                known[key] = Lookup(name, positions, required, len(params), local)
                changed = True
    return list(known.values())


def module_of(path):
    parts = path.split(os.sep)
    return parts[1] if len(parts) > 2 and parts[0] == "plugins" else None


def collect_calls(sources, wrappers):
    """(source, offset, family, module, key, filled, inner) for each literal key handed to a lookup: module is the
    plug-in whose table it reads (None: the application's), filled the count of .arg values after the call, inner
    the count a wrapper fills itself."""
    found = []
    lookups = base_lookups() + wrappers
    for src in sources:
        code = src.code
        for lookup, args, at, end in lookup_calls(code, lookups, src.path):
            filled = fill_count(code, end)
            for position, (family, inner, module) in lookup.positions.items():
                if position >= len(args):
                    continue
                argument, offset = args[position]
                keys = literal_keys(argument)
                if not keys:
                    continue
                if family != MODULE:
                    plugin = None
                elif module is None:
                    plugin = module_of(src.path)
                elif module[0] == "fixed":
                    plugin = module[1]
                else:
                    source = resolve_module(args[module[1]][0], code[:at], []) if module[1] < len(args) else None
                    if not source or source[0] != "fixed":
                        continue
                    plugin = source[1]
                for key in keys:
                    found.append((src, at + offset, family, plugin, key, filled, inner))
    return found


def braced_lists(code):
    """(offset, text) of each braced list of the code: braces holding no statement."""
    i = code.find("{")
    while i >= 0:
        depth, end = 0, -1
        for j, ch, _ in scan(code, i):
            if ch == ";":
                break
            if ch == "{":
                depth += 1
            elif ch == "}":
                depth -= 1
                if depth == 0:
                    end = j
                    break
        if end >= 0:
            yield i + 1, code[i + 1:end]
        # A list's inner lists are part of it; a block is left at its first statement.
        i = code.find("{", end + 1 if end >= 0 else i + 1)


def collect_table_keys(sources, calls, wrappers):
    """Key-shaped literals in braced lists of files that look a key up from a variable."""
    direct = {(src.path, key) for src, _, _, _, key, _, _ in calls}
    lookups = base_lookups() + wrappers
    found = []
    for src in sources:
        code = src.code
        dynamic = False
        for lookup, args, _, _ in lookup_calls(code, lookups, src.path):
            for position in lookup.positions:
                if position < len(args) and not literal_keys(args[position][0]) and \
                        re.match(r"\s*[A-Za-z_]", args[position][0]):
                    dynamic = True
                    break
            if dynamic:
                break
        if not dynamic:
            continue
        plugin = module_of(src.path)
        family = MODULE if plugin else APP
        for offset, text in braced_lists(code):
            for lit in STRING.finditer(text):
                key = unescape(lit.group(0))
                if KEY_SHAPE.match(key) and (src.path, key) not in direct:
                    found.append((src, offset + lit.start(), family, plugin, key, 0, None))
    return found


def collect_form_keys(root, forms):
    """(path, line, key) of each shown text of the forms that is a key; a form is a list of files read as one."""
    found = []
    for files in forms:
        raw, starts = "", []
        for path in files:
            with open(os.path.join(root, path), encoding="utf-8") as f:
                starts.append((raw.count("\n"), path))
                raw += f.read()

        def place(number):
            """The file and line of line `number` (from 1) of the joined text."""
            first, path = [start for start in starts if start[0] < number][-1]
            return path, number - first

        line_of = {}
        tree = ElementTree.fromstring(raw)
        lines = raw.split("\n")
        for prop in tree.iter():
            if prop.tag not in ("property", "attribute") or prop.get("stdset") == "0":
                continue
            if prop.get("name") not in UI_SHOWN_PROPERTIES:
                continue
            for string in prop.findall("string"):
                text = string.text or ""
                if string.get("notr") == "true" or not form_text_is_key(text):
                    continue
                # A one-line text is looked for whole, so that " s" is not found in " sec", and never where it is
                # marked untranslated.
                needle = ">" + escape_xml(text).split("\n")[0] + ("" if "\n" in text else "<")
                line = line_of.get(needle, 0)
                for number in range(line, len(lines)):
                    if needle in lines[number] and 'notr="true"' + needle not in lines[number]:
                        line_of[needle] = number + 1
                        line = number + 1
                        break
                found.append(place(line) + (text,) if line else (files[0], 0, text))
    return found


def escape_xml(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def form_text_is_key(text):
    """A form's text is a key unless it is a sample value the code fills in (it begins with a digit or a sign,
    holds no letter, or shows a number such as "0.0") or a name the form designer gave."""
    stripped = text.strip()
    if not stripped or not LETTER.match(stripped) or re.search(r"\d[.:]\d", stripped):
        return False
    return stripped not in UI_DESIGNER_DEFAULTS


def read_locale(path):
    """The texts of a locale file as the engine reads them, the line of each key, and the problems of the file."""
    texts, where, problems = {}, {}, []
    if not os.path.exists(path):
        return None, {}, []
    with open(path, encoding="utf-8", errors="replace") as f:
        content = f.read()
    if content.startswith("\ufeff"):
        content = content[1:]
    for number, line in enumerate(content.split("\n"), 1):
        line = line.rstrip("\r")
        stripped = line.strip(" \t")
        if not stripped or stripped[0] in "#;":
            continue
        if "=" not in stripped:
            if not (stripped.startswith("[") and stripped.endswith("]")):
                problems.append((number, "a line with no \"=\" is no text"))
            continue
        key, rest = stripped.split("=", 1)
        key = key.strip(" \t")
        rest = rest.lstrip(" \t")
        if not key or not rest.startswith('"'):
            problems.append((number, "the text of %r does not begin with a quote" % key))
            continue
        value, closed, i = [], False, 1
        while i < len(rest):
            ch = rest[i]
            i += 1
            if ch == '"':
                closed = True
                break
            if ch != "\\" or i >= len(rest):
                value.append(ch)
                continue
            ch = rest[i]
            i += 1
            value.append({"n": "\n", "t": "\t", "r": "\r", '"': '"', "\\": "\\"}.get(ch, "\\" + ch))
        if not closed:
            problems.append((number, "the text of %r has no closing quote" % key))
            continue
        if rest[i:].strip():
            problems.append((number, "the text of %r ends early: an unescaped quote" % key))
        if key in texts:
            problems.append((number, "%r is given again (first on line %d); the later text wins" %
                             (key, where[key])))
        texts[key] = "".join(value)
        where.setdefault(key, number)
    return texts, where, problems


def markers(text):
    return {int(n) for n in MARKER.findall(text)}


def read_sources(root):
    sources = []
    for top in ("frontend", "plugins"):
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs[:] = sorted(d for d in dirs if d != "data")
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    path = os.path.join(folder, name)
                    with open(path, encoding="utf-8", errors="replace") as f:
                        sources.append(Source(os.path.relpath(path, root), strip_comments(f.read())))
    return sources


def form_paths(root):
    """The forms: each .ui file, and the .ui.part fragments of a folder joined in name order (the build assembles
    one form from them)."""
    out = []
    for top in ("frontend", "plugins"):
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            out.extend([os.path.relpath(os.path.join(folder, n), root)] for n in sorted(files) if n.endswith(".ui"))
            parts = [os.path.relpath(os.path.join(folder, n), root) for n in sorted(files) if n.endswith(".ui.part")]
            if parts:
                out.append(parts)
    return out


def check(root):
    sources = read_sources(root)
    wrappers = find_wrappers(sources)
    calls = collect_calls(sources, wrappers)
    tables = collect_table_keys(sources, calls, wrappers)

    # (where, table folder, key, text as written, filled, inner)
    uses = []
    for src, offset, family, plugin, written, filled, inner in calls + tables:
        folder = os.path.join("plugins", plugin, "data", "locale") if plugin else APP_LOCALE_DIR
        key = written.replace(" ", "") if STRIPS_BLANKS[family] else written
        uses.append(("%s:%d" % (src.path, src.line_of(offset)), folder, key, written, filled, inner))
    for path, line, written in collect_form_keys(root, form_paths(root)):
        uses.append(("%s:%d" % (path, line), APP_LOCALE_DIR, written.replace(" ", ""), written, 0, None))

    problems = []
    tables_read = {}

    def table(folder, language):
        if (folder, language) not in tables_read:
            path = os.path.join(root, folder, language + ".ini")
            texts, where, file_problems = read_locale(path)
            tables_read[(folder, language)] = (texts, where)
            for number, text in file_problems:
                problems.append("%s:%d: %s" % (os.path.join(folder, language + ".ini"), number, text))
        return tables_read[(folder, language)]

    table(APP_LOCALE_DIR, LANGUAGES[0])
    keys_checked = set()
    missing = {}
    for where, folder, key, written, filled, inner in uses:
        if not LETTER.search(MARKER.sub("", key)):
            continue
        keys_checked.add((folder, key))
        if "\n" in key or "\r" in key or "=" in key or key != key.strip(" \t") or key[:1] in "#;":
            problems.append('%s: the key %r can never be found in a locale file (a line break, "=", a leading '
                            '"#" or ";", or an outer blank): look up a key without it and put it in the text' %
                            (where, key))
            continue
        seen = {}
        for language in LANGUAGES:
            texts, _ = table(folder, language)
            if texts is None or key not in texts:
                missing.setdefault((folder, language, key), (where, written))
                continue
            seen[language] = markers(texts[key])
        for language, wanted in seen.items():
            top = max(wanted) if wanted else 0
            fills = inner if inner else filled
            if inner and filled:
                problems.append("%s: %r is filled inside its lookup and again after it" % (where, key))
            elif fills > top:
                problems.append("%s: the caller fills %d value(s) into %r, but its %s text has %s" %
                                (where, fills, key, language,
                                 "markers up to %%%d" % top if top else "no marker"))
            elif fills and fills < top:
                problems.append("%s: the %s text of %r has %%%d, which the caller leaves unfilled (it fills %d)" %
                                (where, language, key, top, fills))
        if len(seen) == len(LANGUAGES) and len({frozenset(m) for m in seen.values()}) > 1:
            problems.append("%s: the texts of %r differ in their markers (%s)" % (
                where, key, ", ".join("%s %s" % (lang, sorted(m)) for lang, m in seen.items())))

    for (folder, language, key), (where, written) in sorted(missing.items(), key=lambda kv: (kv[1], kv[0][1])):
        # The translator's keys lose their blanks: the text as written is what the entry's text starts from.
        note = " (written %r)" % written if written != key else ""
        problems.append("%s: %r has no text in %s%s" % (where, key, os.path.join(folder, language + ".ini"), note))

    problems.extend(check_pairs(root, table))
    return problems, len(keys_checked), len(wrappers)


def locale_folders(root):
    """The application's locale folder and each module's that exists, relative to root."""
    folders = [APP_LOCALE_DIR] if os.path.isdir(os.path.join(root, APP_LOCALE_DIR)) else []
    plugins = os.path.join(root, "plugins")
    for name in sorted(os.listdir(plugins)) if os.path.isdir(plugins) else []:
        folder = os.path.join("plugins", name, "data", "locale")
        if os.path.isdir(os.path.join(root, folder)):
            folders.append(folder)
    return folders


def check_pairs(root, table):
    """Every key with a text in one locale file of a folder has one in each of the others, whether the code names
    it or not: a text in one language only shows the other language's hosts a key or an English text."""
    problems = []
    for folder in locale_folders(root):
        read = {language: table(folder, language) for language in LANGUAGES}
        shipped = [language for language in LANGUAGES if read[language][0] is not None]
        if not shipped:
            continue
        for language in LANGUAGES:
            if language not in shipped:
                problems.append("%s: %s.ini has texts but there is no %s.ini beside it" %
                                (folder, shipped[0], language))
        for language in shipped:
            texts, where = read[language]
            for key in sorted(texts, key=lambda k: where[k]):
                for other in shipped:
                    if other != language and key not in read[other][0]:
                        problems.append("%s:%d: %r has a text in %s.ini but none in %s.ini" %
                                        (os.path.join(folder, language + ".ini"), where[key], key, language,
                                         other))
    return problems


def main():
    args = sys.argv[1:]
    expected = None
    if len(args) >= 2 and args[0] == "--expect":
        expected = args[1]
        args = args[2:]
    root = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    problems, keys, wrappers = check(os.path.abspath(root))
    if expected:
        # The checker's own test: a small tree with one fault of each kind gives exactly the findings listed.
        with open(expected, encoding="utf-8") as f:
            wanted = [line.rstrip("\n") for line in f if line.strip()]
        if problems == wanted:
            print("%d findings as expected" % len(problems))
            return 0
        for line in difflib.unified_diff(wanted, problems, "expected", "found", lineterm=""):
            print(line)
        return 1
    for problem in problems:
        print(problem)
    print("%d literal keys of %d lookups and %d wrappers checked against %s; %d problem(s)" %
          (keys, len(BASE_LOOKUPS), wrappers, " and ".join(l + ".ini" for l in LANGUAGES), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
