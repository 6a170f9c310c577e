#!/usr/bin/env python3
"""Every editable text entry of quickdeck's Job Parameters window has a
"changed" handler that gives back a refused text (refuse_field_text), so no
text field can put a line break into the deck; and Save's basis check reads
the deck's lines (deck_names_basis), not a search of its text.

Usage: deck_fields.py [source root]   (default: the tree this file is in)
Prints one line per fault and exits 1 when there is any.
"""
import os
import re
import sys

root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
faults = []


def read(rel):
    with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
        return f.read()


def body_of(text, name):
    """The text of the function definition of that name, up to its closing
    brace at the start of a line; None when there is none."""
    m = re.search(r"^\w[^\n;]*\b" + re.escape(name) + r"\([^;{]*\)\s*\n\{\n", text, re.M)
    if not m:
        return None
    end = text.find("\n}\n", m.end())
    return text[m.end():end if end >= 0 else len(text)]


form = read("quickdeck/form.cpp")
entries = re.findall(r"q->(\w+)\s*=\s*entry\(", form)
handlers = {}
for e, h in re.findall(r'\bon\(q->(\w+),\s*"changed",\s*G_CALLBACK\((\w+)\)', form):
    handlers.setdefault(e, []).append(h)
for e in entries:
    hs = handlers.get(e, [])
    if not hs:
        faults.append("quickdeck/form.cpp: %s: a text entry without a \"changed\" handler" % e)
        continue
    for h in hs:
        body = body_of(form, h)
        if body is None or "refuse_field_text(" not in body:
            faults.append("quickdeck/form.cpp: %s: handler %s takes a text without refuse_field_text" % (e, h))

rules = read("quickdeck/job_rules.cpp")
for n, line in enumerate(rules.splitlines(), 1):
    if re.search(r'\.find\(\s*"(BASIS|SEMI)', line):
        faults.append("quickdeck/job_rules.cpp:%d: the basis is searched in the text, not read from its lines" % n)

for f in faults:
    print(f)
sys.exit(1 if faults else 0)
