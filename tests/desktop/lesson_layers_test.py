#!/usr/bin/env python3
"""The whiteboard and the doodle layer in a running lesson, on three desktops
(the bare display, openbox, openbox with xcompmgr): the program under the demo
platform records (Ctrl+B) while the board is opened and closed by its hot key
(Ctrl+E) and the doodle layer by the mini bar, each once without and once with
presses on its tool bar (tools, the colour and line popups opened and shut,
the board label), the doodle layer then closed by its own exit button. No
round may ask to quit: no quit tip, no "CloseApp" in the trace log, the mini
bar and the recording frame stay, and the file lasts as long as the lesson.
Without a compositing manager the doodle layer is refused with a notice,
whose closing must not ask to quit either.
Then the user's own quit requests while recording, the window manager's close
of the mini bar (Alt+F4, under openbox) and the main window's close button,
each show the quit tip once and its first press on "否" answers it; the
recording goes on. The close button of the stopped main window ends the
program, and so does the login dialog's."""

import glob
import os
import subprocess
import time

from desktop_session import BIN, LOGIN_SIZE, MAIN_SIZE, ROOT, Failure, Session, check, pixel, run, wait_for

PROGRAM = os.path.join(BIN, "Lumora")
WRAPPER = os.path.join(ROOT, "scripts", "demo-platform")

SCREEN = (1920, 1080)
QUIT_TIP = (430, 138)
NOTICE = (430, 134)
NO_BUTTON = (0x77, 0x77, 0x77)  # the quit tip's "否"
# Shown again, the tip keeps the hover look its "否" had when it was pressed.
NO_BUTTON_HOVER = (0x8b, 0x8b, 0x8b)
BAR_HEIGHT = 36
BOARD_BAR = (58, 632)   # the board tool bar's window
DOODLE_BAR = (58, 633)  # the doodle tool bar's window

# Points on the tool bars (window coordinates): the board's panel starts at
# its top, the doodle's below its 49-pixel exit button.
BOARD_POINTS = {"rect": (29, 72), "lines": (29, 240), "swatch": (29, 549), "label": (29, 608)}
DOODLE_POINTS = {"exit": (29, 24), "rect": (29, 121), "lines": (29, 289), "swatch": (29, 598)}
TOOL_PRESSES = ["rect", "swatch", "swatch", "lines", "lines"]


