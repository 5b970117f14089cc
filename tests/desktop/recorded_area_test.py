#!/usr/bin/env python3
"""The lesson is recorded where the teacher put the frame, from the first
picture on, on the desktop given as the argument: "bare" (no window manager),
"openbox", or "composited" (openbox and xcompmgr). Each session runs on a
display of its own, started for it with a desktop window of coloured blocks,
and a fresh home; under a window manager once with the manager (and the
compositing manager) started before the program and once started after the
program's login dialog shows. The demo platform answers one ticked text
watermark.

Per session, as a teacher does it: log in, the area button, two areas dragged
one after the other, each recorded with Ctrl+B:
- the rectangle recorded is the frame's own on the screen (X's geometry of
  its window), and the decoded pictures equal a grab of the whole screen
  inside it taken during the recording (the desktop picture and the mark);
- the first decoded picture too, though the main window's camera panel was
  open over the area and the mark had just been clicked (its orange edit box
  shown) when the recording started, two busy loops ran on the core of the
  desktop's managers over the start, and the window manager was held over
  the start;
- the whiteboard (Ctrl+E) opens over the frame's rectangle (X's geometry),
  and the pictures recorded while it is open show the mark above it; with a
  compositing manager the doodle layer opens over it too."""

import glob
import json
import os
import re
import signal
import subprocess
import sys
import time
import urllib.request

from desktop_session import BIN, LOGIN_SIZE, MAIN_SIZE, ROOT, Failure, Session, check, finished_recording, run, \
    wait_for

PROGRAM = os.path.join(BIN, "Lumora")
WRAPPER = os.path.join(ROOT, "scripts", "demo-platform")

SCREEN = (1920, 1080)
DESKTOPS = {"bare": [], "openbox": ["openbox"], "composited": ["openbox", "xcompmgr"]}
AREAS = [((300, 150), (1500, 890)), ((420, 210), (1460, 930))]
DRAG_TIP = (260, 81)
CAMERA_PANEL = (640, 284)
BAR_HEIGHT = 36
BAR_WIDTH = 446
# The desktop picture's two colours, far from the mark's red and its edit
# box's orange.
DESK_FG, DESK_BG = "#30a050", "#203080"
# The mark: red "水印" at 20, 20 from the frame's top-left corner.
SCHEMES = [{"id": 1, "markType": 1, "transparency": 100, "text": "水印", "color": "ff0000", "fontType": 2,
            "fontSize": 36, "isBold": 1}]
PLACEMENTS = [{"id": "1", "markPos": "topLeft", "markDisW": "20", "markDisH": "20", "markWidth": "0",
               "markHeight": "0"}]
STEP = 3          # sample grid of the picture comparisons, in pixels
FLAT = 3          # a sample's patch of one colour reaches this far
TOLERANCE = 40    # H.264 moves a colour by a few steps
MOST_OFF = 0.01   # samples allowed beyond it
HELD_AFTER_START = 0.2  # seconds the window manager stays held after the start


# ---- the desktop ----

# A desktop window, as a file manager shows one: the picture over the whole
# screen, below every other window (a window manager keeps it there by its
# type). It repaints what windows leave in its own time, as desktops do. (The
# root's own background would not do: a compositing manager paints a root
# whose picture it cannot find grey.)
DESKTOP_WINDOW = r"""
import sys, tkinter
root = tkinter.Tk()
root.geometry("%dx%d+0+0" % (int(sys.argv[2]), int(sys.argv[3])))
root.attributes("-type", "desktop")
picture = tkinter.PhotoImage(file=sys.argv[1])
tkinter.Label(root, image=picture, borderwidth=0, highlightthickness=0).place(x=0, y=0)
root.mainloop()
"""


def lit_block(bx, by):
    return (((bx * 73856093) ^ (by * 19349663)) * 2654435761 >> 13) & 1


