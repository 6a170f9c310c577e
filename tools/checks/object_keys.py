#!/usr/bin/env python3
"""The keys under which widgets carry their data (g_object_get_data,
g_object_set_data, g_object_set_data_full): counts the calls that still
write a key as a bare string, and rewrites them to the named constants of
velmol/core/gtk/object_keys.h.

    python3 tools/checks/object_keys.py count [--list] [ROOT]
    python3 tools/checks/object_keys.py rewrite [ROOT]

count prints "bare-string keys: N calls, K keys" (and with --list every
call); it exits 0. rewrite replaces each key that is one string literal by
velmol::object_key::<name>, adds the include where a file lacks it, and
writes the header again with every key it knows (those already in it keep
their names, new ones are added; keys no file uses any more stay). A call
whose key is anything but one literal (a variable, a table entry, a
concatenation) is left as it is. Running it again changes nothing. The
header is laid out with clang-format when one is found ($CLANG_FORMAT,
clang-format-14, clang-format); run tools/format.sh on the other files it
names afterwards.
"""
import os
import re
import shutil
import subprocess
import sys

HEADER = 'velmol/core/gtk/object_keys.h'
NAMESPACE = 'velmol::object_key'
CALLS = ('g_object_get_data', 'g_object_set_data', 'g_object_set_data_full')
# Where files may include the header (what links velmol_gtk); the others are
# counted but not rewritten.
REWRITE_DIRS = ('velmol/core/gtk', 'velmol/builder/gtk', 'velmol/viewer/', 'quickdeck', 'velsubmit',
                'tools/pictures', 'tools/install', 'bench')
NOT_REWRITTEN = ('velmol/viewer/results/',)
EXTENSIONS = ('.h', '.cpp')

CPP_KEYWORDS = set('''alignas alignof and and_eq asm auto bitand bitor bool break case catch char
char16_t char32_t class compl const constexpr const_cast continue decltype default delete do double
dynamic_cast else enum explicit export extern false float for friend goto if inline int long mutable
namespace new noexcept not not_eq nullptr operator or or_eq private protected public register
reinterpret_cast return short signed sizeof static static_assert static_cast struct switch template
this thread_local throw true try typedef typeid typename union unsigned using virtual void volatile
wchar_t while xor xor_eq'''.split())

STRING = re.compile(r'"(?:[^"\\\n]|\\.)*"')


def source_files(root):
    try:
        out = subprocess.run(['git', '-C', root, 'ls-files', '--cached', '--others', '--exclude-standard',
                              '*.h', '*.cpp'], capture_output=True, text=True, check=True).stdout
        files = out.split()
    except (OSError, subprocess.CalledProcessError):
        files = []
        for d, subdirs, names in os.walk(root):
            subdirs[:] = [s for s in subdirs if not s.startswith('.') and s != 'build' and not s.startswith('build-')
                      and not os.path.exists(os.path.join(d, s, 'CMakeCache.txt'))]
            for n in names:
                if n.endswith(EXTENSIONS):
                    files.append(os.path.relpath(os.path.join(d, n), root))
    return sorted(set(f for f in files if not f.startswith('testdata/') and f != HEADER
                  and os.path.exists(os.path.join(root, f))))


def skip_literal(text, i):
    """Index after the comment or literal starting at i, or i."""
    if text.startswith('//', i):
        j = text.find('\n', i)
        return len(text) if j < 0 else j
    if text.startswith('/*', i):
        j = text.find('*/', i + 2)
        return len(text) if j < 0 else j + 2
    if text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == '_')):
        m = re.match(r'R"([^(\s]*)\(', text[i:])
        if m:
            j = text.find(')' + m.group(1) + '"', i)
            return len(text) if j < 0 else j + len(m.group(1)) + 2
    c = text[i]
    if c in '"\'':
        j = i + 1
        while j < len(text) and text[j] != c and text[j] != '\n':
            j += 2 if text[j] == '\\' else 1
        return j + 1
    return i


def calls(text):
    """(name, [(start, end) of each argument], start) of every call, nested
    ones included, in order."""
    out = []
    i, n = 0, len(text)
    name_re = re.compile(r'\b(%s)\s*\(' % '|'.join(sorted(CALLS, key=len, reverse=True)))
    while i < n:
        j = skip_literal(text, i)
        if j != i:
            i = j
            continue
        m = name_re.match(text, i) if text[i] == 'g' and (i == 0 or not (text[i - 1].isalnum() or
                                                                            text[i - 1] in '_:.>')) else None
        if not m:
            i += 1
            continue
        k = m.end()
        depth, start, args = 0, k, []
        while k < n:
            j = skip_literal(text, k)
            if j != k:
                k = j
                continue
            c = text[k]
            if c in '([{':
                depth += 1
            elif c in ')]}':
                if depth == 0:
                    args.append((start, k))
                    break
                depth -= 1
            elif c == ',' and depth == 0:
                args.append((start, k))
                start = k + 1
            k += 1
        out.append((m.group(1), args, m.start()))
        # on inside the arguments: a call there (a key read to be stored
        # under another) is a call of its own
        i = m.end()
    return out


