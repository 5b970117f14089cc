"""A user's desktop session for the program: a fresh home folder, the test
display and sound server, the program's windows found through xdotool, the
login typed and the record hot key pressed as a user does, screenshots of the
whole screen. Every process a session starts is stopped by its pid."""

import glob
import json
import os
import re
import shutil
import signal
import subprocess
import time

ROOT = os.environ.get("LUMORA_SOURCE_DIR") or os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__))))
BIN = os.environ.get("LUMORA_BIN_DIR", os.path.join(ROOT, "build", "bin"))
TMP = os.environ.get("LUMORA_TEST_TMP", "/tmp/lumora-desktop-test")
TITLE = "星帆录制工具"
LOGIN_SIZE = (500, 542)
MAIN_SIZE = (640, 260)
MINI_SIZE = (446, 36)  # the mini bar while recording, out from the screen's edge
MINI_START_OR_PAUSE = (70, 18)  # the centre of its start/pause button
ROOT_COLOUR = (0x3a, 0x6e, 0xa5)  # the test display's background (scripts/test-services)


RECORDING_FPS = 15  # every quality records at fpsStandardQuality without a hardware encoder
# Lines of a program run's console that are the demo platform's own.
WRAPPER_LINE = re.compile(r"^demo-platform: ")


class Failure(Exception):
    pass


# What the runs of the program printed on their consoles besides the demo
# platform's lines (Qt's warnings, debug prints): run() fails on any.
_console_noise = []


def check(condition, text):
    if not condition:
        raise Failure(text)


def wait_for(what, probe, limit=60.0, step=0.1):
    """probe() until it gives something true; that value, or Failure."""
    deadline = time.monotonic() + limit
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(step)


def fresh_dir(name):
    path = os.path.join(TMP, name)
    if os.path.isdir(path):
        subprocess.run(["chmod", "-R", "u+w", path], check=False)
        shutil.rmtree(path)
    os.makedirs(path)
    return path


def children(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as text:
            return [int(p) for p in text.read().split()]
    except OSError:
        return []


def exe_of(pid):
    try:
        return os.path.realpath("/proc/%d/exe" % pid)
    except OSError:
        return ""


def start_display():
    """An Xvfb of its own on a free display number, painted in the test
    display's colour: (process, ":N")."""
    read, write = os.pipe()
    process = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1920x1080x24", "-noreset",
                                "-nolisten", "tcp"], pass_fds=(write,), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as numbers:
        number = numbers.readline().strip()
    if not number:
        process.kill()
        process.wait()
        raise Failure("Xvfb did not start")
    display = ":" + number
    subprocess.run(["xsetroot", "-solid", "#%02x%02x%02x" % ROOT_COLOUR], env=dict(os.environ, DISPLAY=display),
                   check=True)
    return process, display


