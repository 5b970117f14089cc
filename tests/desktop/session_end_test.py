#!/usr/bin/env python3
"""A lesson survives the end of the desktop session. The program under the
demo platform records (Ctrl+B) on a display of its own, then:
- the X server is killed: no crash dump, the exit status of a lost display
  and its trace line; the next start (a new display, the same home) lists
  the recording once, and the file decodes clean and lasts to the moment the
  display ended;
- SIGTERM, SIGHUP, and SIGTERM with SIGHUP right behind it (as a session's
  stop sends them): exit 0 within 5 s, the file complete, lasting to the
  signal, and listed; the pair is one request, so the recording is listed
  before the end unless its end road ran out of time; SIGINT at the login
  dialog ends the program with 0;
- a window manager's close request (WM_DELETE_WINDOW) to the recording frame,
  the hidden main window and the mini bar, on the bare display, under openbox
  and under openbox with xcompmgr: 10 s later
  the lesson still records; the quit tip comes for the main window and the
  mini bar only, and its "否" keeps the lesson;
- a session manager (XSMP): a checkpoint touches nothing, a logout's save
  neither; its Die ends the recording, which is listed, and the program
  exits 0."""

import glob
import os
import queue
import re
import signal
import subprocess
import threading
import time

from desktop_session import BIN, ROOT, Session, check, run, start_display, wait_for
from lesson_layers_test import SCREEN, Lesson, probe_durations, stop_window_manager

PROGRAM = os.path.join(BIN, "Lumora")
WRAPPER = os.path.join(ROOT, "scripts", "demo-platform")
PEER = os.environ.get("LUMORA_SESSION_PEER", os.path.join(ROOT, "build", "tests", "session_peer"))
DISPLAY_LOST_EXIT = 1
LESSON_S = 4


def seconds_of_day():
    """Now, in seconds of the local day (the trace log's clock)."""
    now = time.time()
    t = time.localtime(now)
    return t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec + now % 1


def trace_seconds(line):
    hours, minutes, seconds = line.split()[1].split(":")
    return int(hours) * 3600 + int(minutes) * 60 + float(seconds)


def lines_with(session, pid, marker):
    return [line for line in session.trace_log(pid).splitlines() if marker in line]


class Recording:
    """The program started and logged in, recording."""

    def __init__(self, session, name):
        self.session = session
        self.wrapper, self.pid = session.start_logged_in([WRAPPER, PROGRAM], PROGRAM, name)
        self.videos = os.path.join(session.home, "Videos", "Lumora")
        before = set(glob.glob(os.path.join(self.videos, "*.mp4")))
        session.xdotool("mousemove", "960", "700")
        session.wait_hot_keys(self.pid)
        session.key("ctrl+b")
        started = wait_for("the recording to start", lambda: lines_with(session, self.pid, "StartRecord() success"),
                           30, 0.02)
        self.start = trace_seconds(started[0])
        self.path = wait_for("the recording's file",
                             lambda: list(set(glob.glob(os.path.join(self.videos, "*.mp4"))) - before), 30)[0]

    def lines(self, marker):
        return lines_with(self.session, self.pid, marker)

    def still_recording(self, what):
        check(self.wrapper.poll() is None, "%s: the program runs" % what)
        check(not self.lines("EndRecord start") and not self.lines("CMp4RecordMgr::StopRecord()"),
              "%s: the recording was not stopped" % what)

    def wait_exit(self, limit=60):
        try:
            return self.wrapper.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            raise AssertionError("the program did not end: " + "\n".join(
                self.session.trace_log(self.pid).splitlines()[-20:]))

    def listed(self, pid=None):
        return lines_with(self.session, pid or self.pid, "AddVideoInfoToList videoPath=" + self.path + " ")

    def expect_whole(self, end, what):
        """The file decodes without an error and lasts from the start to end
        (seconds of the day)."""
        # Frames keep the file's own times (two may lie closer than a frame
        # time apart, which ffmpeg's rounding to the frame rate would merge).
        errors = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", self.path, "-fps_mode", "passthrough",
                                 "-enc_time_base", "-1", "-f", "null", "-"],
                                capture_output=True, text=True).stderr.strip()
        check(errors == "", "%s: the file decodes clean: %s" % (what, errors))
        container, stream = probe_durations(self.path)
        lesson = end - self.start
        print("%s: lesson %.2f s, file %.2f s, video %.2f s" % (what, lesson, container, stream))
        check(abs(container - lesson) <= 0.5, "%s: the file lasts the lesson" % what)


