#!/usr/bin/env python3
"""The round a newcomer makes under scripts/demo-platform: log in as demo,
record 5 s with Ctrl+B, upload the recording from its row in the recordings
list into the demo platform's folder, and see the upload row end "已上传";
the object in the demo store (a folder of the data folder) is the recording
byte for byte. When the program ends, the demo store stops with the
platform. On the bare display, under openbox, and under openbox with
xcompmgr."""

import glob
import hashlib
import json
import os
import re
import socket
import time

from desktop_session import (BIN, MAIN_SIZE, ROOT, Failure, Session, check, run, wait_for)

PROGRAM = os.path.join(BIN, "Lumora")
WRAPPER = os.path.join(ROOT, "scripts", "demo-platform")
LIST_SIZE = (640, 323)     # the recordings list, its panel at (50, 0)
FOLDERS_SIZE = (530, 430)  # the upload folder dialog
# The first local row's upload button: list at (50 + 0, 35), the row's
# content starts 8 px in and 1 px down, the button after the fixed-width
# check box, name, time, size and state with 6 px between them.
UPLOAD_BUTTON = (50 + 8 + 16 + 6 + 260 + 6 + 70 + 6 + 60 + 6 + 58 + 6 + 8, 35 + 1 + 18)
ENSURE_BUTTON = (406 + 26, 398 + 13)


def sha256(path):
    with open(path, "rb") as data:
        return hashlib.sha256(data.read()).hexdigest()


def listening(port):
    with socket.socket() as probe:
        return probe.connect_ex(("127.0.0.1", port)) == 0


def upload_records(session):
    """The upload records of MyUploadFiles.json (GBK texts), per user id."""
    path = os.path.join(session.data_folder(), "MyUploadFiles.json")
    try:
        with open(path, "rb") as text:
            doc = json.loads(text.read().decode("gbk"))
    except (OSError, ValueError):
        return {}
    return doc if isinstance(doc, dict) else {}


def uploaded_record(session):
    for records in upload_records(session).values():
        for record in records if isinstance(records, list) else []:
            if isinstance(record, dict) and record.get("uploadProgress") == "已上传":
                return record
    return None


def window_of(session, pid, size):
    for x, y, w, h in session.windows(pid):
        if (w, h) == size:
            return x, y
    return None


def round_trip(desktop, helpers):
    session = Session("upload-" + desktop, own_display=bool(helpers))
    try:
        for helper in helpers:
            process = session.start([helper], helper)
            time.sleep(0.5)
            check(process.poll() is None, "%s runs: %s" % (helper, session.output(helper)))
        wrapper = session.start([WRAPPER, PROGRAM], "run")
        store = wait_for("the demo store's address",
                         lambda: re.search(r"demo object store at http://127\.0\.0\.1:(\d+), uploads lie in (\S+)",
                                           session.output("run")), 30)
        store_port, store_folder = int(store.group(1)), store.group(2)
        pid = wait_for("the program", lambda: session.program_pid(wrapper, PROGRAM), 30)
        session.login(pid, "demo", "demo1234")
        session.wait_window(pid, MAIN_SIZE, "the main window")

        videos = os.path.join(session.home, "Videos", "Lumora")
        recording, _duration = session.record(5, videos, pid)
        # The list opens by itself with the new recording on top.
        x, y = wait_for("the recordings list", lambda: window_of(session, pid, LIST_SIZE), 30, 0.2)
        session.screenshot("upload_list_" + desktop)

        # A click before the row is laid out misses; the next one opens the dialog.
        def folder_dialog():
            session.click(x + UPLOAD_BUTTON[0], y + UPLOAD_BUTTON[1])
            try:
                return wait_for("the upload folder dialog", lambda: window_of(session, pid, FOLDERS_SIZE), 2, 0.1)
            except Failure:
                return None
        fx, fy = wait_for("the upload folder dialog", folder_dialog, 60, 0.5)

        # OK does nothing until the folder tree has come; then the dialog closes.
        def confirmed():
            session.screenshot("upload_folders_" + desktop)
            session.click(fx + ENSURE_BUTTON[0], fy + ENSURE_BUTTON[1])
            return wait_for_gone(session, pid)
        wait_for("the folder chosen", confirmed, 60, 1.0)

        record = wait_for("the upload row to end uploaded", lambda: uploaded_record(session), 120, 0.5)
        session.screenshot("upload_done_" + desktop)
        check(record.get("uploadState") == "上传目录", "the row offers its folder: %s" % record)
        check(record.get("uploadDir", "").startswith("素材库/"), "the folder text: %s" % record)
        objects = glob.glob(os.path.join(store_folder, "kelvo", "demo-teacher-1", "lessons", "*.mp4"))
        check(len(objects) == 1, "one object in the demo store: %s" % objects)
        check(os.path.basename(objects[0]) == record["videoUuid"] + ".mp4", "the object's name: %s" % objects)
        check(sha256(objects[0]) == sha256(recording), "the stored object is the recording")

        session.stop_program(wrapper, PROGRAM)
        check(not listening(store_port), "the demo store stops with the program")
        check(os.path.exists(objects[0]), "the uploaded object stays")
    finally:
        session.close()


def test():
    for desktop, helpers in (("bare", []), ("openbox", ["openbox"]), ("composited", ["openbox", "xcompmgr"])):
        print("desktop: " + desktop, flush=True)
        round_trip(desktop, helpers)


def wait_for_gone(session, pid, limit=0.8):
    """Whether the folder dialog is gone within limit seconds."""
    try:
        wait_for("the folder dialog to close", lambda: window_of(session, pid, FOLDERS_SIZE) is None, limit, 0.1)
        return True
    except Failure:
        return False


if __name__ == "__main__":
    run(test)
