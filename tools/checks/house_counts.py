#!/usr/bin/env python3
"""Counts what makes the code harder to live in, one line each:

  bare-string keys      g_object_[gs]et_data calls whose key is a string
                        literal (tools/checks/object_keys.py count)
  program_config()      calls of the global configuration outside tests
                        (and, apart, in tests); the declaration and the
                        definition do not count
  keyword searches      functions of the engine job-file readers (logsift,
                        velpoint, util) that take a keyword and compare it
                        with what they read (wrappers that pass it on do not
                        count)
  converter runs        functions that start a configured converter (a
                        function that names a converter and starts a child)
  density formulas      sums of the occupied orbitals' squares up to the HOMO
                        in the viewer's grid values
  reader out-parameters parameters through which a reader hands back what
                        it found beside the molecule it returns: int or
                        std::string pointers of a function that returns a
                        model (or bmodel) pointer, and every "int *..._given"
                        flag; a function declared and defined counts once

    python3 tools/checks/house_counts.py [--list] [ROOT]

Comments and string literals are not read. Prints the counts and exits 0.
"""
import os
import re
import sys

import object_keys

CONFIG_CALL = re.compile(r'\bprogram_config\s*\(\s*\)')
CONFIG_DECL = re.compile(r'configuration\s*&\s*program_config\s*\(\s*\)\s*[;{]')
# A definition whose parameter list names a keyword: "const char *kw", "key",
# "keyword" (also as std::string).
KEYWORD_FN = re.compile(
    r'^[\w:<>\s\*&]*?\b(\w+)\s*\(([^;{)]*\b(?:const\s+char\s*\*|const\s+std::string\s*&|std::string)\s*'
    r'(?:kw|key|keyword)\b[^;{)]*)\)\s*(?:const\s*)?\{', re.M)
PROCESS_START = re.compile(r'\b(launch_ext_app|child_run_start|posix_spawn\w*|popen|fork)\s*\(')
# A function's result type, name and parameter list, declared or defined.
FUNCTION_HEAD = re.compile(r'(?:^|[;{}])\s*(?:static\s+|inline\s+)*((?:velmol::)?\w+(?:\s*\*)?)\s*(\w+)\s*\(([^;{}()]*)\)\s*'
                           r'(?:const\s*)?[;{]')
OUT_PARAM = re.compile(r'\b(?:int|std::string)\s*\*\s*(\w+)')
DENSITY_LOOP = re.compile(r'for\s*\([^;]*;\s*\w+\s*<=\s*\w+->homo_alpha\b')


def strip_code(text):
    """The text with comments and the insides of literals blanked; lengths
    and newlines kept, so that offsets into it are offsets into the text."""
    out, i, n = [], 0, len(text)
    while i < n:
        j = object_keys.skip_literal(text, i)
        if j != i:
            piece = text[i:j]
            blank = ''.join(c if c == '\n' else ' ' for c in piece)
            if piece[:1] in '"\'R' and len(piece) >= 2:
                blank = piece[0] + blank[1:-1] + piece[-1]
            out.append(blank)
            i = j
        else:
            out.append(text[i])
            i += 1
    return ''.join(out)


def functions(code):
    """(name, start, body) of each top-level brace block that follows a
    parameter list: near enough to the functions of a source file."""
    found = []
    for m in re.finditer(r'\b(\w+)\s*\([^;{}()]*(?:\([^;{}()]*\)[^;{}()]*)*\)\s*(?:const\s*)?(?:noexcept\s*)?\{',
                         code):
        if m.group(1) in ('if', 'for', 'while', 'switch', 'catch', 'return', 'sizeof'):
            continue
        depth, k = 0, m.end() - 1
        while k < len(code):
            if code[k] == '{':
                depth += 1
            elif code[k] == '}':
                depth -= 1
                if depth == 0:
                    break
            k += 1
        found.append((m.group(1), m.start(), code[m.end():k]))
    return found


def line_of(text, pos):
    return text.count('\n', 0, pos) + 1


def read(root, rel):
    with open(os.path.join(root, rel), encoding='utf-8', errors='replace') as f:
        return f.read()


