#!/usr/bin/env python3
"""Fails when a file includes what the target it is built into does not
link, or targets depend on each other in a cycle.

The dependencies are declared once, in CMake: the build writes
<build>/link_graph.json (tools/checks/link_graph.cmake), every target with
the files it is built from and what it links. A target may include the
headers of the targets it links, directly or through them, and of the
packages among those links. So the molecule core, which links no OpenGL,
cannot include <GL/gl.h>, and a library that wants GTK has to say so in
its CMakeLists.txt, where the layering is reviewed.

A library also may not link what its "display" column in CONTRIBUTING.md's
table rules out (DISPLAY below), directly or through what it links: the
display-free libraries no GTK, GDK or GL, the GLib and rendering ones no
GTK.

Besides that an include fails when
  - it names a project header in angle brackets (project headers are
    written "dir/file.h" from the source root);
  - it is relative ("../x.h", "./x.h", or a name that only resolves next
    to the including file);
  - it names a header in angle brackets that is neither a system header
    nor one of the packages below (add it to PACKAGE_HEADERS);
  - a product target (one built from no file under a tests/ directory)
    includes a header under a tests/ directory: test helpers are for test
    programs;
and a source file fails that no target is built from (a new folder, or a
file left out of its CMakeLists.txt), and so does an include the check
cannot read (one naming a macro, or with a comment inside it).

What a target links is classified before anything is checked against it,
and what cannot be classified fails with its name: every link item is a
target of the build, an imported package (IMPORTED), a package's library
by its plain name, -l name or file path (OUTSIDE_LIBRARIES), or one of the
linker flags of LINK_FLAGS; a generator expression is read only in the
forms whose linked item is plain ($<LINK_ONLY:x>, $<BUILD_INTERFACE:x>,
and $<condition:x>, taken as linked). Every library has its row in
DISPLAY (an INTERFACE library of no files of its own is checked through
those linking it, a module is loaded into test or bench programs); a
library with a row is a product library, which is built from no file under
tests/ and links no test framework. A header is part of the target its
.cpp is built into; a header without a .cpp is part of the lowest library
declared with files in its directory, or else (a test helper) of every
program that includes it.

    python3 tools/checks/library_layers.py [--graph FILE] [ROOT]

FILE defaults to ROOT/build/link_graph.json.
"""
import argparse
import json
import os
import re
import sys

import unit_cycles

# Imported targets and library files -> the package they are.
IMPORTED = [
    (re.compile(r'^PkgConfig::GTK2$'), 'GTK'),
    (re.compile(r'^PkgConfig::GLIB2$'), 'GLIB'),
    (re.compile(r'^OpenGL::(GL|OpenGL|GLX)$'), 'OpenGL'),
    (re.compile(r'^OpenGL::GLU$'), 'GLU'),
    (re.compile(r'^GLUT::GLUT$'), 'GLUT'),
    (re.compile(r'^JPEG::JPEG$'), 'JPEG'),
    (re.compile(r'^GTest::'), 'GTest'),
    (re.compile(r'^Threads::Threads$'), 'Threads'),
    (re.compile(r'(^|/)lib(openblas|blas|lapack|cblas)[^/]*$'), 'BLAS'),
    (re.compile(r'(^|/)libpvm3[^/]*$'), 'PVM'),
]

# Libraries of the packages as a plain name, "-l<name>" or a file path
# (lib<name>.so..., lib<name>.a): the name -> the package. Names of the C
# library (dl, m, rt) are the system's.
OUTSIDE_LIBRARIES = [
    (re.compile(r'^(gtk|gdk)-x11-2\.0$|^(gtkglext|gdkglext)-x11-1\.0$|^gdk_pixbuf-2\.0$|'
                r'^pango(cairo|ft2)?-1\.0$|^cairo$|^X11$|^Xmu$|^atk-1\.0$'), 'GTK'),
    (re.compile(r'^glib-2\.0$'), 'GLIB'),
    (re.compile(r'^gobject-2\.0$'), 'GObject'),
    (re.compile(r'^gio-2\.0$'), 'GIO'),
    (re.compile(r'^(GL|OpenGL|GLX|GLdispatch)$'), 'OpenGL'),
    (re.compile(r'^GLU$'), 'GLU'),
    (re.compile(r'^glut$'), 'GLUT'),
    (re.compile(r'^jpeg$'), 'JPEG'),
    (re.compile(r'^(openblas[a-z0-9_]*|blas|cblas|lapack|lapacke)$'), 'BLAS'),
    (re.compile(r'^pvm3$'), 'PVM'),
    (re.compile(r'^(gtest|gtest_main|gmock|gmock_main)$'), 'GTest'),
    (re.compile(r'^pthread$'), 'Threads'),
    (re.compile(r'^(dl|m|rt)$'), 'System'),
]

