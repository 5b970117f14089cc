#!/usr/bin/env python3
"""The system-include checker on a made-up tree whose table says what it must
report, and on the program's own sources, which must have nothing out of
place."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "..", "..", "scripts", "check-system-includes")

# (path in the tree, its line, reported)
CASES = [
    ("runtime/src/pnp/Watch.cpp", "#include <pulse/pulseaudio.h>", True),
    ("runtime/syscheck/Pci.cpp", "#include <pci/pci.h>", True),
    ("runtime/syscheck/Video.cpp", "#include <linux/videodev2.h>", True),
    ("app/shell/Main.h", '#  include "X11/Xlib.h"', True),
    ("media/capture/Grab.cpp", "#include <xcb/xcb.h>", True),
    ("updater/Watch.cpp", "# include <libudev.h>", True),
    ("common/Cam.cpp", "#include <libv4l2.h>", True),
    ("runtime/include/Data.inc", "#include <alsa/asoundlib.h>", True),
    ("platform/pulse/Layer.h", "#include <pulse/pulseaudio.h>", True),  # a header would pass it on
    ("platform/pulse/Layer.cpp", "#include <pulse/pulseaudio.h>", False),
    ("platform/v4l2/Probe.c", "#include <linux/videodev2.h>", False),
    ("tests/screen/TestX.h", "#include <xcb/xcb.h>", False),
    ("bench/record/Bench.cpp", "#include <X11/Xlib.h>", False),
    ("runtime/src/pnp/Other.cpp", '#include "platform/pulse/PulseDevices.h"', False),
    ("app/record/Meter.cpp", '#include "app/pulse/Meter.h"', False),
    ("runtime/src/ipc/Pipe.cpp", "#include <sys/ioctl.h>", False),
    ("runtime/src/Old.cpp", "// #include <X11/Xlib.h>", False),
    ("runtime/README.md", "#include <X11/Xlib.h>", False),
]


def run(*args):
    return subprocess.run([sys.executable, CHECKER] + list(args), capture_output=True, text=True)


class Tree(unittest.TestCase):
    def test_reports_exactly_the_includes_out_of_place(self):
        with tempfile.TemporaryDirectory() as root:
            for path, line, _ in CASES:
                full = os.path.join(root, path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "w") as f:
                    f.write("#pragma once\n" + line + "\n")
            result = run("--root", root)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        reported = set(re.findall(r"^(\S+):2: ", result.stdout, re.M))
        self.assertEqual(reported, {path for path, _, bad in CASES if bad})
        self.assertIn("platform/pulse/Layer.h:2: pulse/pulseaudio.h (PulseAudio) in a platform header", result.stdout)
        self.assertIn("app/shell/Main.h:2: X11/Xlib.h (X11) outside platform/", result.stdout)

    def test_a_clean_tree_passes(self):
        with tempfile.TemporaryDirectory() as root:
            for path, line, bad in CASES:
                if bad:
                    continue
                full = os.path.join(root, path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "w") as f:
                    f.write(line + "\n")
            result = run("--root", root)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertIn(", 0 includes of a facility's header out of place", result.stdout)


class ProgramSources(unittest.TestCase):
    def test_nothing_out_of_place(self):
        result = run()
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main()