class Session:
    def __init__(self, name, extra_env=None, own_display=False):
        """own_display: the session's programs run on an Xvfb of its own
        (for window managers, which leave their marks on a display)."""
        self.home = fresh_dir(name)
        self.display = start_display() if own_display else None
        run = os.path.join(self.home, "run")
        os.makedirs(run, mode=0o700)
        self.env = {
            "PATH": os.environ["PATH"], "HOME": self.home, "XDG_RUNTIME_DIR": run,
            "DISPLAY": self.display[1] if self.display else os.environ["DISPLAY"], "LANG": "C.UTF-8",
        }
        if os.environ.get("PULSE_SERVER"):
            self.env["PULSE_SERVER"] = os.environ["PULSE_SERVER"]
        self.env.update(extra_env or {})
        self.started = []  # (Popen, name)
        # Console lines a case brings about on purpose (a display killed under
        # the program), left out of the console check.
        self.console_expected = []
        self.program_runs = []  # names of the starts that run the program
        self.screens = os.path.join(TMP, "screens")
        os.makedirs(self.screens, exist_ok=True)

    # ---- processes ----

    def start(self, argv, name):
        log = open(os.path.join(self.home, name + ".log"), "wb")
        process = subprocess.Popen(argv, env=self.env, stdout=log, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL, cwd=self.home)
        self.started.append((process, name))
        if any(os.path.basename(a) in ("Lumora", "demo-platform") for a in argv):
            self.program_runs.append(name)
        return process

    def start_desktop(self, programs):
        """The window manager (openbox) and the compositing manager
        (xcompmgr) of programs, in order, each once it runs."""
        processes = []
        for program in programs:
            processes.append(self.start([program], program))
            if program == "openbox":
                wait_for("openbox to manage the screen", lambda: "window id" in subprocess.run(
                    ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env, capture_output=True,
                    text=True).stdout, 30, 0.05)
            else:
                # Its selection window, named after it, once it owns the selection.
                wait_for("xcompmgr to compose", lambda: '"xcompmgr"' in subprocess.run(
                    ["xwininfo", "-root", "-children"], env=self.env, capture_output=True, text=True).stdout,
                    30, 0.05)
            check(processes[-1].poll() is None, program + " runs: " + self.output(program))
        return processes

    def output(self, name):
        with open(os.path.join(self.home, name + ".log"), "rb") as text:
            return text.read().decode("utf-8", "replace")

    def program_pid(self, parent, program):
        """The pid of the running program started (directly or not) by parent."""
        real = os.path.realpath(program)
        todo = [parent.pid]
        while todo:
            pid = todo.pop()
            if pid != parent.pid and exe_of(pid) == real:
                return pid
            todo.extend(children(pid))
        return None

    def stop_program(self, parent, program, limit=30):
        pid = self.program_pid(parent, program)
        if pid:
            os.kill(pid, signal.SIGTERM)
            wait_for("the program to end", lambda: not os.path.exists("/proc/%d" % pid) or
                     open("/proc/%d/stat" % pid).read().split()[2] == "Z", limit)
        parent.wait(timeout=limit)

    def close(self):
        for process, _name in reversed(self.started):
            if process.poll() is None:
                for pid in children(process.pid):
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except OSError:
                        pass
                process.kill()
                process.wait()
        if self.display:
            self.display[0].terminate()
            self.display[0].wait()
            self.display = None
        for name in self.program_runs:
            noise = [line for line in self.output(name).splitlines()
                     if line and not WRAPPER_LINE.match(line)
                     and not any(expected.search(line) for expected in self.console_expected)]
            _console_noise.extend("%s: %s" % (name, line) for line in noise)
        self.program_runs = []

    # ---- windows ----

    def xdotool(self, *args):
        return subprocess.run(["xdotool"] + list(args), env=self.env, capture_output=True, text=True).stdout

    def windows(self, pid, *search):
        """Geometries (x, y, w, h) of the visible windows of pid that xdotool's
        search words (default: any window) find."""
        found = []
        for wid in self.xdotool("search", "--all", "--onlyvisible", "--pid", str(pid), *(search or (".*",))).split():
            geometry = self.xdotool("getwindowgeometry", wid)
            position = re.search(r"Position: (-?\d+),(-?\d+)", geometry)
            size = re.search(r"Geometry: (\d+)x(\d+)", geometry)
            if position and size:
                found.append(tuple(int(v) for v in position.groups() + size.groups()))
        return found

    def window(self, pid, size):
        """(x, y) of the visible window of pid titled like the program's windows with that size."""
        for x, y, w, h in self.windows(pid, "--name", TITLE):
            if (w, h) == size:
                return x, y
        return None

    def wait_window(self, pid, size, what, limit=60):
        return wait_for(what, lambda: self.window(pid, size), limit, 0.2)

    def screenshot(self, name):
        path = os.path.join(self.screens, name + ".png")
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True)
        return path

    def screenshot_painted(self, name, pid, size):
        """A screenshot once the window of pid with that size has painted its
        panel (its middle no longer shows the screen's background)."""
        def painted():
            place = self.window(pid, size)
            if not place:
                return None
            path = self.screenshot(name)
            middle = pixel(path, place[0] + size[0] // 2, place[1] + size[1] // 2)
            return path if middle != ROOT_COLOUR else None
        return wait_for("the painted window of " + name, painted, 30, 0.3)

    def click(self, x, y):
        self.xdotool("mousemove", str(x), str(y), "click", "1")

    def type(self, text):
        self.xdotool("type", "--delay", "40", text)

    def key(self, name):
        self.xdotool("key", name)

    def has_focus(self, pid):
        """Whether the X input focus is on a window of pid."""
        wid = self.xdotool("getwindowfocus").strip()
        return bool(wid) and self.xdotool("getwindowpid", wid).strip() == str(pid)

    def start_logged_in(self, argv, program, name, account="demo", password="demo1234"):
        """Starts argv (which runs program, directly or not) as name and logs
        in; the process started and the program's pid once its main window
        shows."""
        started = self.start(argv, name)
        pid = wait_for("the program started as " + name, lambda: self.program_pid(started, program), 30)
        self.login(pid, account, password)
        self.wait_window(pid, MAIN_SIZE, "the main window")
        return started, pid

    def login(self, pid, account, password):
        """Types the account and the password into the login dialog and presses Return."""
        x, y = self.wait_window(pid, LOGIN_SIZE, "the login dialog")
        # Edits of the panel at (50, 50): account (60, 160, 280, 30), password (60, 245, 280, 20).
        # Keys go to the X focus window: type once the dialog holds it. Inside
        # the dialog the click and the keys reach the program in order.
        self.click(x + 50 + 200, y + 50 + 175)
        wait_for("the login dialog to take the keyboard", lambda: self.has_focus(pid), 30, 0.05)
        self.type(account)
        self.click(x + 50 + 200, y + 50 + 255)
        self.type(password)
        self.key("Return")

    # ---- files ----

    def data_folder(self):
        data = self.env.get("XDG_DATA_HOME") or os.path.join(self.home, ".local", "share")
        return os.path.join(data, "Zentro", "Lumora")

    def user_info(self):
        with open(os.path.join(self.data_folder(), "UserInfo.json"), "rb") as text:
            return json.loads(text.read().decode("latin-1"))

    def trace_log(self, pid):
        """The text of the trace log of the program with that pid (beside the
        program, or in the user's log folder), or empty while there is none."""
        name = "Lumora_*_%04x_*.log" % pid
        text = ""
        for folder in (BIN, os.path.join(self.data_folder(), "log")):
            for path in sorted(glob.glob(os.path.join(folder, name))):
                with open(path, "rb") as log:
                    text += log.read().decode("latin-1")
        return text

    def wait_hot_keys(self, pid, limit=60):
        """Until the program has taken its saved hot keys (they come with the
        platform's user settings, after the main window shows)."""
        wait_for("the hot keys to be taken", lambda: "RegisterSavedHotKeys()" in self.trace_log(pid), limit, 0.1)

    def wait_recording_start(self, folder, before, pid, limit=30):
        """Until a new MP4 (not in before) is in folder; on a time-out the
        trace log's last lines say what the press came to."""
        try:
            wait_for("the recording to start", lambda: set(glob.glob(os.path.join(folder, "*.mp4"))) - set(before),
                     limit)
        except Failure:
            print("the trace log's last lines:")
            for line in self.trace_log(pid).splitlines()[-40:]:
                print("  " + line[:300])
            raise

    def record(self, seconds, folder, pid):
        """Ctrl+B, seconds of recording, Ctrl+B; the finished file in folder and
        its length. A loaded machine drops frames, so at least half the time
        counts as recorded."""
        self.wait_hot_keys(pid)
        before = set(glob.glob(os.path.join(folder, "*.mp4")))
        self.key("ctrl+b")
        self.wait_recording_start(folder, before, pid)
        time.sleep(seconds)  # the length of the recording itself
        self.key("ctrl+b")
        return finished_recording(folder, seconds / 2, before)


    def record_with_pause(self, first, pause, second, folder, pid):
        """Ctrl+B, first seconds of recording, a pause of pause seconds through
        the mini bar's start/pause button, second seconds more, Ctrl+B; the
        finished file in folder and its length."""
        self.wait_hot_keys(pid)
        before = set(glob.glob(os.path.join(folder, "*.mp4")))
        self.key("ctrl+b")
        self.wait_recording_start(folder, before, pid)
        time.sleep(first)  # the length of the first span
        # The mini bar waits at the screen's edge: the pointer over it brings it out.
        docked = wait_for("the mini bar at the edge", lambda: [g for g in self.windows(pid) if g[3] == MINI_SIZE[1]],
                          30)[0]
        self.xdotool("mousemove", str(docked[0] + docked[2] // 2), str(docked[1] + docked[3] // 2))
        x, y = wait_for("the mini bar", lambda: [g for g in self.windows(pid) if g[2:] == MINI_SIZE], 30)[0][:2]
        for state in ("RECORD_STATE_STARTED To RECORD_STATE_PAUSED", "RECORD_STATE_PAUSED To RECORD_STATE_STARTED"):
            self.click(x + MINI_START_OR_PAUSE[0], y + MINI_START_OR_PAUSE[1])
            wait_for(state, lambda: state in self.trace_log(pid), 30)
            time.sleep(pause if "To RECORD_STATE_PAUSED" in state else second)
        self.key("ctrl+b")
        return finished_recording(folder, (first + second) / 2, before)


def video_file_faults(path, fps):
    """What the tools people use find wrong in a video file, empty when
    nothing: the messages of `ffmpeg -v error -i F -f null -` (picture times
    that do not rise on the stream's frame grid, damaged frames), and an
    r_frame_rate that is not the recording's rate."""
    decode = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"],
                            capture_output=True, text=True)
    faults = decode.stdout + decode.stderr
    rate = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                           "stream=r_frame_rate", "-of", "default=nw=1:nk=1", path],
                          capture_output=True, text=True).stdout.strip()
    if rate != "%d/1" % fps:
        faults += "r_frame_rate %s, not %d/1\n" % (rate or "none", fps)
    return faults


