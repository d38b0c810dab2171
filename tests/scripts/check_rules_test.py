#!/usr/bin/env python3
"""The layering rule of scripts/check-rules.py on a small tree of its own: each case is one file
with one include, passing or breaking the rule, in both spellings a compiler accepts, relative
to the including file's folder or to the root.

Usage: check_rules_test.py (exit status 0 when every case gives its outcome)
"""
import contextlib
import importlib.util
import io
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "scripts", "check-rules.py")

# The headers the tree holds besides the file of a case.
HEADERS = ["db/SQLdb.h", "db/Register.h", "dicom/DcmObj.h", "net/Dimse.h", "net/server/rules/X.h"]

# file, its include line, and whether the layering rule passes.
CASES = [
    ("net/Store.cpp", '#include "db/SQLdb.h"', False),
    ("net/Store.cpp", "#include <db/SQLdb.h>", False),
    ("net/Store.cpp", '#include "../db/SQLdb.h"', False),
    ("net/Store.cpp", '#include "./../db/SQLdb.h"', False),
    ("db/Store.cpp", '#include "../net/Dimse.h"', False),
    ("net/server/rules/Y.cpp", '#include "../../../db/SQLdb.h"', False),
    ("net/server/Store.cpp", '#include "../../db/SQLdb.h"', True),
    ("net/server/Store.cpp", '#include "rules/X.h"', True),
    ("db/Store.cpp", '#include "Register.h"', True),
    ("db/Store.cpp", '#include "../dicom/DcmObj.h"', True),
    ("db/Store.cpp", '#include "db/SQLdb.h"', True),
    # Not a file of the tree: the system's, or a header that does not exist.
    ("net/Store.cpp", '#include "../db/Missing.h"', True),
    ("net/Store.cpp", "#include <../db/SQLdb.h>", True),
]


def load_checker():
    found = importlib.util.spec_from_file_location("check_rules", SCRIPT)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def passes(checker, path, line):
    with tempfile.TemporaryDirectory() as root:
        for name in HEADERS + [path]:
            os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
            with open(os.path.join(root, name), "w") as f:
                f.write(line + "\n" if name == path else "#pragma once\n")
        with contextlib.redirect_stdout(io.StringIO()):
            return checker.check_layering(HEADERS + [path], root=root)


def main():
    checker = load_checker()
    failed = 0
    for path, line, expected in CASES:
        got = passes(checker, path, line)
        if got != expected:
            failed += 1
            print(f"{path}: {line}: layering {'passes' if got else 'fails'}, "
                  f"expected it to {'pass' if expected else 'fail'}")
    print(f"{len(CASES) - failed} of {len(CASES)} cases as expected")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