def counts(root):
    files = object_keys.source_files(root)
    listing = {}

    keys = object_keys.scan(root)
    listing['bare-string keys'] = ['%s:%d: "%s"' % (r, l, k) for r, l, _, k, _ in keys]

    config, config_tests = [], []
    for rel in files:
        code = strip_code(read(root, rel))
        for m in CONFIG_CALL.finditer(code):
            if CONFIG_DECL.match(code, code.rfind('\n', 0, m.start()) + 1):
                continue
            head = code[code.rfind('\n', 0, m.start()) + 1:m.end() + 3]
            if CONFIG_DECL.search(head):
                continue
            (config_tests if '/tests/' in rel else config).append('%s:%d' % (rel, line_of(code, m.start())))
    listing['program_config()'] = config

    searches = []
    for rel in files:
        if not rel.startswith(('logsift/', 'velpoint/', 'util/')) or '/tests/' in rel or \
                '/fuzz/' in rel or not rel.endswith('.cpp'):
            continue
        code = strip_code(read(root, rel))
        for m in KEYWORD_FN.finditer(code):
            param = re.search(r'\b(kw|key|keyword)\b', m.group(2)).group(1)
            body = next((b for n, st, b in functions(code[m.start(1):]) if n == m.group(1)), '')
            # a search compares the keyword itself; a wrapper only passes it on
            if re.search(r'\b(strcmp|strncmp|strcasecmp|strncasecmp)\s*\([^;]*\b%s\b|\.compare\s*\([^;]*\b%s\b'
                         % (param, param), body):
                searches.append('%s:%d: %s' % (rel, line_of(code, m.start(1)), m.group(1)))
    listing['keyword searches'] = searches

    runs = []
    for rel in files:
        if '/tests/' in rel or '/fuzz/' in rel or rel.startswith(('tools/', 'bench/')) or \
                not rel.endswith('.cpp'):
            continue
        text = read(root, rel)
        code = strip_code(text)
        for name, start, body in functions(code):
            # the function's name, or its text with its messages, says "converter"
            end = start + len(body) + (code.find('{', start) - start) + 2
            if 'converter' not in name.lower() and 'converter' not in text[start:end].lower():
                continue
            if PROCESS_START.search(body):
                runs.append('%s:%d: %s' % (rel, line_of(code, start), name))
    listing['converter runs'] = runs

    formulas = []
    rel = 'velmol/core/grid_values.cpp'
    if os.path.exists(os.path.join(root, rel)):
        code = strip_code(read(root, rel))
        formulas = ['%s:%d' % (rel, line_of(code, m.start())) for m in DENSITY_LOOP.finditer(code)]
    listing['density formulas'] = formulas

    outs = {}
    for rel in files:
        if '/tests/' in rel or '/fuzz/' in rel or not rel.endswith(('.cpp', '.h')):
            continue
        code = strip_code(read(root, rel))
        for m in FUNCTION_HEAD.finditer(code):
            result, name = m.group(1).replace(' ', ''), m.group(2)
            gives_molecule = result.split('::')[-1] in ('model*', 'bmodel*')
            for param in m.group(3).split(','):
                o = OUT_PARAM.search(param)
                if o and (gives_molecule or o.group(1).endswith('_given')):
                    outs.setdefault((name, o.group(1)), '%s:%d: %s' % (rel, line_of(code, m.start(2)), name))
    listing['reader out-parameters'] = sorted('%s %s' % (where, p) for (n, p), where in outs.items())
    return listing, config_tests, len({k[3] for k in keys})


ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))

if __name__ == '__main__':
    args = [a for a in sys.argv[1:] if a != '--list']
    show = '--list' in sys.argv[1:]
    if len(args) > 1:
        sys.exit('usage: house_counts.py [--list] [ROOT]')
    root = os.path.abspath(args[0]) if args else ROOT
    listing, config_tests, nkeys = counts(root)
    for what, places in listing.items():
        extra = ''
        if what == 'bare-string keys':
            extra = ' (%d keys)' % nkeys
        elif what == 'program_config()':
            extra = ' (and %d in tests)' % len(config_tests)
        print('%-21s %d%s' % (what, len(places), extra))
        if show:
            for p in places:
                print('    ' + p)