class Lesson:
    """One program run on one desktop, recording."""

    def __init__(self, session, pid):
        self.session = session
        self.pid = pid
        self.quit_tips = 0
        # Full-screen windows of the lesson itself (the recording frame), as
        # counted once it showed: each layer opens over them and closes back
        # to them.
        self.frames = 0

    def windows(self):
        found = self.session.windows(self.pid)
        if any(g[2:] == QUIT_TIP for g in found):
            self.quit_tips += 1
        return found

    def full_windows(self):
        return sum(1 for g in self.windows() if g[2:] == SCREEN)

    def window_of_size(self, size):
        for g in self.windows():
            if g[2:] == size:
                return g
        return None

    def bar(self):
        """The mini bar, expanded under the pointer when docked."""
        def docked():
            return [g for g in self.windows() if g[3] == BAR_HEIGHT]
        found = wait_for("the mini bar", docked, 30, 0.1)[0]
        if found[2] != 446:
            self.session.xdotool("mousemove", str(found[0] + 8), str(found[1] + 18))
            found = wait_for("the mini bar expanded",
                             lambda: [g for g in docked() if g[2] == 446], 30, 0.1)[0]
        return found

    def bar_window(self):
        """The X window id of the expanded mini bar."""
        bar = self.bar()
        for wid in self.session.xdotool("search", "--all", "--onlyvisible", "--pid", str(self.pid), ".*").split():
            if "Geometry: %dx%d" % bar[2:] in self.session.xdotool("getwindowgeometry", wid):
                return wid
        raise Failure("no window of the mini bar")

    def answer_quit_tip(self, name, shot):
        """Waits for the quit tip above the window it blocks and presses its "否"."""
        tip = wait_for("the quit tip", lambda: self.window_of_size(QUIT_TIP), 30, 0.05)
        # On the screen, above the window it blocks: its "否" can be seen.
        no = (tip[0] + 10 + 340 + 6, tip[1] + 10 + 80 + 13)

        def seen():
            colour = pixel(self.session.screenshot("layers_%s_%s" % (name, shot)), *no)
            return near(colour, NO_BUTTON) or near(colour, NO_BUTTON_HOVER)
        wait_for("the quit tip on top", seen, 10, 0.2)
        self.session.click(tip[0] + 10 + 340 + 26, tip[1] + 10 + 80 + 13)  # "否"
        wait_for("the first press to answer the tip", lambda: not self.window_of_size(QUIT_TIP), 5, 0.05)
        time.sleep(1.0)
        check(not self.window_of_size(QUIT_TIP), "%s: the tip is asked once" % name)

    def press_bar(self, x):
        bar = self.bar()
        self.session.click(bar[0] + x + 12, bar[1] + 18)

    def press_tools(self, size, points, names):
        bar = wait_for("the tool bar", lambda: self.window_of_size(size), 30, 0.1)
        for name in names:
            x, y = points[name]
            self.session.click(bar[0] + x, bar[1] + y)
            time.sleep(0.4)
            self.windows()
        self.session.xdotool("mousemove", "960", "700")  # away from the bar
        time.sleep(0.8)

    def settle(self, seconds):
        """Watches the windows for a while."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.windows()
            time.sleep(0.1)

    def whiteboard(self, presses):
        frames = self.frames
        self.session.key("ctrl+e")
        wait_for("the board over the screen", lambda: self.full_windows() > frames, 30, 0.05)
        self.settle(0.5)
        if presses:
            self.press_tools(BOARD_BAR, BOARD_POINTS, TOOL_PRESSES + ["label"])
        self.session.key("ctrl+e")
        wait_for("the board to close", lambda: self.full_windows() == frames, 30, 0.05)

    def doodle_refused(self, _presses):
        """Without a compositing manager the layer stays shut and a notice
        says why; its "确定" closes it."""
        self.press_bar(298)
        notice = wait_for("the notice", lambda: self.window_of_size(NOTICE), 30, 0.05)
        self.session.click(notice[0] + 10 + 320 + 30, notice[1] + 10 + 62 + 16)
        wait_for("the notice to close", lambda: not self.window_of_size(NOTICE), 10, 0.05)

    def doodle(self, presses):
        frames = self.frames
        self.press_bar(298)  # GraffitiButton
        wait_for("the doodle layer over the screen", lambda: self.full_windows() > frames, 30, 0.05)
        self.settle(0.5)
        if presses:
            self.press_tools(DOODLE_BAR, DOODLE_POINTS, TOOL_PRESSES + ["exit"])
        else:
            self.press_bar(298)
        wait_for("the doodle layer to go", lambda: self.full_windows() == frames, 30, 0.05)


def near(colour, expected, tolerance=12):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


def trace_lines(pid, marker):
    lines = []
    for path in glob.glob(os.path.join(BIN, "Lumora_*_%04x_*.log" % pid)):
        with open(path, "rb") as text:
            lines += [l for l in text.read().decode("utf-8", "replace").splitlines() if marker in l]
    return lines


def trace_time(pid, marker):
    """Seconds of the day of the first trace line with marker."""
    stamp = trace_lines(pid, marker)[0].split()[1]
    hours, minutes, seconds = stamp.split(":")
    return int(hours) * 3600 + int(minutes) * 60 + float(seconds)


def probe_durations(path):
    """(format duration, video stream duration) of an MP4."""
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                          "format=duration:stream=duration", "-of", "default=nw=1:nk=1", path],
                         capture_output=True, text=True, check=True).stdout.split()
    stream, container = (float(v) for v in out[:2])
    return container, stream


def stop_window_manager(session, processes):
    """Stops the desktop's programs and takes the properties openbox leaves on
    the root window, so that later programs do not wait for a manager."""
    for process in reversed(processes):
        process.terminate()
        process.wait(timeout=10)
    names = subprocess.run(["xprop", "-root"], env=session.env, capture_output=True, text=True).stdout
    for line in names.splitlines():
        name = line.split("(")[0].split(":")[0].strip()
        if name.startswith(("_NET_", "_OB_")):
            subprocess.run(["xprop", "-root", "-remove", name], env=session.env, check=False)


def lesson_on(name, programs, compositor):
    session = Session("layers_" + name, own_display=bool(programs))
    desktop = []
    try:
        desktop = session.start_desktop(programs)
        wrapper, pid = session.start_logged_in([WRAPPER, PROGRAM], PROGRAM, "program")
        session.screenshot_painted("layers_%s_main" % name, pid, MAIN_SIZE)
        videos = os.path.join(session.home, "Videos", "Lumora")
        os.makedirs(videos, exist_ok=True)
        lesson = Lesson(session, pid)

        session.xdotool("mousemove", "960", "700")
        session.wait_hot_keys(pid)
        session.key("ctrl+b")
        wait_for("the recording to start", lambda: glob.glob(os.path.join(videos, "*.mp4")), 30, 0.02)
        started = time.monotonic()
        frames = lesson.frames = wait_for("the recording frame", lesson.full_windows, 30, 0.1)

        rounds = [("whiteboard", False), ("whiteboard", True)]
        rounds += [("doodle", False), ("doodle", True)] if compositor else [("doodle_refused", False)]
        for layer, presses in rounds:
            print("%s: %s%s" % (name, layer, " with presses" if presses else ""))
            getattr(lesson, layer)(presses)
            lesson.settle(1.0)
            check(lesson.quit_tips == 0, "%s: no quit tip after the %s round" % (name, layer))
            check(lesson.full_windows() == frames, "%s: the recording frame stays" % name)
            check(lesson.bar(), "%s: the mini bar stays" % name)
        session.screenshot("layers_%s_after_rounds" % name)
        check(trace_lines(pid, "CloseApp") == [], "%s: nothing asked to quit: %s" % (name, trace_lines(pid, "CloseApp")))
        recording = glob.glob(os.path.join(videos, "*.mp4"))
        check(len(recording) == 1, "%s: one recording: %s" % (name, recording))

        # The user's own requests while recording. Under a window manager
        # its close of the mini bar: the main window comes back and asks.
        if programs:
            bar = lesson.bar_window()
            session.xdotool("windowactivate", bar)
            wait_for("the mini bar to be active", lambda: session.xdotool("getactivewindow").strip() == bar, 10, 0.05)
            session.key("alt+F4")
            lesson.answer_quit_tip(name, "bar_quit_tip")
            check(len(trace_lines(pid, "CloseApp")) == 1, "%s: the bar's close asked to quit once" % name)
        else:
            lesson.press_bar(412)  # openMainButton
        # The main window's close button.
        main = session.wait_window(pid, MAIN_SIZE, "the main window back")
        time.sleep(0.5)  # its fade-in
        session.click(main[0] + 50 + 510 + 12, main[1] + 50 + 18)
        lesson.answer_quit_tip(name, "quit_tip")

        session.key("ctrl+b")
        wall = time.monotonic() - started
        # Listed once the optimised copy has replaced the recording.
        wait_for("the recording listed", lambda: trace_lines(pid, "AddVideoInfoToList"), 90, 0.2)
        container, stream = probe_durations(recording[0])
        # The lesson on the program's own clock: from the start of the
        # recording (the grabber and encoders ready) to the end key.
        lesson_s = trace_time(pid, "EndRecord start") - trace_time(pid, "StartRecord() success")
        print("%s: keys %.2f s apart, lesson %.2f s, file %.2f s, video %.2f s" %
              (name, wall, lesson_s, container, stream))
        check(abs(container - lesson_s) <= 0.5 and abs(stream - lesson_s) <= 0.5,
              "%s: the file lasts the lesson" % name)
        check(wall - 3 < container < wall + 0.5, "%s: the file lasts from key to key" % name)

        # Stopped: the close button ends the program, and with it the run.
        main = session.wait_window(pid, MAIN_SIZE, "the main window after the recording")
        session.click(main[0] + 50 + 510 + 12, main[1] + 50 + 18)
        check(wrapper.wait(timeout=30) == 0, "%s: the program ended by its close button" % name)
        asked = trace_lines(pid, "RECMainWindow::CloseApp()bUploading")
        bar_asked = 1 if programs else 0
        check(len(asked) == 2 + bar_asked, "%s: the bar's close and the two presses of the close button asked to "
              "quit: %s" % (name, asked))
    finally:
        session.close()
        stop_window_manager(session, desktop)


def login_closed():
    """The login dialog's close button ends the program too."""
    session = Session("layers_login")
    try:
        wrapper = session.start([WRAPPER, PROGRAM], "program")
        pid = wait_for("the program", lambda: session.program_pid(wrapper, PROGRAM), 30)
        x, y = session.wait_window(pid, LOGIN_SIZE, "the login dialog")
        session.screenshot_painted("layers_login", pid, LOGIN_SIZE)
        session.click(x + 50 + 364 + 8, y + 50 + 20 + 8)
        check(wrapper.wait(timeout=30) == 0, "the program ended by the login dialog's close button")
    finally:
        session.close()


def test():
    login_closed()
    # The doodle layer needs a compositing manager; without one it is refused.
    for name, programs, compositor in (("bare", [], False), ("openbox", ["openbox"], False),
                                       ("openbox_xcompmgr", ["openbox", "xcompmgr"], True)):
        lesson_on(name, programs, compositor)


if __name__ == "__main__":
    run(test)