def literal_text(lit):
    return bytes(lit[1:-1], 'utf-8').decode('unicode_escape')


def bare_key(text, span, joined=False):
    """The key of an argument that is one string literal (or, with joined,
    literals written side by side), or None."""
    arg = text[span[0]:span[1]].strip()
    if STRING.fullmatch(arg):
        return literal_text(arg)
    if joined and re.fullmatch(r'%s(?:\s*%s)+' % (STRING.pattern, STRING.pattern), arg):
        return ''.join(literal_text(x) for x in STRING.findall(arg))
    return None


def value_type(text, call_start, name, args):
    """What the call stores or the caller takes the value as, or None."""
    before = text[max(0, call_start - 80):call_start].rstrip()
    if name == 'g_object_get_data':
        m = re.search(r'static_cast<\s*([\w:]+(?:\s*\*)+)\s*>\s*\($', before) or \
            re.search(r'\(\s*((?:const\s+)?[\w:]+(?:\s*\*)+)\s*\)\s*$', before)
        if m:
            return re.sub(r'\s*\*', ' *', m.group(1)).replace('  ', ' ')
        m = re.search(r'\b(GTK_[A-Z_]+|GDK_[A-Z_]+|G_OBJECT|GPOINTER_TO_INT|GPOINTER_TO_UINT)\s*\($', before)
        if m:
            return macro_type(m.group(1))
        return None
    if len(args) >= 3:
        arg = text[args[2][0]:args[2][1]].strip()
        m = re.match(r'(GINT_TO_POINTER|GUINT_TO_POINTER)\s*\(', arg)
        if m:
            return 'int' if m.group(1) == 'GINT_TO_POINTER' else 'unsigned'
    return None


def macro_type(macro):
    if macro == 'GPOINTER_TO_INT':
        return 'int'
    if macro == 'GPOINTER_TO_UINT':
        return 'unsigned'
    if macro == 'G_OBJECT':
        return 'GObject *'
    prefix, rest = macro.split('_', 1)
    return prefix.capitalize() + ''.join(w.capitalize() for w in rest.split('_')) + ' *'


def identifier(key):
    name = re.sub(r'[^0-9A-Za-z_]+', '_', key).strip('_')
    if not name or name[0].isdigit() or name in CPP_KEYWORDS or name.isupper() or name.startswith('_'):
        name = 'key_' + (name or 'empty')
        if key.startswith('-'):
            name = 'key_minus_' + name[4:]
    return name


def read_header(root):
    """key -> (name, type comment) of the header as it stands."""
    path = os.path.join(root, HEADER)
    known = {}
    if os.path.exists(path):
        with open(path, encoding='utf-8') as f:
            for line in f:
                m = re.match(r'\s*inline constexpr char (\w+)\[\] = ("(?:[^"\\]|\\.)*");(?:\s*//\s*(.*))?$',
                             line)
                if m:
                    key = bytes(m.group(2)[1:-1], 'utf-8').decode('unicode_escape')
                    known[key] = (m.group(1), (m.group(3) or '').strip())
    return known


def c_string(key):
    return '"' + key.replace('\\', '\\\\').replace('"', '\\"') + '"'


def write_header(root, entries):
    lines = [
        '// The keys under which widgets and other objects carry their data',
        '// (g_object_get_data / g_object_set_data): one named constant per key, with',
        '// what the objects hold under it, so that a misspelt key does not compile.',
        '// tools/checks/object_keys.py rewrite adds the keys it finds written as bare',
        '// strings; a new key is added here by hand or by that script.',
        '#ifndef VELMOL_CORE_GTK_OBJECT_KEYS_H',
        '#define VELMOL_CORE_GTK_OBJECT_KEYS_H',
        '',
        'namespace velmol {',
        'namespace object_key {',
        '',
    ]
    for key, (name, what) in sorted(entries.items(), key=lambda e: e[1][0]):
        decl = 'inline constexpr char %s[] = %s;' % (name, c_string(key))
        lines.append(decl + ('  // ' + what if what else ''))
    lines += ['', '}  // namespace object_key', '}  // namespace velmol', '', '#endif', '']
    text = '\n'.join(lines)
    path = os.path.join(root, HEADER)
    # the same keys, names and comments: leave the file as it is (it may be
    # laid out by clang-format)
    if os.path.exists(path) and read_header(root) == entries:
        return False
    tmp = path + '.tmp'
    with open(tmp, 'w', encoding='utf-8') as f:
        f.write(text)
    os.replace(tmp, path)
    formatter = os.environ.get('CLANG_FORMAT') or next(
        (c for c in ('clang-format-14', 'clang-format') if shutil.which(c)), None)
    if formatter:
        subprocess.run([formatter, '-i', '--style=file', path], cwd=root, check=False)
    return True


