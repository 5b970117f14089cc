#!/usr/bin/env python3
"""Every thread of the program names what it runs: during a recording under
scripts/demo-platform no thread but the main one carries the program's own
name (which a thread inherits from the one that created it) or a generic name
of its library. The threads are listed, name and count, as seen."""

import collections
import glob
import os
import re
import shutil
import subprocess
import time

from desktop_session import BIN, ROOT, Session, check, finished_recording, run, wait_for

PROGRAM = os.path.join(BIN, "Lumora")
WRAPPER = os.path.join(ROOT, "scripts", "demo-platform")
# Names that say nothing of what runs: Qt's for a QThread without an object
# name and for its pool, pulse's for a main loop without a name.
GENERIC = {"QThread", "Thread (pooled)", "threaded-ml"}
# How long the recording is watched once its file shows: every thread seen
# meanwhile counts, the late and the short-lived ones too.
WATCH_S = 4


def thread_names(pid):
    """{tid: name} of the threads of pid."""
    names = {}
    for path in glob.glob("/proc/%d/task/*/comm" % pid):
        try:
            with open(path) as comm:
                names[int(path.split("/")[-2])] = comm.read().rstrip("\n")
        except OSError:
            pass  # the thread ended meanwhile
    return names


# Frames of the C library and of the C++ headers, left out of a thread's stack.
LIBRARY_FRAME = re.compile(r"\./nptl/|\./posix/|/usr/include/|libc\.so|libstdc\+\+|\?\? \(\)")


def stacks(pid, tids):
    """For each of those threads, its innermost frames of the program's own
    code, as gdb shows them (empty without gdb)."""
    if not tids or not shutil.which("gdb"):
        return ""
    out = subprocess.run(["gdb", "-batch", "-p", str(pid), "-ex", "thread apply all bt 30"],
                         capture_output=True, text=True, timeout=120).stdout
    shown = []
    for block in re.split(r"\n(?=Thread \d+ )", out):
        head = re.match(r"Thread \d+ .*LWP (\d+).*", block)
        if head and int(head.group(1)) in tids:
            frames = [f for f in re.findall(r"^#\d+ .*$", block, re.M) if not LIBRARY_FRAME.search(f)]
            shown.append("\n    ".join([head.group(0)] + frames[:3]))
    return "\n".join(shown)


def test():
    session = Session("threads")
    try:
        wrapper = session.start([WRAPPER, PROGRAM], "lumora")
        pid = wait_for("the program", lambda: session.program_pid(wrapper, PROGRAM), 30)
        session.login(pid, "demo", "demo1234")
        session.wait_hot_keys(pid)

        videos = os.path.join(session.home, "Videos", "Lumora")
        before = set(glob.glob(os.path.join(videos, "*.mp4")))
        session.key("ctrl+b")
        wait_for("the recording to start", lambda: set(glob.glob(os.path.join(videos, "*.mp4"))) - before, 30)
        names = {}
        end = time.monotonic() + WATCH_S
        while time.monotonic() < end:
            names.update(thread_names(pid))
            time.sleep(0.2)
        own = names.get(pid)
        check(own, "the main thread is listed")
        unnamed = {tid: name for tid, name in names.items() if tid != pid and (name == own or name in GENERIC)}
        where = stacks(pid, set(unnamed) & set(thread_names(pid)))
        session.key("ctrl+b")
        finished_recording(videos, 1, before)

        print("threads of %s during a recording (name: count):" % own)
        for name, count in sorted(collections.Counter(names.values()).items()):
            print("  %-16s %d" % (name, count))
        if where:
            print("where the threads without a name of their own run:\n" + where)
        check(not unnamed, "threads without a name of their own: %s" %
              dict(collections.Counter(unnamed.values())))
        session.stop_program(wrapper, PROGRAM)
    finally:
        session.close()


if __name__ == "__main__":
    run(test)
