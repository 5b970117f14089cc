#!/usr/bin/env python3
"""The log prefix finder on a fixture whose lines say what it must report, and
on the program's own sources, which must have no prefix to mend."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
FINDER = os.path.join(HERE, "..", "..", "scripts", "check-log-prefixes")
FIXTURE = os.path.join(HERE, "fixture.cpp")
KEPT = os.path.join(HERE, "kept")


def run(*args):
    return subprocess.run([sys.executable, FINDER] + list(args), capture_output=True, text=True)


def marked(mark):
    with open(FIXTURE, encoding="utf-8") as f:
        return {n for n, line in enumerate(f, 1) if line.rstrip().endswith("// " + mark)}


class Fixture(unittest.TestCase):
    def test_reports_exactly_the_texts_that_name_another_function(self):
        result = run("--kept", KEPT, FIXTURE)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        reported = {int(m.group(1)) for m in re.finditer(r"fixture\.cpp:(\d+):", result.stdout)}
        self.assertEqual(reported, marked("BAD"))
        self.assertTrue(marked("ok") and marked("kept"))
        self.assertIn('"CWorker::Lambda()" sits in ns::CWorker::CWorker', result.stdout)
        self.assertIn('"FreeCallbackOld()" sits in FreeCallback', result.stdout)

    def test_kept_texts_are_counted_and_unused_ones_reported(self):
        out = run("--kept", KEPT, FIXTURE).stdout
        self.assertNotIn("Part::Given", out.replace('"lumo - Never::Used() any more"', ""))
        self.assertIn('no mismatching text left: "lumo - Never::Used() any more"', out)
        self.assertIn("1 kept as they stand", out)

    def test_clean_sources_pass(self):
        with open(FIXTURE, encoding="utf-8") as f:
            lines = f.read().split("\n")
        # The marked texts take their name from the function instead.
        clean = [re.sub(r'("\(?)(lumo|tessel) ([-<>]) ', r"\1\2 \3 %s ", l)
                 if l.rstrip().endswith(("// BAD", "// kept")) else l for l in lines]
        with tempfile.NamedTemporaryFile("w", suffix=".cpp", delete=False) as f:
            f.write("\n".join(clean))
        try:
            result = run("--kept", os.devnull, f.name)
            self.assertEqual(result.returncode, 0, result.stdout)
            self.assertRegex(result.stdout, r"\b%d texts with a hand-typed function prefix, 0 name another" % len(marked("ok")))
        finally:
            os.unlink(f.name)


class ProgramSources(unittest.TestCase):
    def test_no_prefix_to_mend(self):
        result = run()
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertRegex(result.stdout, r", 0 to mend\)")


if __name__ == "__main__":
    unittest.main()
