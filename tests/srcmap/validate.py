#!/usr/bin/env python3
"""Checks source maps as kelm -G writes them: each against the JSON Schema of docs/ with a real
validator (python3-jsonschema), and, where the image the map names lies beside it, every
range's bytes against the image's bytes at its address.

  validate.py MAP...        the maps given
  validate.py --tree DIR... every *.map in an expect/ folder under each DIR (what the suites'
                            cases hold kelm to write)

A map whose directory field is @SCRATCH@ (the placeholder of the golden cases) is checked as
any other. Exits 1 when a map fails, 77 (skipped) when jsonschema is missing.
"""
import argparse
import json
import os
import sys

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCHEMA = os.path.join(SOURCE, "docs", "kelm-map.schema.json")


def load_validator():
    try:
        import jsonschema
    except ImportError:
        return None
    with open(SCHEMA, encoding="utf-8") as fh:
        schema = json.load(fh)
    cls = jsonschema.validators.validator_for(schema)
    cls.check_schema(schema)
    return cls(schema, format_checker=cls.FORMAT_CHECKER)


def image_faults(doc, folder):
    """Where the map's ranges disagree with the image beside it; [] when there is none."""
    path = os.path.join(folder, os.path.basename(doc["image"]["name"]))
    if not os.path.isfile(path):
        return []
    with open(path, "rb") as fh:
        image = fh.read()
    faults = []
    if len(image) != doc["image"]["size"]:
        faults.append("the image has %d bytes, the map says %d" % (len(image), doc["image"]["size"]))
    for n, r in enumerate(doc["ranges"]):
        got = image[r["address"]:r["address"] + r["length"]]
        want = bytes.fromhex(r["bytes"]) if "bytes" in r else bytes(r["length"])
        if got != want:
            faults.append("range %d at %04XH: the image holds %s, the map %s"
                          % (n, r["address"], got.hex().upper(), want.hex().upper()))
    return faults


def check(validator, path):
    with open(path, "rb") as fh:
        data = fh.read()
    try:
        doc = json.loads(data.decode("utf-8"))
    except (UnicodeDecodeError, ValueError) as e:
        return ["no JSON: %s" % e]
    faults = ["%s: %s" % ("/".join(str(p) for p in e.absolute_path) or "(top)", e.message)
              for e in validator.iter_errors(doc)]
    if not faults:
        faults = image_faults(doc, os.path.dirname(path))
    return faults


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--tree", action="store_true", help="the arguments are folders to search")
    ap.add_argument("paths", nargs="+")
    opts = ap.parse_args()
    validator = load_validator()
    if validator is None:
        print("python3-jsonschema is not installed: skipped")
        return 77
    maps = []
    for p in opts.paths:
        if not opts.tree:
            maps.append(p)
            continue
        for root, _, files in os.walk(p):
            if os.path.basename(root) == "expect":
                maps += [os.path.join(root, f) for f in files if f.lower().endswith(".map")]
    if opts.tree and not maps:
        print("no map under %s" % " ".join(opts.paths))
        return 1
    failed = 0
    for m in sorted(maps):
        faults = check(validator, m)
        print("%s %s" % ("FAIL" if faults else "ok  ", os.path.relpath(m, SOURCE)))
        for f in faults:
            print("  " + f)
        failed += bool(faults)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
