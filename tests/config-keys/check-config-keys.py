#!/usr/bin/env python3
"""Fails on a config_* call of the front end that spells its section and key as string literals: settings are
addressed through the key tables (frontend/util/*-ini-keys.hpp) and their typed accessors (util/config-keys.hpp),
so a mistyped key does not compile. The few literal pairs that stay are listed in allowed.txt with their reason;
an entry there that no longer matches a call fails as well.

Usage: check-config-keys.py [--allowed FILE] [--expect FILE] <repo>
"""
import os
import re
import sys

CALL = re.compile(r'\bconfig_(?:get|set|set_default|has_user_value|has_default_value|remove_value)'
                  r'(?:_(?:string|int|uint|bool|double))?\s*\(')
# The settings pages' helpers that store a widget's value under a section and key: the pair is their third and
# fourth argument.
HELPER_CALL = re.compile(r'\bStoreChanged(?:ComboText|ComboData|CheckBox|LineEdit)\s*\(')
LITERAL = re.compile(r'\s*"((?:[^"\\\n]|\\.)*)"\s*')


def skip_string(text, i):
    quote = text[i]
    i += 1
    while i < len(text) and text[i] != quote:
        i += 2 if text[i] == '\\' else 1
    return i + 1


def first_argument_end(text, i):
    depth = 0
    while i < len(text):
        c = text[i]
        if c in '"\'':
            i = skip_string(text, i)
            continue
        if c == '/' and text.startswith('//', i):
            i = text.find('\n', i)
            if i < 0:
                return None
            continue
        if c in '([{':
            depth += 1
        elif c in ')]}':
            if depth == 0:
                return i
            depth -= 1
        elif c == ',' and depth == 0:
            return i
        elif c == ';':
            return None
        i += 1
    return None


def literal_pairs(path):
    text = open(path, encoding='utf-8', errors='replace').read()
    found = [(m, 1) for m in CALL.finditer(text)] + [(m, 2) for m in HELPER_CALL.finditer(text)]
    for m, before in sorted(found, key=lambda f: f[0].start()):
        end, at = None, m.end()
        for _ in range(before):
            end = first_argument_end(text, at)
            if end is None or text[end] != ',':
                end = None
                break
            at = end + 1
        if end is None:
            continue
        sec = LITERAL.match(text, end + 1)
        if not sec or not text.startswith(',', sec.end()):
            continue
        key = LITERAL.match(text, sec.end() + 1)
        if not key:
            continue
        yield text.count('\n', 0, m.start()) + 1, sec.group(1), key.group(1)


def read_allowed(path):
    allowed = {}
    if not path or not os.path.exists(path):
        return allowed
    for n, line in enumerate(open(path, encoding='utf-8'), 1):
        line = line.strip()
        if not line or line.startswith('#'):
            continue
        parts = line.split(None, 1)
        if len(parts) < 2 or parts[0].count(':') != 1 or '/' not in parts[0].split(':')[1]:
            sys.exit('%s:%d: expected "frontend/<file>:<Section>/<Key> <reason>"' % (path, n))
        allowed[parts[0]] = [parts[1], 0]
    return allowed


def main():
    args = sys.argv[1:]
    opts = {}
    while args and args[0].startswith('--'):
        opts[args[0]] = args[1]
        args = args[2:]
    if len(args) != 1:
        sys.exit(__doc__)
    repo = args[0]
    here = os.path.dirname(os.path.abspath(__file__))
    allowed = read_allowed(opts.get('--allowed', os.path.join(here, 'allowed.txt')))
    problems = []
    front = os.path.join(repo, 'frontend')
    for root, dirs, files in os.walk(front):
        dirs.sort()
        for f in sorted(files):
            if not f.endswith(('.c', '.cpp', '.h', '.hpp')):
                continue
            path = os.path.join(root, f)
            rel = os.path.relpath(path, repo)
            for line, section, key in literal_pairs(path):
                entry = '%s:%s/%s' % (rel, section, key)
                if entry in allowed:
                    allowed[entry][1] += 1
                    continue
                problems.append('%s:%d: literal section/key %s/%s: use its entry in the key table' %
                                (rel, line, section, key))
    for entry, (reason, uses) in sorted(allowed.items()):
        if not uses:
            problems.append('allowed.txt: %s matches no call any more: remove it' % entry)

    if '--expect' in opts:
        expected = open(opts['--expect'], encoding='utf-8').read().splitlines()
        if problems != expected:
            print('the checker reports:\n  ' + '\n  '.join(problems))
            print('expected:\n  ' + '\n  '.join(expected))
            return 1
        print('the checker reports what the fixture plants (%d findings)' % len(problems))
        return 0
    for p in problems:
        print(p)
    if problems:
        print('%d literal section/key pairs outside the key tables' % len(problems))
        return 1
    print('no literal section/key pairs outside the key tables and allowed.txt')
    return 0


if __name__ == '__main__':
    sys.exit(main())