# Linker flags a target may carry among its links (the whole-archive
# bracket of core_link_all_test); any other flag is unclassified.
LINK_FLAGS = {'-Wl,--whole-archive', '-Wl,--no-whole-archive', '-Wl,--as-needed',
              '-Wl,--no-as-needed'}

# What linking a package brings along: gtk+-2.0 with gtkglext-1.0 links
# GObject, GIO, GL and GLU too (see pkg-config --libs); glib-2.0 is GLib
# alone.
PACKAGE_BRINGS = {
    'GTK': {'GLIB', 'GObject', 'GIO', 'OpenGL', 'GLU'},
    'GLUT': {'OpenGL'},
}

# The display column of CONTRIBUTING.md's library table: library -> the
# packages it must not link. GTK 2 is GTK and GDK in one package.
NO_DISPLAY = {'GTK', 'OpenGL', 'GLU', 'GLUT'}
NO_GTK = {'GTK'}
ANY_DISPLAY = set()
DISPLAY = {
    'vel_util': NO_DISPLAY, 'logsift_lib': NO_DISPLAY, 'geomrelax_lib': NO_DISPLAY,
    'velpoint_lib': NO_DISPLAY, 'quickdeck_lib': NO_DISPLAY, 'velmol_core': NO_DISPLAY,
    'velsubmit_lib': NO_DISPLAY, 'velmol_builder': NO_DISPLAY,
    # the PVM stand-in's deck reader, built beside velsubmit
    'vel_pvm_deck': NO_DISPLAY,
    'velmol_glib': NO_GTK, 'velmol_results': NO_GTK, 'velmol_render': NO_GTK,
    'velmol_gtk': ANY_DISPLAY, 'velmol_builder_gtk': ANY_DISPLAY, 'velmol_viewer': ANY_DISPLAY,
    'quickdeck_gui': ANY_DISPLAY, 'velsubmit_gui': ANY_DISPLAY,
}

# Header (exact name or directory prefix ending in '/') -> package.
PACKAGE_HEADERS = [
    ('gtk/', 'GTK'), ('gdk/', 'GTK'), ('gdk-pixbuf/', 'GTK'), ('pango/', 'GTK'),
    ('cairo', 'GTK'), ('X11/', 'GTK'), ('gtkgl/', 'GTK'),
    ('glib.h', 'GLIB'), ('glib/', 'GLIB'), ('glib-unix.h', 'GLIB'),
    ('glib-object.h', 'GObject'), ('gobject/', 'GObject'),
    ('gio/', 'GIO'),
    ('GL/gl.h', 'OpenGL'), ('GL/glext.h', 'OpenGL'), ('GL/glx.h', 'OpenGL'),
    ('GL/glxext.h', 'OpenGL'),
    ('GL/glu.h', 'GLU'),
    ('GL/glut.h', 'GLUT'), ('GL/freeglut.h', 'GLUT'), ('GL/freeglut_std.h', 'GLUT'),
    ('jpeglib.h', 'JPEG'),
    ('cblas.h', 'BLAS'), ('lapacke.h', 'BLAS'), ('f77blas.h', 'BLAS'),
    ('gtest/', 'GTest'), ('gmock/', 'GTest'),
    ('pvm3.h', 'PVM'),
]

# The C and C++ libraries, POSIX and the compiler's own headers.
SYSTEM_HEADER = re.compile(
    r'^([a-z_]+'                                # <vector>, <cstdio>, <filesystem>
    r'|(assert|complex|ctype|dirent|dlfcn|errno|fcntl|fenv|float|ftw|glob|iconv|'
    r'inttypes|langinfo|libgen|limits|link|locale|malloc|math|poll|pthread|pwd|'
    r'sched|setjmp|signal|spawn|stdarg|stdbool|stddef|stdint|stdio|stdlib|'
    r'string|strings|syslog|termios|time|unistd|wchar|wctype|execinfo|grp|'
    r'netdb|ucontext)\.h'
    r'|(sys|netinet|arpa|linux)/[a-z_/]+\.h'
    r'|[a-z]*intrin\.h|cpuid\.h)$')

SOURCE_EXT = ('.h', '.hpp', '.c', '.cc', '.cpp')
# Not sources of the build: fixtures and build trees.
SKIP_DIRS = ('.git', 'testdata')


