#!/usr/bin/env python3
"""The run of scripts/run after its build, as a newcomer meets it: the program
under scripts/demo-platform in a fresh home shows the login dialog of the demo
institution; the demo account typed in reaches the main window of the demo
teacher, shown soon after the platform's reply; Ctrl+B records into
~/Videos/Lumora; when the program ends the demo platform stops. A later run
moves the remembered demo platform to its new port, and a platform of the
user's own is never replaced."""

import datetime
import json
import os
import re
import socket

from desktop_session import (BIN, LOGIN_SIZE, MAIN_SIZE, ROOT, Failure, Session, check, run, wait_for)

PROGRAM = os.path.join(BIN, "Lumora")
WRAPPER = os.path.join(ROOT, "scripts", "demo-platform")
# From the login reply to the main window's show, on the trace log's clock.
# About 0.3 s on a quiet machine; the bound leaves a loaded test machine its
# room and still fails a wait such as the progress icon's turns (1.2 s).
LOGIN_TO_MAIN_LIMIT = 1.0


def demo_address(session, name):
    text = wait_for("the demo platform's address",
                    lambda: re.search(r"demo platform at (http://127\.0\.0\.1:(\d+)/)", session.output(name)), 30)
    return text.group(1), int(text.group(2))


def listening(port):
    with socket.socket() as probe:
        return probe.connect_ex(("127.0.0.1", port)) == 0


def start(session, name):
    wrapper = session.start([WRAPPER, PROGRAM], name)
    address, port = demo_address(session, name)
    pid = wait_for("the program", lambda: session.program_pid(wrapper, PROGRAM), 30)
    return wrapper, address, port, pid


def trace_time(line):
    """The time stamp of a trace-log line ("YYMMDD HH:MM:SS.mmm ...")."""
    day, clock = line.split()[:2]
    return datetime.datetime.strptime(day + " " + clock, "%y%m%d %H:%M:%S.%f")


def login_to_main(session, pid):
    """Seconds from the platform's login reply to the main window's show, as
    the program's trace log has them."""
    def span():
        # In a list, so that a span of 0 s counts as found.
        lines = session.trace_log(pid).splitlines()
        reply = next((i for i, line in enumerate(lines)
                      if "http post response" in line and '"infos"' in line), None)
        shown = reply is not None and next(
            (line for line in lines[reply:] if "RECMainWindow::on_ShowMainWindow() shown" in line), None)
        return shown and [(trace_time(shown) - trace_time(lines[reply])).total_seconds()]
    return wait_for("the main window's show in the trace log", span, 30)[0]


def test():
    session = Session("home")
    try:
        wrapper, address, port, pid = start(session, "first")
        session.wait_window(pid, LOGIN_SIZE, "the login dialog")
        session.screenshot_painted("demo_login", pid, LOGIN_SIZE)
        info = session.user_info()
        check(info.get("currentUrl") == address, "the demo platform is the current one: %s" % info)

        session.login(pid, "demo", "demo1234")
        session.wait_window(pid, MAIN_SIZE, "the main window")
        # The trace log is UTF-8 throughout, the institution's name too.
        try:
            trace = session.trace_log(pid).encode("latin-1").decode("utf-8")
        except UnicodeDecodeError as error:
            raise Failure("the trace log is not UTF-8: %s" % error)
        check("displayName=演示机构" in trace, "the institution's name in the trace log")
        waited = login_to_main(session, pid)
        print("login reply to main window: %.3f s" % waited)
        check(waited <= LOGIN_TO_MAIN_LIMIT, "the main window %.3f s after the login reply" % waited)
        # The session is the demo teacher's: the head picture of the login
        # reply is fetched and kept under the teacher's id.
        wait_for("the demo teacher's head picture",
                 lambda: [f for _, _, files in os.walk(session.home) for f in files
                          if f.startswith("demo-teacher-1_")], 30)
        session.screenshot_painted("demo_main", pid, MAIN_SIZE)

        videos = os.path.join(session.home, "Videos", "Lumora")
        path, duration = session.record(10, videos, pid)
        check(duration <= 13, "a recording of about 10 s: %s s" % duration)
        session.screenshot_painted("demo_recorded", pid, MAIN_SIZE)

        session.stop_program(wrapper, PROGRAM)
        check(not listening(port), "the demo platform stops with the program")

        # Next run: another port, the remembered demo platform follows it.
        wrapper, address2, port2, pid = start(session, "second")
        session.wait_window(pid, LOGIN_SIZE, "the login dialog of the second run")
        info = session.user_info()
        check(info.get("currentUrl") == address2, "the demo platform follows its port: %s" % info)
        demo = [e for e in info["login"] if e.get("name") == "lumora-demo"]
        check(len(demo) == 1 and demo[0]["url"] == address2 and demo[0]["userName"] == "demo",
              "one demo entry, with its account: %s" % info)
        session.stop_program(wrapper, PROGRAM)

        # A platform of the user's own stays the current one.
        own = "https://school.example.org/"
        info["login"].append({"userName": "t1", "password": "", "login_remember": False, "url": own,
                              "name": "school", "displayName": "school"})
        info["currentUrl"] = own
        with open(os.path.join(session.data_folder(), "UserInfo.json"), "wb") as out:
            out.write(json.dumps(info, ensure_ascii=False).encode("latin-1"))
        wrapper, _address3, _port3, pid = start(session, "third")
        session.wait_window(pid, LOGIN_SIZE, "the login dialog of the third run")
        check(session.user_info().get("currentUrl") == own, "the user's platform stays")
        session.stop_program(wrapper, PROGRAM)
    finally:
        session.close()


if __name__ == "__main__":
    run(test)
