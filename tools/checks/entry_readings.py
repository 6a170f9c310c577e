#!/usr/bin/env python3
"""Every typed number of the windows goes through the one reading.

An entry handler is a function of the window code (files under a gtk/
folder, the viewer's own files, and any other file that includes GTK)
that takes an entry's text (gtk_entry_get_text, gtk_editable_get_chars),
or that is connected to an entry's "changed" signal. For each the check
finds:

  - a number read in the handler itself by anything but util/numbers
    (atof, strtod, sscanf, std::stod and the like);
  - a handler acting on every keystroke that marks its field with a
    message (show_field_message, a number refused) while its entry is
    connected with a plain g_signal_connect: such a field goes through
    connect_typed_field and typed_field_changed, so that a refused text
    leaves the value from before the edit;
  - a handler calling typed_field_changed that no connect_typed_field
    connects (its entry would have no value from before the edit).

    python3 tools/checks/entry_readings.py [--list] [ROOT]

With --list it prints each entry handler found (file:line: name, how it is
connected). Prints one line per fault and exits 1 when there is one.
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import house_counts  # noqa: E402
import object_keys  # noqa: E402

TAKES_TEXT = re.compile(r'\b(gtk_entry_get_text|gtk_editable_get_chars)\s*\(')
OTHER_READING = re.compile(r'(?<![\w.>])(?:std::)?(atof|atoi|atol|atoll|strtod|strtof|strtold|strtol|strtoll|'
                           r'strtoul|strtoull|sscanf|stod|stof|stold|stoi|stol|stoll|stoul|stoull|from_chars|'
                           r'g_ascii_strtod|g_strtod|g_ascii_strtoll|g_ascii_strtoull|g_ascii_string_to_\w+)\s*\(')
PLAIN_CHANGED = re.compile(r'\bg_signal_connect(?:_after)?\s*\([^;]*?"changed"\s*,\s*(?:G_CALLBACK\s*\(\s*)?(\w+)')
TYPED_CONNECT = re.compile(r'\bconnect_typed_field\s*\([^;]*?,\s*(?:G_CALLBACK\s*\(\s*)?(\w+)')
FIELD_MESSAGE = re.compile(r'\bshow_field_message\s*\(')
TYPED_CHANGED = re.compile(r'\btyped_field_changed\s*\(')
# The one reading's own functions.
HELPERS = {'connect_typed_field', 'typed_field_changed', 'typed_field_written'}
GTK_INCLUDE = re.compile(r'#\s*include\s*[<"](?:gtk/|velmol/core/gtk/)')


def window_file(rel, text):
    if not rel.endswith('.cpp') or house_counts.outside_code(rel):
        return False
    return house_counts.window_code(rel) or bool(GTK_INCLUDE.search(text))


def live_matches(pattern, text, code):
    """The matches of pattern in the text (its signal names are literals)
    that do not start inside a comment or a literal."""
    return [m for m in pattern.finditer(text) if code[m.start()] == text[m.start()]]


def scan(root):
    """(handlers, faults): handlers as (rel, line, name, how), faults as
    text lines."""
    handlers, faults = [], []
    files = []
    for rel in object_keys.source_files(root):
        text = house_counts.read(root, rel)
        if window_file(rel, text):
            files.append((rel, text, house_counts.strip_code(text)))
    defined = set()
    for rel, text, code in files:
        defined.update(name for name, start, body in house_counts.functions(code))
    # A connection may pass through a function that connects the callback
    # it is handed (entry_at(table, ..., G_CALLBACK(handler), ...)).
    plain, typed = set(), set()
    for connect, names in ((PLAIN_CHANGED, plain), (TYPED_CONNECT, typed)):
        wrappers = set()
        for rel, text, code in files:
            for m in live_matches(connect, text, code):
                if m.group(1) in defined:
                    names.add(m.group(1))
            for name, start, body in house_counts.functions(code):
                end = start + len(body) + (code.find('{', start) - start) + 1
                if any(m.group(1) not in defined and start <= m.start() < end
                       for m in live_matches(connect, text, code)):
                    wrappers.add(name)
        for rel, text, code in files:
            for w in wrappers:
                for m in re.finditer(r'\b%s\s*\(([^;]*)' % re.escape(w), code):
                    names.update(re.findall(r'G_CALLBACK\s*\(\s*(\w+)', m.group(1)))
    for rel, text, code in files:
        for name, start, body in house_counts.functions(code):
            if name in HELPERS:
                continue
            takes = TAKES_TEXT.search(body) or TYPED_CHANGED.search(body)
            if not takes and name not in plain and name not in typed:
                continue
            if name in typed:
                how = 'typed field'
            elif name in plain:
                how = 'changed'
            else:
                how = 'reads an entry'
            line = house_counts.line_of(code, start)
            handlers.append((rel, line, name, how))
            where = '%s:%d: %s' % (rel, line, name)
            for m in OTHER_READING.finditer(body):
                faults.append('%s: reads a number with %s, not through util/numbers' % (where, m.group(1)))
            if name in plain and FIELD_MESSAGE.search(body):
                faults.append('%s: reads a number on every keystroke outside typed_field_changed '
                              '(connect its entry with connect_typed_field)' % where)
            if TYPED_CHANGED.search(body) and name not in typed:
                faults.append('%s: calls typed_field_changed, but no connect_typed_field connects it' % where)
    return handlers, faults


def main(argv):
    args = [a for a in argv if not a.startswith('--')]
    root = os.path.abspath(args[0] if args else os.path.join(os.path.dirname(__file__), '..', '..'))
    handlers, faults = scan(root)
    if '--list' in argv:
        for rel, line, name, how in handlers:
            print('%s:%d: %s (%s)' % (rel, line, name, how))
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