def package_of_link(item):
    """The package a link item that is no target is, or None."""
    for pattern, package in IMPORTED:
        if pattern.search(item):
            return package
    name = item
    if name.startswith('-l'):
        name = name[2:]
    elif '/' in name:
        m = re.match(r'^lib(.+?)(\.so(\.[0-9.]+)?|\.a)$', os.path.basename(name))
        if not m:
            return None
        name = m.group(1)
    elif '::' in name or name.startswith('-'):
        return None
    for pattern, package in OUTSIDE_LIBRARIES:
        if pattern.match(name):
            return package
    return None


def _closing(text, i):
    """The index of the '>' closing the generator expression opened at
    text[i:i + 2] == '$<', or -1."""
    depth, j = 0, i
    while j < len(text):
        if text.startswith('$<', j):
            depth += 1
            j += 2
            continue
        if text[j] == '>':
            depth -= 1
            if depth == 0:
                return j
        j += 1
    return -1


def unwrap_link(item):
    """The item a generator expression links, or the item itself; None for
    a generator expression of any other form. $<LINK_ONLY:x> and
    $<BUILD_INTERFACE:x> link x, $<condition:x> is taken as linking x."""
    while item.startswith('$<'):
        if _closing(item, 0) != len(item) - 1:
            return None
        body = item[2:-1]
        for head in ('LINK_ONLY:', 'BUILD_INTERFACE:'):
            if body.startswith(head):
                item = body[len(head):]
                break
        else:
            if not body.startswith('$<'):
                return None
            j = _closing(body, 0)
            if j < 0 or body[j + 1:j + 2] != ':':
                return None
            item = body[j + 2:]
        if not item or ';' in item:
            return None
    return item


def package_of_header(inc):
    for name, package in PACKAGE_HEADERS:
        if inc == name or (name.endswith('/') and inc.startswith(name)) or \
                (not name.endswith(('/', '.h')) and inc.startswith(name)):
            return package
    return None


def load_graph(path):
    with open(path, encoding='utf-8') as f:
        data = json.load(f)
    targets = data['targets']
    # what a static library passes on to those linking it is written
    # $<LINK_ONLY:x>; a generator expression of another form is kept as
    # written, for unclassified() to name
    for t in targets.values():
        links = []
        for item in t['links']:
            plain = unwrap_link(item)
            item = plain if plain is not None else item
            if item not in links:
                links.append(item)
        t['links'] = links
    return targets


def unclassified(targets):
    """(target, item) of each link item that is neither a target of the
    build, nor a known package, nor a known linker flag."""
    found = []
    for name in sorted(targets):
        for item in targets[name]['links']:
            if item in targets or item in LINK_FLAGS or package_of_link(item):
                continue
            found.append((name, item))
    return found


def closures(targets):
    """target -> every target and package it reaches through its links."""
    direct = {}
    for name, t in targets.items():
        deps = set()
        for item in t['links']:
            if item in targets:
                deps.add(item)
            else:
                package = package_of_link(item)
                if package:
                    deps.add(package)
                    deps |= PACKAGE_BRINGS.get(package, set())
        direct[name] = deps
    # A module loaded into a program builds against the program's headers
    # without linking what defines them (VEL_HEADERS_OF in CMake).
    reach = {name: direct[name] | set(t.get('headers_of', ())) for name, t in targets.items()}
    out = {}
    for name in targets:
        seen, todo = set(), [name]
        while todo:
            for d in reach.get(todo.pop(), ()):
                if d not in seen:
                    seen.add(d)
                    todo.append(d)
        out[name] = seen
    return out, direct


def is_library(t):
    return t['type'] in ('STATIC_LIBRARY', 'SHARED_LIBRARY', 'OBJECT_LIBRARY', 'INTERFACE_LIBRARY')


def in_tests(rel):
    return 'tests' in rel.split('/')[:-1]


def needs_display_row(t):
    """A library of code of its own, which the display table must place."""
    if t['type'] == 'MODULE_LIBRARY':
        return False
    if t['type'] == 'INTERFACE_LIBRARY':
        return bool(t['sources'])
    return is_library(t)


