#!/usr/bin/env python3
"""Compares two RGB PNGs of the module's colours with the tolerance that
scripts/compare-renders allows between painters: identical pictures pass at
once; otherwise colour classes may differ only within its edge band, and no
pixel one picture covers may lack ink beside it in the other. Prints one JSON
line: {"ok": ..., "summary": ...}.

Usage: compare.py NATIVE.png PAGE.png [--band N]
"""

import json
import os
import sys
import types

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def compare_renders():
    path = os.path.join(ROOT, "scripts", "compare-renders")
    module = types.ModuleType("compare_renders")
    module.__file__ = path
    with open(path, encoding="utf-8") as source:
        exec(compile(source.read(), path, "exec"), module.__dict__)
    return module


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--band")]
    band = 2
    for a in sys.argv[1:]:
        if a.startswith("--band="):
            band = int(a.split("=", 1)[1])
    native, page = args
    cr = compare_renders()
    nw, nh, nrows = cr.read_png(native)
    pw, ph, prows = cr.read_png(page)
    if (nw, nh) != (pw, ph):
        print(json.dumps({"ok": False, "summary": "sizes %dx%d and %dx%d" % (nw, nh, pw, ph)}))
        return 0
    if nrows == prows:
        print(json.dumps({"ok": True, "summary": "identical pixels"}))
        return 0
    same = sum(1 for a, b in zip(b"".join(nrows), b"".join(prows)) if a == b)
    result = cr.compare(native, page, band)
    ok = not result["outside"] and not result["missing"] and not result["extra"]
    summary = ("%d of %d channel values differ; classes differ at %d pixels, %d beyond the "
               "%d-pixel edge band; %d missing, %d extra" %
               (nw * nh * 3 - same, nw * nh * 3, result["differing"], result["outside"], band,
                result["missing"], result["extra"]))
    print(json.dumps({"ok": ok, "summary": summary}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
