#!/usr/bin/python3
"""Per-kind entity counts of DXF files as ezdxf reads them, as JSON.

Usage: ezdxf_counts.py LIST_FILE OUTPUT_JSON
LIST_FILE holds one DXF path per line. For each path the output has
  "ok": whether ezdxf read it, "recovered": read only by ezdxf.recover,
  "error": the reason when it could not be read,
  "entities": {dxftype: count} of the ENTITIES section (model space and the
              active paper space),
  "blocks": {block name: {dxftype: count}} of the other block definitions.
"""
import json
import multiprocessing
import sys

import ezdxf
from ezdxf import recover

LAYOUT_BLOCKS = ("*model_space", "*paper_space", "$model_space", "$paper_space")


def kinds(entities):
    counts = {}
    for e in entities:
        t = e.dxftype()
        counts[t] = counts.get(t, 0) + 1
    return counts


def count(path):
    result = {"ok": False, "recovered": False}
    try:
        try:
            doc = ezdxf.readfile(path)
        except ezdxf.DXFStructureError:
            doc, _ = recover.readfile(path)
            result["recovered"] = True
        entities = list(doc.modelspace())
        paper = doc.active_layout()
        if paper is not None:
            entities += list(paper)
        result["entities"] = kinds(entities)
        blocks = {}
        for block in doc.blocks:
            if block.name.lower() in LAYOUT_BLOCKS:
                continue
            blocks[block.name] = kinds(block)
        result["blocks"] = blocks
        result["ok"] = True
    except Exception as e:  # any failure of ezdxf is reported, not raised
        result["error"] = "%s: %s" % (type(e).__name__, e)
    return path, result


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        paths = [line.rstrip("\n") for line in f if line.strip()]
    with multiprocessing.Pool() as pool:
        results = dict(pool.imap_unordered(count, paths, chunksize=4))
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        json.dump(results, f)


if __name__ == "__main__":
    main()
