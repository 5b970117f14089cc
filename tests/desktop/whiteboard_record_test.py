#!/usr/bin/env python3
"""The whiteboard in a recording, as a teacher uses it: the program under the
demo platform on the test display with a compositing manager and the test
sound server; Ctrl+B records, Ctrl+E opens the board over the recording area,
the pen tool writes on it, the board label turns it black, Ctrl+E closes it,
Ctrl+B ends the recording. In the frames decoded from the MP4: the desktop
before, the board's white and then its black background over the whole
capture rectangle (where no other window of the program lies), the board
half way through its opening between 5 px and the full height, and the
desktop again after the close."""

import os
import subprocess
import time

from desktop_session import BIN, MAIN_SIZE, ROOT, Session, check, finished_recording, run, wait_for

PROGRAM = os.path.join(BIN, "Lumora")
WRAPPER = os.path.join(ROOT, "scripts", "demo-platform")

SCREEN = (1920, 1080)
CAPTURE = (6, 6, 1910, 1070)  # the frame over the whole screen, moved in by 6 and shrunk by 10
TOOLBAR = (5, 224)  # the board tool bar left of a board at x 0: x 5, centred on 1080 rows
WHITE = (255, 255, 255)
BLACK_BOARD = (64, 91, 71)
SCALE = 4  # frames are decoded at a quarter of each side, nearest neighbour
TOLERANCE = 14  # H.264 at 4:2:0 moves a flat colour by a few steps


def near(pixel, colour, tolerance=TOLERANCE):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


