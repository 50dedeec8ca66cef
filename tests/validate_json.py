#!/usr/bin/env python3
"""Validates JSON lines against a JSON Schema: validate_json.py SCHEMA [FILE...] (standard input
without a file).  Prints each line that is not valid JSON or does not match, with the reason;
exit status 0 when every line matches, 1 otherwise."""
import json
import sys

import jsonschema


def why(schema, cls, record):
    """The messages of the branch the record's type names (oneOf alone says only that no branch
    matched)."""
    kind = record.get("type") if isinstance(record, dict) else None
    branch = schema.get("$defs", {}).get(kind) if isinstance(kind, str) else None
    if branch is None:
        return f"no record of type {kind!r}"
    checker = cls(dict(branch, **{"$defs": schema["$defs"]}))
    return "; ".join(e.message for e in checker.iter_errors(record))


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        schema = json.load(f)
    cls = jsonschema.validators.validator_for(schema)
    cls.check_schema(schema)
    validator = cls(schema)
    sources = sys.argv[2:] or ["-"]
    bad = 0
    for source in sources:
        data = sys.stdin.buffer.read() if source == "-" else open(source, "rb").read()
        for number, line in enumerate(data.split(b"\n"), 1):
            if not line:
                continue
            try:
                record = json.loads(line.decode("utf-8", "surrogateescape"))
            except ValueError as e:
                print(f"{source}:{number}: not JSON: {e}: {line!r}")
                bad += 1
                continue
            if not validator.is_valid(record):
                bad += 1
                print(f"{source}:{number}: {line.decode('utf-8', 'replace')}: {why(schema, cls, record)}")
    sys.exit(1 if bad else 0)


main()