def display_links(targets):
    """(library, packages, chain) of each library linking what its display
    column rules out: the packages it reaches and the chain of links to the
    first of them."""
    found = []
    for name in sorted(DISPLAY):
        if name not in targets:
            continue
        came_from, todo = {name: None}, [name]
        packages, chain = set(), None
        while todo:
            here = todo.pop(0)
            for item in targets[here]['links']:
                if item in targets:
                    if item not in came_from:
                        came_from[item] = here
                        todo.append(item)
                    continue
                package = package_of_link(item)
                brought = ({package} | PACKAGE_BRINGS.get(package, set())) & DISPLAY[name] if package else set()
                if brought and chain is None:
                    chain, at = [item], here
                    while at is not None:
                        chain.append(at)
                        at = came_from[at]
                packages |= brought
        if packages:
            found.append((name, sorted(packages), ' -> '.join(reversed(chain))))
    return found


def tree_files(root):
    for d, subdirs, files in os.walk(root):
        rel_d = os.path.relpath(d, root)
        subdirs[:] = sorted(s for s in subdirs
                            if not (rel_d == '.' and s in SKIP_DIRS) and s != 'build' and not s.startswith('build-')
                            and not os.path.exists(os.path.join(d, s, 'CMakeCache.txt')))
        for f in sorted(files):
            if f.endswith(SOURCE_EXT):
                yield os.path.normpath(os.path.join(rel_d, f))


