#!/usr/bin/env python3
"""The layer checker on made-up trees whose table says what it must report."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "..", "..", "scripts", "check-layers")

LAYERS = "# bottom to top\ncore\nwidgets  # reused\nrecord\nshell\n"

# The libraries' edges; a USES in a comment names none.
CMAKE = """lumora_app_layer(core LIBS Qt5::Core)
lumora_app_layer(widgets LIBS Qt5::Widgets)  # USES core
lumora_app_layer(record USES widgets
  SOURCES gen.cpp LIBS Qt5::Core)
lumora_app_layer(shell USES core # widgets
  record LIBS Qt5::Widgets)
"""

# (path in the tree, its line, reported)
CASES = [
    ("app/core/Log.h", '#include "app/widgets/Button.h"', True),
    ("app/widgets/Button.cpp", '#  include "app/shell/RECMainWindow.h"', True),
    ("app/widgets/Meter.h", "#include <app/record/Mp4RecordMgr.h>", True),
    ("app/record/Feed.cpp", '#include "../shell/RECAreaWidget.h"', True),
    ("app/record/Other.cpp", '#include "app/nowhere/Thing.h"', True),
    ("app/record/Log.cpp", '#include "app/core/Log.h"', True),
    ("app/shell/Board.cpp", '#include "../widgets/Button.h"', True),
    ("app/shell/RECMainWindow.cpp", '#include "app/core/Log.h"', False),
    ("app/shell/Menus.cpp", '#include "app/record/Feed.h"', False),
    ("app/record/Mgr.cpp", '#include "app/record/Feed.h"', False),
    ("app/record/Mix.cpp", '#include "../widgets/Meter.h"', False),
    ("app/widgets/Slider.cpp", '#include "Slider.h"', False),
    ("app/core/Text.cpp", '#include "platform/text/GbkCodec.h"', False),
    ("app/core/Old.cpp", '// #include "app/shell/RECMainWindow.h"', False),
    ("app/core/README.md", '#include "app/shell/RECMainWindow.h"', False),
    ("tests/widgets/ButtonTest.cpp", '#include "app/shell/RECMainWindow.h"', False),
    ("common/Sync.h", "#include <mutex>", False),
]


def write_tree(root, cases, layers=LAYERS, cmake=CMAKE):
    os.makedirs(os.path.join(root, "app"), exist_ok=True)
    with open(os.path.join(root, "app", "LAYERS"), "w") as f:
        f.write(layers)
    with open(os.path.join(root, "app", "CMakeLists.txt"), "w") as f:
        f.write(cmake)
    for path, line, _ in cases:
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write("#pragma once\n" + line + "\n")


def run(root, *args):
    return subprocess.run([sys.executable, CHECKER, "--root", root] + list(args), capture_output=True, text=True)


class Checker(unittest.TestCase):
    def test_reports_exactly_the_includes_against_the_layers(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, CASES)
            result = run(root)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        reported = set(re.findall(r"^(\S+):2: ", result.stdout, re.M))
        self.assertEqual(reported, {path for path, _, bad in CASES if bad})
        self.assertIn("app/widgets/Button.cpp:2: app/shell/RECMainWindow.h: shell lies above widgets", result.stdout)
        self.assertIn("app/record/Feed.cpp:2: ../shell/RECAreaWidget.h: shell lies above record", result.stdout)
        self.assertIn("app/record/Other.cpp:2: app/nowhere/Thing.h: app/nowhere is not in app/LAYERS", result.stdout)
        self.assertIn("app/record/Log.cpp:2: app/core/Log.h: lumora_record does not use core", result.stdout)
        self.assertIn("app/shell/Board.cpp:2: ../widgets/Button.h: lumora_shell does not use widgets", result.stdout)
        self.assertIn("4 layers read (core < widgets < record < shell), 3 edges, 7 against the layers and edges",
                      result.stdout)

    def test_report_only_lists_them_and_passes(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, CASES)
            result = run(root, "--report-only")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("app/core/Log.h:2: app/widgets/Button.h: widgets lies above core", result.stdout)

    def test_a_folder_missing_from_the_list_fails(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, [c for c in CASES if not c[2]] + [("app/clip/Clip.cpp", '#include "app/core/Log.h"', False)])
            result = run(root)
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn("app/clip: a folder with sources that app/LAYERS does not list", result.stdout)

    def test_a_tree_within_its_layers_passes(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, [c for c in CASES if not c[2]])
            result = run(root)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn(", 0 against the layers and edges", result.stdout)

    def test_the_edges_are_those_the_sources_include(self):
        # (edges of the CMake file, what is reported beside the includes)
        cases = [
            # An edge no source of the folder includes.
            (CMAKE.replace("USES core #", "USES core widgets #"),
             ["app/CMakeLists.txt: lumora_shell uses widgets, but no source of shell includes it"]),
            # An edge up the list, and one to a folder that is not listed.
            (CMAKE.replace("LIBS Qt5::Widgets)  #", "USES shell nowhere LIBS Qt5::Widgets)  #"),
             ["app/CMakeLists.txt: lumora_widgets uses shell, which is not a folder below it",
              "app/CMakeLists.txt: lumora_widgets uses nowhere, which is not a folder below it"]),
            # A listed folder that builds no library.
            (CMAKE.replace("lumora_app_layer(core LIBS Qt5::Core)", ""),
             ["app/core: listed in app/LAYERS, but app/CMakeLists.txt builds no lumora_core"]),
        ]
        good = [c for c in CASES if not c[2]]
        for cmake, lines in cases:
            with self.subTest(lines[0]), tempfile.TemporaryDirectory() as root:
                write_tree(root, good, cmake=cmake)
                result = run(root)
                self.assertEqual(result.returncode, 1, result.stdout)
                reported = [line for line in result.stdout.splitlines() if line.startswith("app/")]
                self.assertEqual(reported, lines)

    def test_graph_prints_the_edges(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, [c for c in CASES if not c[2]])
            result = run(root, "--graph")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout.splitlines()[:4], ["core: -", "widgets: -", "record: widgets", "shell: core record"])

    def test_the_order_decides(self):
        # The same include is upward or not by the list alone.
        case = [("app/record/Feed.cpp", '#include "app/widgets/Meter.h"', False)]
        cmake = "lumora_app_layer(core)\nlumora_app_layer(widgets)\nlumora_app_layer(record USES widgets)\n"
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, case, "core\nwidgets\nrecord\n", cmake)
            self.assertEqual(run(root).returncode, 0)
            write_tree(root, case, "core\nrecord\nwidgets\n", cmake)
            result = run(root)
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn("widgets lies above record", result.stdout)


if __name__ == "__main__":
    unittest.main()
