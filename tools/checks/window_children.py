#!/usr/bin/env python3
"""Every program the windows start is reaped as soon as it ends.

Window code (every folder gtk/ and the viewer's own files, velmol/viewer/*)
starts a child with child_run_start, launch_ext_app_reaped (a GLib child
watch reaps it) or launch_ext_app_reaped_by with the reaper named. A call of
launch_ext_app or launch_ext_app_to leaves the child to the launcher's
table, which reaps it only when the next child starts or when someone asks
whether it is alive: a program nobody waits for (a viewer, an editor) would
stay in the process table as a zombie after it ends.

    python3 tools/checks/window_children.py [ROOT]

Prints each such call in window code (tests, fuzzers and benches apart;
comments and string literals are not read) and exits 1 when there is one.
"""
import os
import re
import sys

import house_counts
import object_keys

PLAIN_START = re.compile(r'\b(launch_ext_app|launch_ext_app_to)\s*\(')


def plain_starts(root):
    found = []
    for rel in object_keys.source_files(root):
        if not house_counts.window_code(rel) or house_counts.outside_code(rel):
            continue
        code = house_counts.strip_code(house_counts.read(root, rel))
        for m in PLAIN_START.finditer(code):
            found.append('%s:%d: %s' % (rel, house_counts.line_of(code, m.start()), m.group(1)))
    return found


if __name__ == '__main__':
    if len(sys.argv) > 2:
        sys.exit('usage: window_children.py [ROOT]')
    root = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else house_counts.ROOT
    places = plain_starts(root)
    for p in places:
        print('%s in window code: the child is reaped only at the next start; '
              'use launch_ext_app_reaped or child_run_start' % p)
    sys.exit(1 if places else 0)