def strip_comments(text):
    """The text with its comments blanked (a newline kept for each one a
    comment held), string and character literals left as they are."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if c == '/' and text.startswith('//', i):
            j = text.find('\n', i)
            i = n if j < 0 else j
            out.append(' ')
        elif c == '/' and text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append(' ' + '\n' * text.count('\n', i, j))
            i = j
        elif c == 'R' and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == '_')):
            m = re.match(r'R"([^()\\ ]{0,16})\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(')' + m.group(1) + '"', i + m.end())
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append(text[i:j])
            i = j
        elif c in '"\'':
            j = i + 1
            while j < n and text[j] != c and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            out.append(text[i:j + 1])
            i = j + 1
        else:
            out.append(c)
            i += 1
    return ''.join(out)


INCLUDE_LINE = re.compile(r'^[ \t]*#[ \t]*include\b(.*)$', re.M)
INCLUDE_NAME = re.compile(r'^\s*([<"])([^">]+)[">]\s*$')


def read_includes(root, rel, unreadable=None):
    """(kind, name) of each include of the file; the text of each include
    that names no file in quotes or brackets (a macro) is appended to
    unreadable when it is given."""
    with open(os.path.join(root, rel), encoding='utf-8', errors='replace') as f:
        text = strip_comments(f.read())
    found = []
    for m in INCLUDE_LINE.finditer(text):
        name = INCLUDE_NAME.match(m.group(1))
        if name:
            found.append((name.group(1), name.group(2)))
        elif unreadable is not None:
            unreadable.append(m.group(1).strip())
    return found


def owners_of(root, targets, closure, files):
    """file -> targets it is built into."""
    owner = {}
    for name, t in targets.items():
        for s in t['sources']:
            owner.setdefault(os.path.normpath(s), set()).add(name)
    by_dir = {}
    for rel, names in owner.items():
        by_dir.setdefault(os.path.dirname(rel), set()).update(names)
    shared = set()
    for rel in files:
        if rel in owner or not rel.endswith(('.h', '.hpp')):
            continue
        stem = os.path.splitext(rel)[0]
        for ext in ('.cpp', '.cc', '.c'):
            if stem + ext in owner:
                owner[rel] = set(owner[stem + ext])
                break
        else:
            here = by_dir.get(os.path.dirname(rel), set())
            libs = sorted((n for n in here if is_library(targets[n])),
                          key=lambda n: (len(closure[n]), n))
            if libs:
                owner[rel] = {libs[0]}
            else:
                shared.add(rel)
    # A header of programs only (test helpers) is part of every program
    # that includes it, directly or through another header.
    includes = {rel: [os.path.normpath(i) for k, i in read_includes(root, rel) if k == '"']
                for rel in files}
    changed = True
    while changed:
        changed = False
        for rel in files:
            names = owner.get(rel)
            if not names:
                continue
            for inc in includes[rel]:
                if inc in shared and not names <= owner.setdefault(inc, set()):
                    owner[inc] |= names
                    changed = True
    for rel in shared:
        if not owner.get(rel):
            owner.pop(rel, None)
    return owner, shared


def problems(root, graph_path):
    targets = load_graph(graph_path)
    closure, direct = closures(targets)
    files = set(tree_files(root))
    owner, shared = owners_of(root, targets, closure, files)
    found = []
    # A library of the display table is a product library whatever it is
    # built from; a program is a test program when it is built from a file
    # under tests/.
    product = {name for name, t in targets.items()
               if name in DISPLAY or
               t['sources'] and not any(in_tests(os.path.normpath(x)) for x in t['sources'])}
    for name, item in unclassified(targets):
        found.append('%s links %s, which is neither a target of the build nor a known outside'
                     ' library (name it in OUTSIDE_LIBRARIES or IMPORTED)' % (name, item))
    for name in sorted(targets):
        if needs_display_row(targets[name]) and name not in DISPLAY:
            found.append('%s: a library with no row in the display table (add it to DISPLAY'
                         ' and to CONTRIBUTING.md\'s table)' % name)
    for name in sorted(product & set(DISPLAY)):
        if name not in targets:
            continue
        for x in targets[name]['sources']:
            if in_tests(os.path.normpath(x)):
                found.append('%s is built from %s, under tests/ (test code goes into test programs)'
                             % (name, os.path.normpath(x)))
        if 'GTest' in closure[name]:
            found.append('%s links GTest, which a product library does not link' % name)
    for name, packages, chain in display_links(targets):
        found.append('%s links %s, which its display column rules out (%s)'
                     % (name, ', '.join(packages), chain))
    edges = {name: set() for name in targets}
    for rel in sorted(files):
        if rel not in owner:
            found.append('%s: no target is built from it (add it to a CMakeLists.txt)' % rel)
            continue
        names = sorted(owner[rel])
        unreadable = []
        includes = read_includes(root, rel, unreadable)
        for text in unreadable:
            found.append('%s: include %s names no file the check can read (write the header\'s'
                         ' name in quotes or angle brackets)' % (rel, text))
        for kind, inc in includes:
            if kind == '"':
                norm = os.path.normpath(inc)
                if inc.startswith(('./', '../')) or '/../' in inc or norm != inc:
                    found.append('%s: relative include "%s" (name it from the source root)' % (rel, inc))
                    continue
                if not os.path.exists(os.path.join(root, inc)):
                    here = os.path.join(os.path.dirname(rel), inc)
                    if os.path.exists(os.path.join(root, here)):
                        found.append('%s: relative include "%s" (name it from the source root: "%s")'
                                     % (rel, inc, os.path.normpath(here)))
                    else:
                        found.append('%s: "%s" is no file below the source root' % (rel, inc))
                    continue
                if in_tests(norm):
                    refused = [name for name in names if name in product]
                    if refused:
                        found.append('%s: %s includes the test helper "%s" (a header under tests/'
                                     ' is for test programs)' % (rel, '/'.join(refused), inc))
                        continue
                theirs = owner.get(norm)
                if theirs is None:
                    continue  # reported as a file no target is built from
                for name in names:
                    if name in theirs:
                        continue
                    reach = closure[name] & theirs
                    if reach:
                        edges[name].update(reach)
                        continue
                    found.append('%s: %s includes "%s" of %s, which it does not link'
                                 % (rel, name, inc, '/'.join(sorted(theirs))))
            else:
                if os.path.exists(os.path.join(root, inc)) or \
                        os.path.exists(os.path.join(root, os.path.dirname(rel), inc)):
                    found.append('%s: project header <%s> in angle brackets (write "%s")'
                                 % (rel, inc, inc if os.path.exists(os.path.join(root, inc))
                                    else os.path.normpath(os.path.join(os.path.dirname(rel), inc))))
                    continue
                package = package_of_header(inc)
                if package is None:
                    if not SYSTEM_HEADER.match(inc):
                        found.append('%s: <%s> is neither a system header nor of a known package'
                                     ' (add it to PACKAGE_HEADERS)' % (rel, inc))
                    continue
                for name in names:
                    if package not in closure[name]:
                        found.append('%s: %s includes <%s> of %s, which it does not link'
                                     % (rel, name, inc, package))
    for comp in unit_cycles.cycles(edges):
        found.append('targets including each other: ' + ' '.join(comp))
    for comp in unit_cycles.cycles({n: {d for d in ds if d in targets} for n, ds in direct.items()}):
        found.append('targets linking each other: ' + ' '.join(comp))
    return found


ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))

if __name__ == '__main__':
    parser = argparse.ArgumentParser(description='Checks includes against the link graph.')
    parser.add_argument('--graph', help='link_graph.json the build wrote')
    parser.add_argument('root', nargs='?', default=ROOT)
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    graph = args.graph or os.path.join(root, 'build', 'link_graph.json')
    if not os.path.exists(graph):
        sys.exit('%s: no link graph (configure the build first)' % graph)
    found = problems(root, graph)
    for p in found:
        print(p)
    sys.exit(1 if found else 0)