def no_dump(session, what):
    dumps = glob.glob(os.path.join(session.data_folder(), "dump", "*"))
    check(dumps == [], "%s: no crash dump: %s" % (what, dumps))


def display_lost():
    session = Session("end_display", own_display=True)
    # Qt's own word on the lost display.
    session.console_expected.append(re.compile(r"The X11 connection broke"))
    try:
        lesson = Recording(session, "program")
        time.sleep(LESSON_S)
        xvfb = session.display[0]
        xvfb.kill()
        end = seconds_of_day()
        xvfb.wait()
        session.display = None
        code = lesson.wait_exit()
        check(code == DISPLAY_LOST_EXIT, "display lost: exit status %s" % code)
        check(lesson.lines("the connection to the display broke"), "display lost: its trace line")
        no_dump(session, "display lost")

        # The next start, on a new display.
        session.display = start_display()
        session.env["DISPLAY"] = session.display[1]
        wrapper, pid = session.start_logged_in([WRAPPER, PROGRAM], PROGRAM, "program_again")
        wait_for("the left recording optimised",
                 lambda: lines_with(session, pid, "OnAsyncRecoverMP4() pSrcName=" + lesson.path + " bOK=1"), 60)
        wait_for("the recording listed", lambda: lesson.listed(pid), 60)
        os.kill(pid, signal.SIGTERM)
        check(wrapper.wait(timeout=60) == 0, "display lost: the next run ends by SIGTERM")
        check(len(lesson.listed(pid)) == 1, "display lost: listed once: %s" % lesson.listed(pid))
        lesson.expect_whole(end, "display lost")
    finally:
        session.close()


def end_signal(name, numbers):
    session = Session("end_" + name, own_display=True)
    try:
        lesson = Recording(session, "program")
        time.sleep(LESSON_S)
        sent = time.monotonic()
        end = seconds_of_day()
        for number in numbers:
            os.kill(lesson.pid, number)
        code = lesson.wait_exit()
        took = time.monotonic() - sent
        print("%s: ended after %.2f s" % (name, took))
        check(code == 0, "%s: exit status %s" % (name, code))
        check(took <= 5.0, "%s: ended within 5 s (%.2f s)" % (name, took))
        no_dump(session, name)
        if len(numbers) > 1:
            check(lesson.listed() or lesson.lines("did not finish in time"),
                  "%s: one request, ended as one" % name)
        if not lesson.listed():
            # The optimise did not finish in time: the next start does it.
            check(lesson.lines("left to the next start"), "%s: listed, or left to the next start" % name)
            wrapper, pid = session.start_logged_in([WRAPPER, PROGRAM], PROGRAM, "program_again")
            wait_for("the recording listed", lambda: lesson.listed(pid), 60)
            os.kill(pid, signal.SIGTERM)
            wrapper.wait(timeout=60)
        lesson.expect_whole(end, name)
    finally:
        session.close()


def signal_at_login():
    session = Session("end_sigint_login", own_display=True)
    try:
        wrapper = session.start([WRAPPER, PROGRAM], "program")
        pid = wait_for("the program", lambda: session.program_pid(wrapper, PROGRAM), 30)
        session.wait_window(pid, (500, 542), "the login dialog")
        os.kill(pid, signal.SIGINT)
        code = wrapper.wait(timeout=30)
        check(code == 0, "SIGINT at the login dialog: exit status %s" % code)
    finally:
        session.close()


def window_ids(session, pid):
    """{"main", "bar", "frame"}: X ids of the hidden main window, the shown
    mini bar and the shown recording frame."""
    found = {}
    for visible in (False, True):
        flags = ["--onlyvisible"] if visible else []
        for wid in session.xdotool("search", "--all", *flags, "--pid", str(pid), ".*").split():
            geometry = session.xdotool("getwindowgeometry", wid)
            size = geometry.split("Geometry: ")[-1].split()[0] if "Geometry: " in geometry else ""
            name = session.xdotool("getwindowname", wid).strip()
            if not visible and size == "640x260":
                found["main"] = wid
            elif visible and size.endswith("x36") and name == "星帆录制":
                found["bar"] = wid
            elif visible and size == "%dx%d" % SCREEN:
                found["frame"] = wid
    return found


