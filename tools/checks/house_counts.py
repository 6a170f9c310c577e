#!/usr/bin/env python3
"""Counts what makes the code harder to live in, one line each:

  bare-string keys      g_object_[gs]et_data calls whose key is a string
                        literal (tools/checks/object_keys.py count)
  program_config()      calls of the global configuration outside tests
                        (and, apart, in tests); the declaration and the
                        definition do not count. Two parts of them apart:
      in library code   calls outside the window code (every folder gtk/
                        and the viewer's own files, velmol/viewer/*), the
                        tests, fuzzers, benches and tools, other than in a
                        main()
      in window helpers calls in window code inside a function that is
                        neither a main() nor a callback (a function whose
                        name the code uses other than to call it: handed
                        to g_signal_connect, a timer, a table...)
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
    python3 tools/checks/house_counts.py --library-config [ROOT]

Comments and string literals are not read. Prints the counts and exits 0.
With --library-config it prints each call in library code instead and
exits 1 when there is one: library code is handed its configuration.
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


def enclosing(funcs, code, pos):
    """The name of the innermost function of funcs around offset pos, or
    None."""
    best = None
    for name, start, body in funcs:
        end = code.find('{', start) + 1 + len(body)
        if start <= pos < end and (best is None or start > best[1]):
            best = (name, start)
    return best[0] if best else None


def window_code(rel):
    return '/gtk/' in '/' + rel or (rel.startswith('velmol/viewer/') and rel.count('/') == 2)


def outside_code(rel):
    """Tests, fuzzers, benches and tools: neither library nor window code."""
    return '/tests/' in rel or '/fuzz/' in rel or rel.startswith(('tests/', 'bench/', 'tools/'))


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

    config, config_tests, config_library, config_helpers = [], [], [], []
    stripped = {rel: strip_code(read(root, rel)) for rel in files}
    # names used other than in a call: callbacks, wherever they are handed on
    used = set()
    for rel in files:
        if window_code(rel):
            used.update(re.findall(r'\b(\w+)\b(?!\s*\()', stripped[rel]))
    for rel in files:
        code = stripped[rel]
        funcs = None
        for m in CONFIG_CALL.finditer(code):
            if CONFIG_DECL.match(code, code.rfind('\n', 0, m.start()) + 1):
                continue
            head = code[code.rfind('\n', 0, m.start()) + 1:m.end() + 3]
            if CONFIG_DECL.search(head):
                continue
            where = '%s:%d' % (rel, line_of(code, m.start()))
            (config_tests if '/tests/' in rel else config).append(where)
            if outside_code(rel):
                continue
            if funcs is None:
                funcs = functions(code)
            fn = enclosing(funcs, code, m.start())
            if fn == 'main':
                continue
            if not window_code(rel):
                config_library.append('%s: %s' % (where, fn or '(outside a function)'))
            elif fn not in used:
                config_helpers.append('%s: %s' % (where, fn or '(outside a function)'))
    listing['program_config()'] = config
    listing['  in library code'] = config_library
    listing['  in window helpers'] = config_helpers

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
    args = [a for a in sys.argv[1:] if a not in ('--list', '--library-config')]
    show = '--list' in sys.argv[1:]
    if len(args) > 1:
        sys.exit('usage: house_counts.py [--list | --library-config] [ROOT]')
    root = os.path.abspath(args[0]) if args else ROOT
    listing, config_tests, nkeys = counts(root)
    if '--library-config' in sys.argv[1:]:
        for p in listing['  in library code']:
            print('%s: program_config() in library code: hand it the configuration' % p)
        sys.exit(1 if listing['  in library code'] else 0)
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
