#!/usr/bin/env python3
"""Prints how the velmol windows reach their records and redraw: object-data
calls, uses of the view record's key, direct redraw/update calls (outside
their definitions and the document's subscriptions), and window pointers
held in the molecule's records. Tests, fuzzers and benchmarks are left out.

Usage: document_counts.py [source root]   (default: the tree this file is in)
"""
import os
import re
import sys

root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
areas = ["velmol", "quickdeck", "velsubmit"]


def sources():
    for area in areas:
        for d, dirs, files in os.walk(os.path.join(root, area)):
            dirs[:] = [x for x in dirs if x not in ("tests", "fuzz")]
            for f in files:
                if f.endswith((".cpp", ".h")):
                    yield os.path.join(d, f)


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


counts = {"g_object_[gs]et_data calls": 0, '"model_data" uses': 0,
          "direct viewer_redraw/info_win_update/graph_area_redraw calls": 0,
          "direct redraw(b) calls of the builder window": 0,
          "void * window pointers in the model's records": 0}
call = re.compile(r"\b(viewer_redraw|info_win_update|graph_area_redraw)\s*\(")
definition = re.compile(r"^\s*void\s+(viewer_redraw|info_win_update|graph_area_redraw)\s*\(", re.M)
for path in sources():
    text = strip_comments(open(path, encoding="utf-8", errors="replace").read())
    counts["g_object_[gs]et_data calls"] += len(re.findall(r"\bg_object_[gs]et_data(_full)?\s*\(", text))
    counts['"model_data" uses'] += text.count('"model_data"')
    if path.endswith(".cpp"):
        counts["direct viewer_redraw/info_win_update/graph_area_redraw calls"] += (
            len(call.findall(text)) - len(definition.findall(text)))
        if "builder/gtk" in path:
            counts["direct redraw(b) calls of the builder window"] += len(
                re.findall(r"(?<![\w:])(?:builder_gtk::)?redraw\((?!builder_win)", text))
records = strip_comments(open(os.path.join(root, "velmol/core/records.h")).read())
for decl in re.findall(r"void\s*\*[^;()]*;", records):
    counts["void * window pointers in the model's records"] += len(
        [n for n in re.findall(r"\*\s*(\w+)", decl) if n.endswith("_window")])
for k, v in counts.items():
    print(f"{v:6d}  {k}")
