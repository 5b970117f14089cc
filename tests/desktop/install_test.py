#!/usr/bin/env python3
"""An installed program: cmake --install into a prefix gives the program
folder (program, updater, libraries found through the run path, the files that
ship beside them), a link in bin, a desktop entry for lumora:// links and an
icon. With the prefix made read-only the installed program starts, logs into
the user's data folder, logs in and records; and xdg-open of a platform link,
with the desktop entry registered in a fresh XDG data folder, starts it with
the link as its command line, straight into the main window."""

import glob
import os
import shutil
import subprocess

from desktop_session import (LOGIN_SIZE, MAIN_SIZE, ROOT, Session, check, fresh_dir, run, wait_for)

BUILD = os.environ["LUMORA_BUILD_DIR"]
WRAPPER = os.path.join(ROOT, "scripts", "demo-platform")


def command_line(pid):
    with open("/proc/%d/cmdline" % pid, "rb") as text:
        args = text.read().split(b"\0")
    return args if len(args) > 1 and args[1] else None


def check_layout(prefix):
    folder = os.path.join(prefix, "lib", "lumora")
    for name in ("Lumora", "Lumora_update", "libTessel.so", "libCamgrab.so", "libReelview.so"):
        check(os.path.isfile(os.path.join(folder, name)), "%s installed" % name)
    link = os.path.join(prefix, "bin", "Lumora")
    check(os.path.islink(link) and os.readlink(link) == "../lib/lumora/Lumora", "bin/Lumora links the program")
    ours = ("libTessel.so", "libCamgrab.so", "libReelview.so")
    for name in ("Lumora", "Lumora_update") + ours:
        binary = os.path.join(folder, name)
        dynamic = subprocess.run(["readelf", "-d", binary], capture_output=True, text=True).stdout
        check("[$ORIGIN]" in dynamic, "%s finds its libraries beside itself: %s" % (name, dynamic))
        libs = subprocess.run(["ldd", binary], capture_output=True, text=True).stdout
        check("not found" not in libs, "%s: every library found: %s" % (name, libs))
        for line in libs.splitlines():
            if line.strip().split(" ")[0] in ours:
                check(os.path.join(folder, line.strip().split(" ")[0]) in line, "%s from the prefix" % line)
    shipped = [p for p in (os.path.join(BUILD, "bin", "setting.ini"), os.path.join(ROOT, "app", "setting.ini"),
                           os.path.join(ROOT, "app", "record", "setting.ini")) if os.path.exists(p)]
    if shipped:
        with open(shipped[0], "rb") as source, open(os.path.join(folder, "setting.ini"), "rb") as installed:
            check(source.read() == installed.read(), "setting.ini ships beside the program")
    for name in ("WL_GX/WL_GX_01_TaiYang.dxf", "SX_CY/SX_HS_18_ZhiShuHanShu2.dxf", "DL/DL_06_DiQiu04.dxf"):
        check(os.path.isfile(os.path.join(folder, "SEG", name)), "the figure %s ships beside the program" % name)
    for name in ("global.xml", "update/update.xml", "update/logo.svg"):
        skin = os.path.join(folder, "themes", "default", name)
        check(os.path.isfile(skin), "the updater's skin file %s ships beside the program" % name)
        with open(os.path.join(BUILD, "bin", "themes", "default", name), "rb") as source, \
                open(skin, "rb") as installed:
            check(source.read() == installed.read(), "%s installed as built" % name)
    entry_path = os.path.join(prefix, "share", "applications", "Lumora.desktop")
    with open(entry_path, encoding="utf-8") as text:
        entry = text.read().splitlines()
    check("[Desktop Entry]" == entry[0], "a desktop entry")
    check("Exec=%s/bin/Lumora %%u" % prefix in entry, "Exec names the installed program: %s" % entry)
    check("MimeType=x-scheme-handler/lumora;" in entry, "the entry takes lumora:// links")
    check("Icon=lumora" in entry, "the entry names its icon")
    check(os.path.isfile(os.path.join(prefix, "share", "icons", "hicolor", "scalable", "apps", "lumora.svg")),
          "the icon is installed")
    return entry_path


def test():
    prefix = fresh_dir("prefix")
    subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)
    entry_path = check_layout(prefix)
    program = os.path.join(prefix, "bin", "Lumora")
    subprocess.run(["chmod", "-R", "a-w", prefix], check=True)
    session = Session("home")
    try:
        # Installed and read-only: starts, logs in, records, logs to the user.
        wrapper, pid = session.start_logged_in([WRAPPER, program], program, "installed")
        videos = os.path.join(session.home, "Videos", "Lumora")
        session.record(3, videos, pid)
        session.screenshot_painted("installed_recorded", pid, MAIN_SIZE)
        session.stop_program(wrapper, program)
        logs = glob.glob(os.path.join(session.data_folder(), "log", "Lumora_*_0.log"))
        check(logs, "trace logs in the user's log folder")
        with open(logs[0], "rb") as text:
            check(b"lumo - WinMain" in text.read(), "the program's lines are in it")
        left = [os.path.join(d, f) for d, _, files in os.walk(prefix) for f in files if f.endswith(".log")]
        check(not left, "nothing written into the installed tree: %s" % left)

        # A link of the platform's page through the desktop entry.
        xdg_data = os.path.join(session.home, "xdg-data")
        os.makedirs(os.path.join(xdg_data, "applications"))
        shutil.copy(entry_path, os.path.join(xdg_data, "applications", "Lumora.desktop"))
        session.env["XDG_DATA_HOME"] = xdg_data
        session.env["XDG_CONFIG_HOME"] = os.path.join(session.home, "xdg-config")
        subprocess.run(["xdg-mime", "default", "Lumora.desktop", "x-scheme-handler/lumora"], env=session.env,
                       check=True)
        link = "lumora://open?userId=web-user-7&appName=kelvo&userType=0"
        opener = session.start(["xdg-open", link], "xdg-open")
        pid = wait_for("the program started by xdg-open", lambda: session.program_pid(opener, program), 30)
        # Just after the exec the new program's arguments may not be set up
        # yet: its cmdline reads empty for a moment.
        args = wait_for("the program's command line", lambda: command_line(pid), 10)
        check(args[1] == link.encode(), "the link is the command line")
        session.wait_window(pid, MAIN_SIZE, "the main window of the link's session")
        session.screenshot_painted("installed_from_link", pid, MAIN_SIZE)
        logs = wait_for("the link's trace log", lambda: glob.glob(os.path.join(session.data_folder(), "log",
                                                                                 "Lumora_*_%04x_0.log" % pid)), 30)
        with open(logs[0], "rb") as text:
            lines = text.read()
        check(b"lumo - WinMain lpszCmdLine=" + link.encode() in lines, "the command line reached the start-up")
        check(b"lumo - OpenMainWindow userId not empty" in lines, "the link's user opens the main window")
        session.stop_program(opener, program)
    finally:
        session.close()
        subprocess.run(["chmod", "-R", "u+w", prefix], check=False)


if __name__ == "__main__":
    run(test)