def decode(path):
    """The video's frames at a quarter size, as (width, height, list of bytes)."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                            "stream=width,height", "-of", "csv=p=0", path], capture_output=True, text=True, check=True)
    width, height = (int(v) for v in probe.stdout.strip().split(",")[:2])
    w, h = width // SCALE, height // SCALE
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-fps_mode", "passthrough",
                          "-vf", "scale=%d:%d:flags=neighbor" % (w, h), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         capture_output=True, check=True).stdout
    size = w * h * 3
    return width, height, w, h, [raw[i:i + size] for i in range(0, len(raw) - size + 1, size)]


def test():
    session = Session("whiteboard")
    try:
        compositor = session.start(["xcompmgr"], "xcompmgr")
        wrapper, pid = session.start_logged_in([WRAPPER, PROGRAM], PROGRAM, "program")
        check(compositor.poll() is None, "xcompmgr runs: " + session.output("xcompmgr"))
        session.screenshot_painted("board_record_main", pid, MAIN_SIZE)

        videos = os.path.join(session.home, "Videos", "Lumora")
        os.makedirs(videos, exist_ok=True)
        # The pointer waits in the screen's corner, outside the capture.
        session.xdotool("mousemove", "1919", "1079")
        others = set(session.windows(pid))
        session.wait_hot_keys(pid)
        session.key("ctrl+b")
        wait_for("the recording to start", lambda: [f for f in os.listdir(videos) if f.endswith(".mp4")], 30)
        time.sleep(1.5)  # desktop frames before the board

        def full_windows():
            return sum(1 for g in session.windows(pid) if g[2:] == SCREEN)
        frames_only = full_windows()  # the recording-area frame
        others |= set(session.windows(pid))
        session.key("ctrl+e")
        wait_for("the board over the screen", lambda: full_windows() > frames_only, 30, 0.05)
        time.sleep(1.0)  # white frames
        others |= set(session.windows(pid))
        session.screenshot("board_record_white")

        # The pen tool, then a stroke across the upper half of the board.
        session.click(TOOLBAR[0] + 17 + 12, TOOLBAR[1] + 144 + 12)
        session.xdotool("mousemove", "700", "200", "mousedown", "1")
        for step in range(1, 31):
            session.xdotool("mousemove", str(700 + step * 15), str(200 + (step % 6) * 12))
        session.xdotool("mouseup", "1")
        stroke = (680, 180, 700 + 30 * 15 + 20 - 680, 300 - 180)
        time.sleep(0.5)

        session.click(TOOLBAR[0] + 9 + 20, TOOLBAR[1] + 597 + 11)  # the board label: black board
        session.xdotool("mousemove", "1919", "1079")
        time.sleep(1.0)  # black frames
        others |= set(session.windows(pid))
        session.screenshot("board_record_black")
        session.key("ctrl+e")
        wait_for("the board to close", lambda: full_windows() == frames_only, 30, 0.05)
        time.sleep(1.5)  # desktop frames after the close
        others |= set(session.windows(pid))
        session.screenshot("board_record_closed")
        session.key("ctrl+b")
        path, _duration = finished_recording(videos, 4, limit=90)
        # The program's other windows, and the frame's move button in its middle.
        others = [g for g in others if g[2] < SCREEN[0] or g[3] < SCREEN[1]] + [(920, 500, 80, 80)]

        width, height, w, h, frames = decode(path)
        # The encoder rounds the picture up to whole 8 x 8 blocks.
        check(0 <= width - CAPTURE[2] < 8 and 0 <= height - CAPTURE[3] < 8,
              "the capture rectangle's size: %dx%d" % (width, height))
        width, height = CAPTURE[2:]
        check(len(frames) > 20, "frames decoded: %d" % len(frames))

        # Sample points of the capture (in frame pixels) off the program's other
        # windows, the stroke and the frame's own edge.
        def covered(x, y, rect, grow=8):
            return (rect[0] - grow <= x + CAPTURE[0] < rect[0] + rect[2] + grow and
                    rect[1] - grow <= y + CAPTURE[1] < rect[1] + rect[3] + grow)
        samples = []
        for gy in range(2, 40):
            for gx in range(2, 60):
                x, y = gx * width // 62, gy * height // 42
                if any(covered(x, y, r) for r in others + [stroke]):
                    continue
                samples.append((x // SCALE, y // SCALE))
        check(len(samples) > 1000, "enough sample points: %d" % len(samples))

        def pixel(frame, x, y):
            at = (y * w + x) * 3
            return frame[at], frame[at + 1], frame[at + 2]

        def all_near(frame, colour):
            return all(near(pixel(frame, x, y), colour) for x, y in samples)

        desktop = frames[0]
        check(not all_near(desktop, WHITE), "the first frame shows the desktop")
        kinds = []
        for frame in frames:
            if all_near(frame, WHITE):
                kinds.append("white")
            elif all_near(frame, BLACK_BOARD):
                kinds.append("black")
            elif all(near(pixel(frame, x, y), pixel(desktop, x, y), 24) for x, y in samples):
                kinds.append("desktop")
            else:
                kinds.append("other")
        order = [k for i, k in enumerate(kinds) if k != "other" and (i == 0 or kinds[i - 1] != k)]
        print("frames:", len(frames), "runs:", " ".join(order))
        check("white" in kinds and "black" in kinds, "white and black board frames: %s" % order)
        first_white = kinds.index("white")
        first_black = kinds.index("black")
        last_black = len(kinds) - 1 - kinds[::-1].index("black")
        check(first_white < first_black, "white before black")
        check("desktop" in kinds[:first_white], "the desktop before the board")
        check("desktop" in kinds[last_black + 1:], "the desktop again after the close")
        check(kinds.count("white") >= 10 and kinds.count("black") >= 10,
              "the board stays: %d white, %d black frames" % (kinds.count("white"), kinds.count("black")))

        # The opening: a frame between the desktop and the full board whose
        # column at 85 % of the width is white from the top down to a row
        # between 5 px and the full height, and the desktop below it.
        column = int(0.85 * width) // SCALE
        heights = []
        for frame in frames[max(0, first_white - 15):first_white + 1]:
            rows = 0
            while rows < h and near(pixel(frame, column, rows), WHITE):
                rows += 1
            heights.append(rows * SCALE)
        print("board heights while opening (px):", heights)
        check(any(8 < hh < height - 40 for hh in heights),
              "the board half way through its animation: %s" % heights)

        session.stop_program(wrapper, PROGRAM)
    finally:
        session.close()


if __name__ == "__main__":
    run(test)
