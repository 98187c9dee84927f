#!/usr/bin/env python3
"""Validates quorvex records against the record schema.

  validate_records.py SCHEMA --samples WRITER
      runs WRITER (record_samples) into a temporary directory, validates every
      record it writes, and checks that the schema rejects broken copies
  validate_records.py SCHEMA FILE...
      validates the given record files

Exit status: 0 all valid, 1 a record failed, 77 the jsonschema module is
missing (CTest counts that as skipped).
"""
import copy
import json
import os
import subprocess
import sys
import tempfile

try:
    import jsonschema
except ImportError:
    print("skipped: the Python module jsonschema is missing "
          "(apt-get install python3-jsonschema)")
    sys.exit(77)

SAMPLES = ["complete.json", "incomplete.json", "aborted.json", "custom.json",
           "two_copies.json", "interrupted.json"]


def set_path(record, path, value):
    """Sets record[path[0]][path[1]]... = value; value None deletes."""
    target = record
    for key in path[:-1]:
        target = target[key]
    if value is None:
        del target[path[-1]]
    else:
        target[path[-1]] = value


def swap_first_tests(record):
    tests = record["tests"]
    tests[0], tests[1] = tests[1], tests[0]


# (what is broken, sample it is broken in, how); each must be rejected.
BROKEN = [
    ("no status", "complete.json", lambda r: set_path(r, ["status"], None)),
    ("unknown status", "complete.json", lambda r: set_path(r, ["status"], "done")),
    ("unknown top-level field", "complete.json", lambda r: set_path(r, ["extra"], 1)),
    ("wrong schema version", "complete.json", lambda r: set_path(r, ["schema"], 1)),
    ("tests out of order", "complete.json", swap_first_tests),
    ("nine tests", "complete.json", lambda r: r["tests"].pop()),
    ("wrong group", "complete.json", lambda r: set_path(r, ["tests", 0, "group"], "float")),
    ("four kept scores", "complete.json", lambda r: r["tests"][0]["kept"].pop()),
    ("mean as text", "complete.json", lambda r: set_path(r, ["tests", 0, "mean"], "1.5")),
    ("negative score", "complete.json", lambda r: set_path(r, ["tests", 0, "scores", 0], -1)),
    ("unknown size name", "complete.json",
     lambda r: set_path(r, ["tests", 4, "sizes", "array_count"], 3)),
    ("missing size", "complete.json",
     lambda r: set_path(r, ["tests", 0, "sizes", "array_length"], None)),
    ("finished but disabled", "complete.json",
     lambda r: set_path(r, ["tests", 1, "enabled"], False)),
    ("complete without end time", "complete.json", lambda r: set_path(r, ["end_time"], None)),
    ("missing keyword", "complete.json",
     lambda r: set_path(r, ["settings", "keywords", "ALIGN"], None)),
    ("overall without low", "complete.json",
     lambda r: set_path(r, ["overall", "integer", "low"], None)),
    ("time without offset", "complete.json",
     lambda r: set_path(r, ["start_time"], "2026-12-16T19:20:01")),
    ("aborted without message", "aborted.json", lambda r: set_path(r, ["message"], None)),
    ("aborted with status 0", "aborted.json", lambda r: set_path(r, ["exit_status"], 0)),
    ("bad checksum", "aborted.json",
     lambda r: set_path(r, ["settings", "training_set", "sha256"], "xyz")),
    ("statistics of an unfinished test", "incomplete.json",
     lambda r: set_path(r, ["tests", 5, "mean"], 1.0)),
    ("incomplete with end time", "incomplete.json",
     lambda r: set_path(r, ["end_time"], "2026-12-16T19:27:11+01:00")),
    ("incomplete with an exit status", "incomplete.json",
     lambda r: set_path(r, ["exit_status"], 0)),
    ("no signal field", "incomplete.json", lambda r: set_path(r, ["signal"], None)),
    ("complete but ended by a signal", "complete.json",
     lambda r: set_path(r, ["signal"], "SIGINT")),
    ("interrupted without a signal", "interrupted.json",
     lambda r: r.update(signal=None)),
    ("SIGTERM with the status of SIGINT", "interrupted.json",
     lambda r: set_path(r, ["exit_status"], 130)),
    ("interrupted without end time", "interrupted.json",
     lambda r: r.update(end_time=None)),
    ("disabled test with scores", "custom.json",
     lambda r: set_path(r, ["tests", 1, "scores"], [1.0])),
    ("failed validation without detail", "custom.json",
     lambda r: set_path(r, ["tests", 9, "validation", "detail"], None)),
]


def errors_of(validator, record):
    return sorted(validator.iter_errors(record), key=lambda e: list(e.absolute_path))


def validate_files(validator, paths):
    failures = 0
    for path in paths:
        with open(path, encoding="utf-8") as stream:
            record = json.load(stream)
        errors = errors_of(validator, record)
        for error in errors:
            where = "/".join(str(p) for p in error.absolute_path)
            print(f"{path}: {where}: {error.message}")
        failures += bool(errors)
        if not errors:
            print(f"{path}: valid")
    return failures


def check_samples(validator, writer):
    with tempfile.TemporaryDirectory() as directory:
        subprocess.run([writer, directory], check=True)
        written = sorted(os.listdir(directory))
        if written != sorted(SAMPLES):
            print(f"the writer left {written}, expected {sorted(SAMPLES)}")
            return 1
        failures = validate_files(validator, [os.path.join(directory, n) for n in SAMPLES])
        records = {}
        for name in SAMPLES:
            with open(os.path.join(directory, name), encoding="utf-8") as stream:
                records[name] = json.load(stream)
    for what, sample, breaks in BROKEN:
        record = copy.deepcopy(records[sample])
        breaks(record)
        if not errors_of(validator, record):
            print(f"the schema accepts a record with {what} ({sample})")
            failures += 1
    print(f"{len(BROKEN)} broken records checked")
    return failures


def main(arguments):
    if len(arguments) < 2:
        print(__doc__)
        return 2
    with open(arguments[0], encoding="utf-8") as stream:
        schema = json.load(stream)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    if arguments[1] == "--samples":
        failures = check_samples(validator, arguments[2])
    else:
        failures = validate_files(validator, arguments[1:])
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
