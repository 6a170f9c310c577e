#!/usr/bin/env python3
"""Fails when a library includes a library it must not know, or libraries
depend on each other in a cycle.

The libraries, the files each is built from and the ones each may include
are the table below: it is the map of the layers. Velmol's molecule core
knows no pixels, the drawing knows no widgets, the builder's edits and the
viewer's rules know no widgets, and only the window shells see GTK. A file
of a library depends on another library when it includes a header of that
library's files by its path below the source root. Includes of <gtk/...>,
<gdk/...> and <glib.h> count as the libraries GTK and GLIB.

    python3 tools/checks/library_layers.py [ROOT]
"""
import os
import re
import sys

import unit_cycles

# name: (directory, file stems or None for the directory's other files,
#        libraries it may include)
LIBRARIES = {
    'vel_util': ('util', None, []),
    'logsift_lib': ('logsift', None, ['vel_util']),
    'geomrelax_lib': ('geomrelax', None, ['vel_util']),
    'velpoint_lib': ('velpoint', None, ['vel_util']),
    'velmol_core': ('velmol/core', None, ['vel_util']),
    'velmol_glib': ('velmol/core/glib', None, ['velmol_core', 'vel_util', 'GLIB']),
    'velmol_gtk': ('velmol/core/gtk', None,
                   ['velmol_glib', 'velmol_core', 'vel_util', 'GTK', 'GLIB']),
    'velmol_render': ('velmol/render', None, ['velmol_core', 'vel_util']),
    'velmol_builder': ('velmol/builder', None, ['velmol_core', 'vel_util']),
    'velmol_results': ('velmol/viewer/results', None,
                       ['velmol_render', 'velmol_glib', 'velmol_core', 'vel_util', 'GLIB']),
    'velmol_builder_gtk': ('velmol/builder/gtk', None,
                           ['velmol_builder', 'velmol_render', 'velmol_gtk', 'velmol_glib',
                            'velmol_core', 'vel_util', 'GTK', 'GLIB']),
    'velmol_viewer': ('velmol/viewer', None,
                      ['velmol_builder_gtk', 'velmol_results', 'velmol_builder', 'velmol_render',
                       'velmol_gtk', 'velmol_glib', 'velmol_core', 'vel_util', 'GTK', 'GLIB']),
    'quickdeck_gui': ('quickdeck', ['form', 'main'],
                      ['quickdeck_lib', 'velmol_gtk', 'velmol_glib', 'velmol_core', 'vel_util',
                       'GTK', 'GLIB']),
    'quickdeck_lib': ('quickdeck', None, ['vel_util']),
    'velsubmit_gui': ('velsubmit', ['submit_window', 'main'],
                      ['velsubmit_lib', 'velmol_gtk', 'velmol_glib', 'velmol_core', 'vel_util',
                       'GTK', 'GLIB']),
    'velsubmit_lib': ('velsubmit', None, ['velmol_core', 'vel_util']),
}

INCLUDE = re.compile(r'^\s*#\s*include\s+([<"])([^">]+)[">]', re.M)


def files_of(root):
    """Source file (relative path) -> library name."""
    owner = {}
    for name, (directory, stems, _) in LIBRARIES.items():
        d = os.path.join(root, directory)
        if not os.path.isdir(d):
            continue
        for f in sorted(os.listdir(d)):
            stem, ext = os.path.splitext(f)
            if ext not in ('.h', '.cpp'):
                continue
            rel = directory + '/' + f
            if stems is not None and stem in stems:
                owner[rel] = name
            elif stems is None:
                owner.setdefault(rel, name)
    # a named file belongs to its own library even when the catch-all came first
    for name, (directory, stems, _) in LIBRARIES.items():
        for stem in stems or []:
            for ext in ('.h', '.cpp'):
                rel = directory + '/' + stem + ext
                if os.path.exists(os.path.join(root, rel)):
                    owner[rel] = name
    return owner


def graph(root):
    """library -> {library it includes: first file that does}"""
    owner = files_of(root)
    edges = {name: {} for name in LIBRARIES}
    for rel, lib in sorted(owner.items()):
        with open(os.path.join(root, rel), encoding='utf-8', errors='replace') as f:
            text = f.read()
        for kind, inc in INCLUDE.findall(text):
            if kind == '<':
                if inc.startswith(('gtk/', 'gdk/')):
                    other = 'GTK'
                elif inc == 'glib.h' or inc.startswith('glib/'):
                    other = 'GLIB'
                else:
                    continue
            else:
                other = owner.get(inc)
            if other and other != lib:
                edges[lib].setdefault(other, rel)
    return edges


def cycles(edges):
    """Groups of libraries that depend on each other (GTK and GLIB are no
    libraries of the table)."""
    return unit_cycles.cycles({v: {w for w in ws if w in edges} for v, ws in edges.items()})


def problems(root):
    edges = graph(root)
    found = []
    for lib, others in sorted(edges.items()):
        allowed = set(LIBRARIES[lib][2])
        for other, rel in sorted(others.items()):
            if other not in allowed:
                found.append('%s includes %s (%s), which it must not know' % (lib, other, rel))
    for comp in cycles(edges):
        found.append('libraries depending on each other: ' + ' '.join(comp))
    # the table itself must be layered
    table = {name: set(spec[2]) for name, spec in LIBRARIES.items()}
    for comp in cycles(table):
        found.append('the layer table lets libraries depend on each other: ' + ' '.join(comp))
    return found


ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))

if __name__ == '__main__':
    if len(sys.argv) > 2:
        sys.exit('usage: library_layers.py [ROOT]')
    root = os.path.abspath(sys.argv[1]) if len(sys.argv) == 2 else ROOT
    found = problems(root)
    for p in found:
        print(p)
    sys.exit(1 if found else 0)