def each_call(root):
    """(file, text, call, argument spans, offset) of every call with a key."""
    for rel in source_files(root):
        with open(os.path.join(root, rel), encoding='utf-8', errors='replace') as f:
            text = f.read()
        for name, args, at in calls(text):
            if len(args) >= 2:
                yield rel, text, name, args, at


def scan(root):
    """[(file, line, call, key, type)] of every bare-string key."""
    found = []
    for rel, text, name, args, at in each_call(root):
        key = bare_key(text, args[1], joined=True)
        if key is not None:
            found.append((rel, text.count('\n', 0, at) + 1, name, key, value_type(text, at, name, args)))
    return found


def key_types(root, known):
    """key -> what the calls that name it (as a literal or as a constant)
    take or store under it."""
    by_name = {'%s::%s' % (NAMESPACE, name): key for key, (name, _) in known.items()}
    types = {}
    for rel, text, name, args, at in each_call(root):
        key = bare_key(text, args[1])
        if key is None:
            key = by_name.get(text[args[1][0]:args[1][1]].strip())
        typ = value_type(text, at, name, args) if key is not None else None
        if typ:
            types.setdefault(key, set()).add(typ)
    return types


def rewritable(rel):
    return rel.startswith(REWRITE_DIRS) and not rel.startswith(NOT_REWRITTEN)


def add_include(text, rel):
    """The text with the header's include, beside the include that shares
    the longest path with it (a file's own header stays first)."""
    inc = '#include "%s"' % HEADER
    if inc in text:
        return text
    lines = text.split('\n')
    own = os.path.splitext(rel)[0] + '.h'
    quoted = [i for i, l in enumerate(lines)
              if re.match(r'#include\s+"', l) and not l.startswith('#include "%s"' % own)]
    if quoted:
        def shared(i):
            return len(os.path.commonprefix([lines[i], inc]))
        best = max(quoted, key=lambda i: (shared(i), -i))
        at = best + 1 if lines[best] < inc else best
        # further along the run of includes beside it while they sort before
        while at < len(lines) and at in quoted and lines[at] < inc and \
                shared(at) >= shared(best):
            at += 1
        lines.insert(at, inc)
        return '\n'.join(lines)
    angled = [i for i, l in enumerate(lines) if re.match(r'#include\s+<', l)]
    at = angled[-1] + 1 if angled else 0
    lines[at:at] = ['', inc]
    return '\n'.join(lines)


def rewrite(root):
    known = read_header(root)
    names = {name for name, _ in known.values()}
    types = key_types(root, known)
    changed = []
    for rel in source_files(root):
        if not rewritable(rel):
            continue
        path = os.path.join(root, rel)
        with open(path, encoding='utf-8') as f:
            text = f.read()
        edits = []
        for name, args, at in calls(text):
            if len(args) < 2:
                continue
            key = bare_key(text, args[1])
            if key is None:
                continue
            if key not in known:
                ident = identifier(key)
                base, n = ident, 2
                while ident in names:
                    ident = '%s_%d' % (base, n)
                    n += 1
                names.add(ident)
                known[key] = (ident, '')
            s, e = args[1]
            lead = len(text[s:e]) - len(text[s:e].lstrip())
            trail = len(text[s:e]) - len(text[s:e].rstrip())
            edits.append((s + lead, e - trail, '%s::%s' % (NAMESPACE, known[key][0])))
        if not edits:
            continue
        # from the end, so that an edit does not move the next (a call
        # nested in the object argument has its key before the outer one's)
        for s, e, new in sorted(edits, reverse=True):
            text = text[:s] + new + text[e:]
        text = add_include(text, rel)
        tmp = path + '.tmp'
        with open(tmp, 'w', encoding='utf-8') as f:
            f.write(text)
        os.replace(tmp, path)
        changed.append(rel)
    # what each key holds, from the calls that say it (casts and the
    # pointer-to-integer macros); a key with no such call keeps its comment
    for key, (name, what) in list(known.items()):
        if key in types:
            known[key] = (name, ' or '.join(sorted(types[key])))
    if write_header(root, known):
        changed.append(HEADER)
    return changed


ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))

if __name__ == '__main__':
    args = sys.argv[1:]
    if not args or args[0] not in ('count', 'rewrite'):
        sys.exit(__doc__.strip().split('\n\n')[1])
    listing = '--list' in args
    rest = [a for a in args[1:] if a != '--list']
    root = os.path.abspath(rest[0]) if rest else ROOT
    if args[0] == 'count':
        found = scan(root)
        if listing:
            for rel, line, name, key, typ in found:
                print('%s:%d: %s "%s"' % (rel, line, name, key))
        print('bare-string keys: %d calls, %d keys' % (len(found), len({f[3] for f in found})))
    else:
        for rel in rewrite(root):
            print(rel)