def desktop_picture(path):
    """A picture of the screen's size: blocks of 24 x 18 pixels, each of one
    of two colours at random (a fixed draw), so that a picture taken a few
    pixels off differs at once."""
    colours = [bytes.fromhex(c[1:]) for c in (DESK_BG, DESK_FG)]
    rows = []
    for by in range(0, SCREEN[1], 18):
        row = b"".join(colours[lit_block(bx, by // 18)] * 24 for bx in range(SCREEN[0] // 24))
        rows.append(row * min(18, SCREEN[1] - by))
    with open(path, "wb") as ppm:
        ppm.write(b"P6 %d %d 255\n" % SCREEN + b"".join(rows))


def show_desktop(session):
    picture = os.path.join(session.home, "desktop.ppm")
    desktop_picture(picture)
    session.start([sys.executable, "-c", DESKTOP_WINDOW, picture, str(SCREEN[0]), str(SCREEN[1])], "desktop")
    # A block of the foreground colour, shown.
    bx, by = next((x, y) for y in range(10) for x in range(10) if lit_block(x, y))
    fg = tuple(bytes.fromhex(DESK_FG[1:]))
    wait_for("the desktop window", lambda: screen_pixel(session, bx * 24 + 12, by * 18 + 9) == fg, 30, 0.1)


def screen_pixel(session, x, y):
    out = subprocess.run(["import", "-window", "root", "-crop", "1x1+%d+%d" % (x, y), "-depth", "8", "rgb:-"],
                         env=session.env, capture_output=True).stdout
    return tuple(out[:3])


class Busy:
    """Two busy loops on one core, the desktop's managers kept on it."""

    def __init__(self, pids):
        with open("/proc/%d/stat" % pids[0]) as stat:
            core = int(stat.read().rsplit(")", 1)[1].split()[36])
        for pid in pids:
            subprocess.run(["taskset", "-pc", str(core), str(pid)], check=True, capture_output=True)
        self.loops = [subprocess.Popen(["taskset", "-c", str(core), sys.executable, "-c", "while True: pass"])
                      for _ in range(2)]

    def stop(self):
        for loop in self.loops:
            loop.kill()
            loop.wait()
        self.loops = []


# ---- pictures ----

def grab(session, name):
    """The whole screen as raw RGB bytes, also saved as a screenshot."""
    path = session.screenshot(name)
    return subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout


def crop(screen, rect):
    x, y, w, h = rect
    row = SCREEN[0] * 3
    return b"".join(screen[(y + r) * row + x * 3:(y + r) * row + (x + w) * 3] for r in range(h))


def decode(path):
    """(width, height, frames) of the video, frames as raw RGB bytes."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                            "stream=width,height", "-of", "csv=p=0", path], capture_output=True, text=True, check=True)
    width, height = (int(v) for v in probe.stdout.strip().split(",")[:2])
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-fps_mode", "passthrough",
                          "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], capture_output=True, check=True).stdout
    size = width * height * 3
    return width, height, [raw[i:i + size] for i in range(0, len(raw) - size + 1, size)]


def flat_points(expected, rect_size):
    """Sample points of the expected picture (bytes of rect_size) inside a
    patch of one colour: H.264 blurs colour edges, more in the first
    pictures while its rate settles, and a window left in a picture covers
    patches."""
    w, h = rect_size
    around = [(dx, dy) for dx in (-FLAT, 0, FLAT) for dy in (-FLAT, 0, FLAT)]
    points = []
    for y in range(FLAT, h - FLAT, STEP):
        for x in range(FLAT, w - FLAT, STEP):
            b = (y * w + x) * 3
            centre = expected[b:b + 3]
            if all(expected[b + (dy * w + dx) * 3:b + (dy * w + dx) * 3 + 3] == centre for dx, dy in around):
                points.append((x, y, b))
    return points


def off_share(picture, pw, expected, points, origin=(0, 0)):
    """The share of the points where the picture (pw pixels wide) differs
    from the expected bytes, the expected picture lying at origin of the
    decoded one."""
    ox, oy = origin
    off = 0
    for x, y, b in points:
        a = ((y + oy) * pw + x + ox) * 3
        if max(abs(picture[a + i] - expected[b + i]) for i in range(3)) > TOLERANCE:
            off += 1
    return off / len(points)


def orange_outline(picture, pw, rect):
    """The share of the pixels on the border of rect (the mark overlay's
    window) in the edit box's orange, or the dim orange H.264 makes of its
    thin line: reddish, not the mark's pure red, not the board's white."""
    x0, y0, w, h = rect
    border = [(x, y) for x in range(x0, x0 + w) for y in (y0, y0 + h - 1)] + \
             [(x, y) for y in range(y0 + 1, y0 + h - 1) for x in (x0, x0 + w - 1)]
    lit = 0
    for x, y in border:
        a = (y * pw + x) * 3
        r, g, b = picture[a:a + 3]
        if r > 100 and 40 < g < 190 and b < 110:
            lit += 1
    return lit / len(border)


def save_picture(session, name, picture, width, height):
    path = os.path.join(session.screens, name + ".png")
    subprocess.run(["convert", "-size", "%dx%d" % (width, height), "-depth", "8", "rgb:-", path], input=picture,
                   check=True)


def red_pixels(picture, pw, rect):
    x0, y0, w, h = rect
    count = 0
    for y in range(y0, y0 + h):
        for x in range(x0, x0 + w):
            a = (y * pw + x) * 3
            if picture[a] > 180 and picture[a + 1] < 90 and picture[a + 2] < 90:
                count += 1
    return count


# ---- the program ----

def trace(session, pid):
    return session.trace_log(pid).splitlines()


def script_platform(session):
    """The demo platform answers the ticked text watermark (its address is
    the one the wrapper made current)."""
    store = os.path.join(session.data_folder(), "UserInfo.json")
    url = wait_for("the demo platform's address", lambda: json.load(open(store, encoding="latin-1")).get("currentUrl")
                   if os.path.exists(store) else None, 30, 0.05)
    base = re.match(r"(https?://[^/]+)", url).group(1)
    ok = {"code": "10000", "message": "ok"}
    for path, body in (("getWaterMark", dict(ok, seccess=SCHEMES)),
                       ("getUsrSettings", dict(ok, soundModel=0, needTip=0, useHighlight=0, lightColor=3,
                                               lightTrans=50, hotkeyStart="Ctrl+B", hotkeyWhiteBoard="Ctrl+E",
                                               hotkeyCamera="Ctrl+N", settingInfo=PLACEMENTS))):
        script = {"path": "/ws/xfLumora/" + path, "body": json.dumps(body, ensure_ascii=False), "repeat": -1}
        request = urllib.request.Request(base + "/_ctl/reply", data=json.dumps(script).encode(), method="POST")
        urllib.request.urlopen(request, timeout=10).read()


def log_in(session, pid):
    """Types the demo account into the login dialog; a window manager that
    has just started may take the first click for itself."""
    x, y = session.wait_window(pid, LOGIN_SIZE, "the login dialog")
    wait_for("the login dialog to take the keyboard", lambda: session.click(x + 250, y + 225) or
             time.sleep(0.2) or session.has_focus(pid), 30, 0.3)
    session.type("demo")
    session.click(x + 250, y + 305)
    session.type("demo1234")
    session.key("Return")


class Lesson:
    def __init__(self, session, pid, name, desktop):
        self.session = session
        self.pid = pid
        self.name = name
        self.desktop = desktop
        self.videos = os.path.join(session.home, "Videos", "Lumora")
        os.makedirs(self.videos, exist_ok=True)

    def ids(self, size=None):
        """X ids and geometries of the program's visible windows (of a size)."""
        found = []
        for wid in self.session.xdotool("search", "--all", "--onlyvisible", "--pid", str(self.pid), ".*").split():
            geometry = self.session.xdotool("getwindowgeometry", wid)
            position = re.search(r"Position: (-?\d+),(-?\d+)", geometry)
            extent = re.search(r"Geometry: (\d+)x(\d+)", geometry)
            if position and extent:
                g = tuple(int(v) for v in position.groups() + extent.groups())
                if size is None or g[2:] == tuple(size):
                    found.append((wid, g))
        return found

    def select_area(self, start, end):
        main = self.session.wait_window(self.pid, MAIN_SIZE, "the main window")
        before = {w for w, _g in self.ids()}
        self.session.click(main[0] + 50 + 162 + 30, main[1] + 50 + 36 + 32 + 30)  # endRecordButton
        size = (end[0] - start[0], end[1] - start[1])
        # The selector: a window over the whole screen, the frame hidden.
        wait_for("the area selector", lambda: [w for w, _g in self.ids(SCREEN) if w not in before], 30, 0.05)
        time.sleep(0.5)
        self.session.xdotool("mousemove", str(start[0]), str(start[1]), "mousedown", "1")
        for i in range(1, 21):
            self.session.xdotool("mousemove", str(start[0] + i * size[0] // 20), str(start[1] + i * size[1] // 20))
        self.session.xdotool("mouseup", "1")
        frame = wait_for("the frame over the area", lambda: self.ids(size), 30, 0.05)
        check(len(frame) == 1, "%s: one frame of %s: %s" % (self.name, size, frame))
        return frame[0]

    def mark(self):
        """The overlay of the mark: a small window of the program inside the frame."""
        def found():
            small = [(wid, g) for wid, g in self.ids() if g[2] < 300 and g[3] < 150 and g[3] != BAR_HEIGHT]
            return small[0] if len(small) == 1 else None
        return wait_for("the watermark overlay", found, 30, 0.05)

    def mark_pixel(self, mark):
        """A point of the mark's text on the screen."""
        screen = grab(self.session, "%s_mark" % self.name)
        x0, y0, w, h = mark
        rows = sorted(range(y0, y0 + h), key=lambda y: abs(y - y0 - h // 2))
        for y in rows:
            red = [x for x in range(x0, x0 + w) if screen[(y * SCREEN[0] + x) * 3] > 180 and
                   screen[(y * SCREEN[0] + x) * 3 + 1] < 90 and screen[(y * SCREEN[0] + x) * 3 + 2] < 90]
            for x in red:
                if x + 1 in red and x + 2 in red:
                    return x + 1, y
        raise Failure("%s: no red pixel of the mark in %s" % (self.name, mark))

    def bar(self):
        """The mini bar, expanded under the pointer when docked."""
        found = wait_for("the mini bar", lambda: [g for _w, g in self.ids() if g[3] == BAR_HEIGHT], 30, 0.05)[0]
        if found[2] != BAR_WIDTH:
            self.session.xdotool("mousemove", str(found[0] + 8), str(found[1] + 18))
            found = wait_for("the mini bar expanded", lambda: [g for _w, g in self.ids((BAR_WIDTH, BAR_HEIGHT))],
                             30, 0.05)[0]
        return found

    def layer_over(self, frame_id, frame, open_it, close_it, what):
        """Opens a drawing layer: its window lies exactly over the frame."""
        open_it()
        try:
            layer = wait_for(what, lambda: [(w, g) for w, g in self.ids() if w != frame_id and g == frame], 30, 0.05)
        except Failure:
            raise Failure("%s: no %s over the frame %s: %s" % (self.name, what, frame, self.ids()))
        others = [(w, g) for w, g in self.ids(frame[2:]) if w != frame_id]
        check(len(others) == 1, "%s: the %s lies over the frame %s: %s" % (self.name, what, frame, others))
        time.sleep(1.0)  # pictures with the layer open
        shot = grab(self.session, "%s_%s" % (self.name, what.replace(" ", "_")))
        close_it()
        # The board rolls up first: closed once its window is gone.
        wait_for(what + " to close", lambda: layer[0][0] not in [w for w, _g in self.ids()], 30, 0.05)
        return layer, shot

    def record(self, index, area):
        name = "%s_area%d" % (self.name, index)
        frame_id, frame = self.select_area(*area)
        mark_id, mark = self.mark()
        check(frame[0] <= mark[0] and mark[0] + mark[2] <= frame[0] + frame[2], "%s: the mark inside the frame" % name)
        busy = None
        if index == 0:
            # The camera panel open beside the main window over the area,
            # and the mark just clicked: its edit box shows.
            self.session.key("ctrl+n")
            wait_for("the camera panel", lambda: self.ids(CAMERA_PANEL), 10, 0.05)
            # Without a compositing manager the overlay's window is only its
            # painted pixels: the click lands on the text. A window manager
            # busy with the panel may take the first click for itself.
            point = self.mark_pixel(mark)

            def selected():
                self.session.click(*point)
                time.sleep(0.3)
                return orange_outline(grab(self.session, name + "_selected"), SCREEN[0], mark) > 0.5
            wait_for("the mark to show its edit box", selected, 20, 0.2)
        self.session.xdotool("mousemove", str(SCREEN[0] - 1), str(SCREEN[1] - 1))  # the pointer off the area
        time.sleep(0.3)
        waiting = grab(self.session, name + "_before")
        if index == 0:
            check(orange_outline(waiting, SCREEN[0], mark) > 0.5, "%s: the mark's edit box shows" % name)
            check(self.ids(CAMERA_PANEL), "%s: the camera panel open" % name)
        held = None
        if index == 0 and self.desktop:
            # The compositing manager's core (else the window manager's),
            # busy; and the window manager held until a moment after the
            # start, well within the first picture's bound: the frames of
            # the windows hidden for the recording stay on the screen.
            busy = Busy([p.pid for p, n in reversed(self.session.started) if n in self.desktop])
            held = next(p.pid for p, n in self.session.started if n == "openbox")
            os.kill(held, signal.SIGSTOP)
        before = set(glob.glob(os.path.join(self.videos, "*.mp4")))
        lines = len(trace(self.session, self.pid))
        try:
            self.session.key("ctrl+b")
            wait_for("the recording to start",
                     lambda: any("StartRecord() success" in l for l in trace(self.session, self.pid)[lines:]), 30, 0.02)
            if held:
                time.sleep(HELD_AFTER_START)
                os.kill(held, signal.SIGCONT)
                held = None
            time.sleep(1.5)
        finally:
            if held:
                os.kill(held, signal.SIGCONT)
            if busy:
                busy.stop()
        screen = grab(self.session, name + "_recording")
        check(self.ids(frame[2:]) == [(frame_id, frame)], "%s: the frame stays where it was" % name)

        board, board_shot = self.layer_over(frame_id, frame, lambda: self.session.key("ctrl+e"),
                                            lambda: self.session.key("ctrl+e"), "whiteboard")
        if "xcompmgr" in self.desktop:
            def press_doodle():
                bar = self.bar()
                self.session.click(bar[0] + 298 + 12, bar[1] + 18)  # GraffitiButton
            self.layer_over(frame_id, frame, press_doodle, press_doodle, "doodle layer")
        self.session.xdotool("mousemove", str(SCREEN[0] - 1), str(SCREEN[1] - 1))
        time.sleep(1.0)
        self.session.key("ctrl+b")
        path, _duration = finished_recording(self.videos, 2, before, limit=90)

        # The rectangle recorded: the frame's own on the screen, moved in by
        # 6 and shrunk by 10, sizes made even.
        started = [l for l in trace(self.session, self.pid)[lines:] if "StartScreenRecord cmp4Name=" in l][0]
        got = tuple(int(v) for v in re.search(r"rectX=(-?\d+) rectY=(-?\d+) width=(-?\d+) height=(-?\d+)",
                                              started).groups())
        want = (frame[0] + 6, frame[1] + 6, (frame[2] - 10) & ~1, (frame[3] - 10) & ~1)
        print("%s: frame %s, recorded %s" % (name, frame, got))
        check(got == want, "%s: recorded %s, the frame on the screen gives %s" % (name, got, want))

        width, height, pictures = decode(path)
        rect = want
        # The encoder's size is the rectangle's, or rounded up by a pixel or
        # two with the picture centred.
        check(0 <= width - rect[2] <= 4 and 0 <= height - rect[3] <= 4, "%s: picture %dx%d" % (name, width, height))
        origin = ((width - rect[2]) // 2, (height - rect[3]) // 2)
        expected = crop(screen, rect)
        board_expected = crop(board_shot, rect)
        marks = (mark[0] - rect[0] + origin[0], mark[1] - rect[1] + origin[1], mark[2], mark[3])
        desktop_points = flat_points(expected, rect[2:])
        board_points = flat_points(board_expected, rect[2:])
        kinds = []
        for picture in pictures:
            if off_share(picture, width, expected, desktop_points, origin) <= MOST_OFF:
                kinds.append("desktop")
            elif off_share(picture, width, board_expected, board_points, origin) <= MOST_OFF:
                kinds.append("board")
            else:
                kinds.append("other")
        print("%s: %d pictures: %s" % (name, len(kinds), "".join(k[0] for k in kinds)))
        save_picture(self.session, name + "_first_picture", pictures[0], width, height)
        check(kinds[0] == "desktop", "%s: the first picture shows the desktop and the mark only (%.1f%% off)" %
              (name, 100 * off_share(pictures[0], width, expected, desktop_points, origin)))
        if index == 0:
            edit_box = orange_outline(pictures[0], width, marks)
            check(edit_box < 0.2, "%s: the first picture shows the mark's edit box (%.0f%% of its outline)" %
                  (name, 100 * edit_box))
        check(kinds.count("desktop") >= 10, "%s: the desktop pictures equal the screen" % name)
        check(kinds.count("board") >= 5, "%s: pictures with the board, the mark above it" % name)
        shown = red_pixels(expected, rect[2], (mark[0] - rect[0], mark[1] - rect[1], mark[2], mark[3]))
        for picture, kind in zip(pictures, kinds):
            if kind == "board":
                check(red_pixels(picture, width, marks) > shown // 2, "%s: the mark above the board" % name)
        return board


def session_on(kind, order):
    name = "area_%s%s" % (kind, "_" + order if order else "")
    session = Session(name, own_display=True)
    desktop = []
    try:
        show_desktop(session)
        if order == "before":
            desktop = session.start_desktop(DESKTOPS[kind])
        wrapper = session.start([WRAPPER, PROGRAM], "program")
        pid = wait_for("the program", lambda: session.program_pid(wrapper, PROGRAM), 30, 0.01)
        script_platform(session)
        if order == "after":
            # The desktop comes up after the program's connection opened.
            session.wait_window(pid, LOGIN_SIZE, "the login dialog")
            time.sleep(0.3)
            desktop = session.start_desktop(DESKTOPS[kind])
        log_in(session, pid)
        session.wait_window(pid, MAIN_SIZE, "the main window")
        lesson = Lesson(session, pid, name, DESKTOPS[kind])
        tip = wait_for("the drag tip", lambda: lesson.ids(DRAG_TIP), 30, 0.05)[0][1]
        session.click(tip[0] + 76 + 54, tip[1] + 45 + 18)  # "我知道了"
        session.wait_hot_keys(pid)
        for index, area in enumerate(AREAS):
            lesson.record(index, area)
        session.stop_program(wrapper, PROGRAM)
    except Exception:
        session.screenshot(name + "_failed")
        raise
    finally:
        session.close()
        for process in reversed(desktop):
            if process.poll() is None:
                process.kill()
                process.wait()


def test():
    kind = sys.argv[1] if len(sys.argv) > 1 else "bare"
    for order in ([None] if kind == "bare" else ["before", "after"]):
        session_on(kind, order)


if __name__ == "__main__":
    run(test)
