#!/usr/bin/env python3
"""A recording with a pause, as a user makes one under scripts/demo-platform:
Ctrl+B, a pause and a resume through the mini bar, Ctrl+B. The file is clean
for ffmpeg and ffprobe at the recording's rate (finished_recording), holds the
two spans without the pause, and its sound runs on across the seam."""

import array
import os
import subprocess

from desktop_session import BIN, ROOT, Session, check, run

PROGRAM = os.path.join(BIN, "Lumora")
WRAPPER = os.path.join(ROOT, "scripts", "demo-platform")
FIRST_S, PAUSE_S, SECOND_S = 4, 3, 4
# The test sound server's microphone is a steady tone: a stretch quieter than
# this is a hole in the sound.
QUIET = 300
# The sound still on its way from the device when the pause key comes is lost
# (some tens of milliseconds); a hole a good deal longer is the fault.
LONGEST_HOLE_S = 0.2
SOUND_WORDS = ("Span", "silence", "Sound", "sound", "Audio", "Aec", "Pause", "Resume", "StartRecord", "StopRecord")


def longest_quiet_seconds(path):
    """The longest stretch of the file's sound (mono, 48 kHz) below QUIET and
    where it ends, in seconds."""
    pcm = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a:0", "-ac", "1", "-ar",
                          "48000", "-f", "s16le", "-"], capture_output=True, check=True).stdout
    samples = array.array("h")
    samples.frombytes(pcm[:len(pcm) // 2 * 2])
    longest = run_length = end = 0
    for index, value in enumerate(samples):
        run_length = run_length + 1 if abs(value) < QUIET else 0
        if run_length > longest:
            longest, end = run_length, index + 1
    return longest / 48000.0, end / 48000.0


def test():
    session = Session("pause")
    try:
        wrapper, pid = session.start_logged_in([WRAPPER, PROGRAM], PROGRAM, "program")
        videos = os.path.join(session.home, "Videos", "Lumora")
        path, duration = session.record_with_pause(FIRST_S, PAUSE_S, SECOND_S, videos, pid)
        print("recording of %.3f s" % duration)
        check(duration < FIRST_S + SECOND_S + PAUSE_S / 2, "the pause is not in the file: %.3f s" % duration)
        hole, end = longest_quiet_seconds(path)
        print("longest quiet stretch of the sound: %.3f s, ending at %.3f s" % (hole, end))
        if hole >= LONGEST_HOLE_S:
            # What the recorder did with the sound, for finding the hole's cause.
            for line in session.trace_log(pid).splitlines():
                if any(word in line for word in SOUND_WORDS):
                    print("  " + line)
        check(hole < LONGEST_HOLE_S, "a hole of %.3f s in the sound, ending at %.3f s" % (hole, end))
        session.stop_program(wrapper, PROGRAM)
    finally:
        session.close()


run(test)