def finished_recording(folder, seconds, before=(), limit=60, fps=RECORDING_FPS):
    """A new MP4 of folder (not in before) that ffprobe reads as at least
    seconds long, once there: its path and length. The file must be clean for
    the tools people use (video_file_faults)."""
    def finished():
        for path in set(glob.glob(os.path.join(folder, "*.mp4"))) - set(before):
            probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration",
                                    "-of", "csv=p=0", path], capture_output=True, text=True)
            try:
                duration = float(probe.stdout.strip())
            except ValueError:
                continue
            if probe.returncode == 0 and duration >= seconds:
                return path, duration
        return None
    path, duration = wait_for("the finished recording", finished, limit, 0.5)
    faults = video_file_faults(path, fps)
    check(not faults, "the recording %s is not clean:\n%s" % (path, faults))
    return path, duration


def pixel(png, x, y):
    """(r, g, b) of one pixel of a PNG file."""
    out = subprocess.run(["convert", png, "-crop", "1x1+%d+%d" % (x, y), "-depth", "8", "txt:-"],
                         capture_output=True, text=True, check=True).stdout
    found = re.search(r"\((\d+),(\d+),(\d+)", out.splitlines()[-1])
    return tuple(int(v) for v in found.groups())


def run(test):
    """Runs test(), prints its result, exits 0 or 1."""
    import sys
    import traceback
    try:
        test()
    except Exception:  # every failure is the test's failure
        traceback.print_exc()
        print("FAILED")
        sys.exit(1)
    if _console_noise:
        print("the program printed on its console:")
        for line in _console_noise:
            print("  " + line)
        print("FAILED")
        sys.exit(1)
    print("PASSED")
    sys.exit(0)