def close_requests(name, programs):
    session = Session("end_close_" + name, own_display=True)
    desktop = []
    try:
        desktop = session.start_desktop(programs)
        lesson = Recording(session, "program")
        watch = Lesson(session, lesson.pid)
        ids = wait_for("the frame, the mini bar and the hidden main window",
                       lambda: (lambda f: f if len(f) == 3 else None)(window_ids(session, lesson.pid)), 30, 0.2)
        # The frame: no tip; the hidden main window and the mini bar: the tip.
        for window, asks in (("frame", False), ("main", True), ("bar", True)):
            what = "%s: close of the %s" % (name, window)
            size = os.path.getsize(lesson.path)
            watch.quit_tips = 0
            check(subprocess.run([PEER, "close", ids[window]], env=session.env).returncode == 0,
                  what + ": the request sent")
            watch.settle(10.0)
            lesson.still_recording(what)
            check(os.path.getsize(lesson.path) > size, what + ": the file grows")
            check((watch.quit_tips > 0) == asks, "%s: quit tip %s" % (what, "asked" if asks else "not asked"))
            if asks:
                watch.answer_quit_tip(name, "close_" + window)
            else:
                check(watch.full_windows() > 0, what + ": the frame stays")
        session.screenshot("end_close_%s_after" % name)
        lesson.still_recording(name + ": after the tips")
        session.key("ctrl+b")
        end = seconds_of_day()
        wait_for("the recording listed", lesson.listed, 90, 0.2)
        lesson.expect_whole(end, name + ": close requests")
    finally:
        session.close()
        stop_window_manager(session, desktop)


class Manager:
    """The test's XSMP session manager (session_peer manager)."""

    def __init__(self):
        self.process = subprocess.Popen([PEER, "manager"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.said = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.address = self.expect("SESSION_MANAGER=").split("=", 1)[1]

    def _read(self):
        for line in self.process.stdout:
            self.said.put(line.strip())

    def expect(self, start, limit=30):
        deadline = time.monotonic() + limit
        while True:
            try:
                line = self.said.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                raise AssertionError("the session manager heard no " + start)
            if line.startswith(start):
                return line

    def send(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()

    def stop(self):
        self.process.stdin.close()
        self.process.wait(timeout=10)


def session_manager():
    session = Session("end_xsmp", own_display=True)
    manager = Manager()
    try:
        session.env["SESSION_MANAGER"] = manager.address
        lesson = Recording(session, "program")
        manager.expect("registered")
        # The first save of a new client.
        check(manager.expect("done") == "done 1", "xsmp: the first save")
        watch = Lesson(session, lesson.pid)
        wait_for("the recording frame", watch.full_windows, 30, 0.1)
        for save in ("checkpoint", "logout"):
            watch.quit_tips = 0
            manager.send(save)
            check(manager.expect("done") == "done 1", "xsmp: the %s's save succeeds" % save)
            watch.settle(2.0)
            check(watch.quit_tips == 0, "xsmp: no quit tip at the %s's save" % save)
            check(watch.full_windows() > 0, "xsmp: the frame stays at the %s's save" % save)
        lesson.still_recording("xsmp: after the saves")
        end = seconds_of_day()
        manager.send("die")
        check(lesson.wait_exit() == 0, "xsmp: the program ends with 0 at Die")
        manager.expect("closed")
        check(lesson.listed(), "xsmp: the recording listed before the end")
        lesson.expect_whole(end, "xsmp")
    finally:
        manager.stop()
        session.close()


def test():
    display_lost()
    for name, numbers in (("sigterm", [signal.SIGTERM]), ("sighup", [signal.SIGHUP]),
                          ("sigterm_sighup", [signal.SIGTERM, signal.SIGHUP])):
        end_signal(name, numbers)
    signal_at_login()
    session_manager()
    for name, programs in (("bare", []), ("openbox", ["openbox"]), ("openbox_xcompmgr", ["openbox", "xcompmgr"])):
        close_requests(name, programs)


if __name__ == "__main__":
    run(test)
