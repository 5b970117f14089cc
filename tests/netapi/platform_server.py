#!/usr/bin/env python3
"""Local stand-in of the teaching platform for the platform-client tests.

Listens on 127.0.0.1 (plain HTTP and any number of HTTPS listeners), answers
the web API under "ws/xfLumora/", the consent check, the picture and block
uploads, file downloads and a back URL, and checks every request against the
API as the client must speak it: field names and their order, form encoding
of the values, the request signature ("key" over the values before it plus
the shared suffix) and the login digests. It records every request raw, with
the problems found, and answers with scripted replies (status, body, headers,
delays, interim 100 block, chunked or cut-off bodies, dropped connections) or
with a default success reply.

Hostile replies, also scripted: "deep" (a JSON reply nested that many arrays
deep), "huge" (that many blanks before a JSON reply), "drip_ms" (the head
at once, then a body without end, one byte per interval). A "dual" listener speaks
TLS with its certificate to a client that opens with a TLS handshake and
plain HTTP to any other.

Block uploads ("type" "block" to the upload page, steps 1 to 3) are learnt:
blocks are kept per "save_token" after step 1 announced the file under its
"file_hash", field names, order, index and size are checked, and step 3
assembles the file and answers with its "path". Faults scripted per step,
block and attempt (counted per step and block from 1) answer 500, cut the
connection, wait "delay_ms" before answering, or answer step 3 with a non-JSON
or "path"-less body.

Control (plain HTTP listener only):
  POST /_ctl/reply    JSON reply script, queued per path (see Script)
  POST /_ctl/block_fault {"step": s, "block": i, "attempts": [n, ...],
                      "action": "500"|"drop"|"delay"|"nojson"|"nopath",
                      "delay_ms": ms}
  GET  /_ctl/blocks   JSON of the block uploads: per token its announcement,
                      block sizes received, sends per block and the MD5 and
                      size of the assembled file
  POST /_ctl/file     {"path": ..., "data_b64": ...}: a file for GET / HEAD
  POST /_ctl/reset    forget requests, scripts and files
  GET  /_ctl/requests JSON list of the recorded requests

Demo mode (--demo) makes it the platform to try the program with: a demo
institution (the address check names it) and one demo teacher whose login
reply carries the full user data, with the teacher's settings, watermark list,
teacher list and head picture, and a small tree of upload folders (one root
with two subject folders, all open for uploads, stored under the teacher's
id); wrong accounts and passwords are refused as the platform refuses them. Scripts still take precedence; only the last
DEMO_RECORDS requests are kept.

Usage: platform_server.py --ready FILE --sign-suffix XXXX
                          [--https NAME CERT KEY]... [--dual NAME CERT KEY]...
                          [--demo]
The ready file receives {"http": port, NAME: port, ...} once all listen.
"""

import argparse
import base64
import hashlib
import json
import os
import re
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOCK = threading.Lock()
RECORDS = []
SCRIPTS = []  # reply scripts in arrival order
FILES = {}
SIGN_SUFFIX = b""
BLOCK_UPLOADS = {}  # save_token -> state of that upload
BLOCK_FAULTS = []
BLOCK_ATTEMPTS = {}  # (step, block) -> requests seen
UPLOAD_PAGE = "/upload/recordToolUpload.htm"
BLOCK_FIELDS = {
    "1": ["block_size", "expiration", "file_blocks", "file_hash", "file_size", "path", "step", "type"],
    "2": ["block_hash", "block_index", "expiration", "path", "save_token", "step", "type"],
    "3": ["expiration", "path", "save_token", "step", "type"],
}

API = "/ws/xfLumora/"
CONSENT_PATH = "/ws/newTeacher/personal/checkProtocol"
FORM_VALUE = re.compile(rb"^(?:[A-Za-z0-9\-_.~+]|%[0-9A-F]{2})*$")
HEX32 = re.compile(r"^[0-9a-f]{32}$")

PLAIN_FIELDS = {
    "checkUrl": ["version"],
    "getTeacherMsg": ["userId", "version", "appName"],
    "getUsrSettings": ["userId", "version", "appName"],
    "getWaterMark": ["userId", "version", "appName"],
    "saveUsrSettings": ["userId", "soundModel", "needTip", "useHighlight", "lightColor",
                        "lightTrans", "hotkeyStart", "hotkeyWhiteBoard", "hotkeyCamera",
                        "settingInfo", "version", "appName"],
    "editWaterMark": ["userId", "operateType", "markInfo", "version", "appName"],
    "getDir": ["userId", "params", "salt", "key", "pathId", "subDirLevel", "version", "appName"],
}
APP_NAME = {"getTeacherMsg": "brivo"}

DEMO = False
DEMO_RECORDS = 500
DEMO_INSTITUTION = {"appName": "lumora-demo", "displayName": "演示机构"}
DEMO_ACCOUNT = "demo"
DEMO_PASSWORD = "demo1234"
DEMO_HEAD_PATH = "/demo/head.png"
SETTING_KEYS = ["id", "markPos", "markDisW", "markDisH", "markWidth", "markHeight"]


def md5hex(data):
    return hashlib.md5(data).hexdigest()


def form_decode(raw):
    """Splits an x-www-form-urlencoded text into [(name, value bytes)] in order."""
    problems = []
    pairs = []
    if not raw:
        return pairs, problems
    for piece in raw.split(b"&"):
        name, sep, value = piece.partition(b"=")
        if not sep:
            problems.append("piece without '=': %r" % piece)
        if not FORM_VALUE.match(value):
            problems.append("value of %s is not form-encoded: %r" % (name.decode("latin-1"), value))
        decoded = urllib.parse.unquote_to_bytes(value.replace(b"+", b" "))
        pairs.append((name.decode("latin-1"), decoded))
    return pairs, problems


def check_names(pairs, expected, problems):
    names = [n for n, _ in pairs]
    if names != expected:
        problems.append("fields %s, expected %s" % (names, expected))


def check_common(endpoint, pairs, problems):
    values = dict(pairs)
    if "version" in values and values["version"] != b"1.0.0":
        problems.append("version %r" % values["version"])
    if "appName" in values:
        want = APP_NAME.get(endpoint, "kelvo").encode()
        if values["appName"] != want:
            problems.append("appName %r, expected %r" % (values["appName"], want))


def check_signature(pairs, problems):
    names = [n for n, _ in pairs]
    if "key" not in names:
        problems.append("no key")
        return
    index = names.index("key")
    signed = b"".join(v for _, v in pairs[:index])
    want = md5hex(signed + SIGN_SUFFIX)
    got = pairs[index][1].decode("latin-1")
    if got != want:
        problems.append("key %s, expected %s" % (got, want))
    salt = dict(pairs).get("salt", b"")
    if not salt.isdigit() or abs(int(salt) - time.time()) > 300:
        problems.append("salt %r is not the current time" % salt)


def ordered_json(value_bytes, problems, what):
    try:
        return json.loads(value_bytes.decode("utf-8"), object_pairs_hook=lambda kv: kv)
    except (ValueError, UnicodeDecodeError) as error:
        problems.append("%s is not JSON: %s" % (what, error))
        return None


def check_setting_info(pairs, problems):
    raw = dict(pairs).get("settingInfo")
    if raw is None:
        return
    if b" " in raw or b"\n" in raw:
        problems.append("settingInfo is not compact")
    items = ordered_json(raw, problems, "settingInfo")
    if items is None:
        return
    if not isinstance(items, list):
        problems.append("settingInfo is no array")
        return
    for item in items:
        keys = [k for k, _ in item] if isinstance(item, list) else None
        if keys != SETTING_KEYS:
            problems.append("settingInfo item keys %s" % keys)
            continue
        if not all(isinstance(v, str) for _, v in item):
            problems.append("settingInfo item values are not all strings")


def check_mark_info(pairs, problems):
    raw = dict(pairs).get("markInfo")
    if raw is None:
        return
    item = ordered_json(raw, problems, "markInfo")
    if not isinstance(item, list):
        problems.append("markInfo is no object")
        return
    keys = [k for k, _ in item]
    text_keys = ["id", "markType", "transparency", "text", "color", "fontType", "fontSize", "isBold"]
    image_keys = ["id", "markType", "transparency", "imageUrl"]
    if keys not in (text_keys, image_keys):
        problems.append("markInfo keys %s" % keys)
    elif dict(item)["markType"] != ("1" if keys == text_keys else "0"):
        problems.append("markInfo markType does not match its members")
    if not all(isinstance(v, str) for _, v in item):
        problems.append("markInfo values are not all strings")


def check_save_video(pairs, problems):
    names = [n for n, _ in pairs]
    base = ["userId", "params", "salt", "key", "pathId", "yunPath", "title", "version", "appName"]
    timed = ["userId", "params", "videoTime", "salt", "key", "pathId", "yunPath", "title", "version",
             "appName"]
    if names not in (base, timed):
        problems.append("fields %s, expected %s or %s" % (names, base, timed))
    check_signature(pairs, problems)


def check_login(record, query_pairs, problems):
    check_names(query_pairs, ["username", "password", "time", "auth", "version", "appName"], problems)
    values = dict(query_pairs)
    password = values.get("password", b"").decode("latin-1")
    if not HEX32.match(password):
        problems.append("password is no lower-case MD5: %s" % password)
    stamp = values.get("time", b"")
    if not stamp.isdigit() or abs(int(stamp) - time.time()) > 300:
        problems.append("time %r is not the current time" % stamp)
    want = md5hex(values.get("username", b"") + password.encode() + stamp)
    if values.get("auth", b"").decode("latin-1") != want:
        problems.append("auth %r, expected %s" % (values.get("auth"), want))
    check_common("checkLogin", query_pairs, problems)
    if record["body_b64"]:
        problems.append("login body is not empty")


def parse_multipart(headers, body, problems):
    content_type = headers.get("Content-Type", "")
    match = re.match(r"multipart/form-data; boundary=(.+)$", content_type)
    if not match:
        problems.append("content type %r" % content_type)
        return []
    boundary = match.group(1).encode()
    delimiter = b"--" + boundary
    if not body.startswith(delimiter) or not body.endswith(b"\r\n" + delimiter + b"--\r\n"):
        problems.append("multipart body is not framed by the boundary")
        return []
    parts = []
    for chunk in body[len(delimiter):-len(delimiter + b"--\r\n") - 2].split(b"\r\n" + delimiter):
        if not chunk.startswith(b"\r\n"):
            problems.append("part without line break after the boundary")
            continue
        head, sep, data = chunk[2:].partition(b"\r\n\r\n")
        if not sep:
            problems.append("part without head")
            continue
        lines = head.decode("latin-1").split("\r\n")
        disposition = re.match(r'Content-Disposition: form-data; name="([^"]*)"(?:; filename="([^"]*)")?$',
                               lines[0])
        if not disposition:
            problems.append("part head %r" % lines[0])
            continue
        parts.append({"name": disposition.group(1), "filename": disposition.group(2),
                      "head": lines[1:], "data_b64": base64.b64encode(data).decode(),
                      "size": len(data), "md5": md5hex(data)})
    names = [p["name"] for p in parts]
    if not parts or names[-1] != "source":
        problems.append("the file part is not last: %s" % names)
    else:
        fields = names[:-1]
        if fields != sorted(fields, key=lambda n: n.encode()):
            problems.append("fields are not in name order: %s" % fields)
        source = parts[-1]
        if source["filename"] != "unused" or source["head"] != ["Content-Type: image/pjpeg",
                                                                "Content-Transfer-Encoding: binary"]:
            problems.append("file part head %s filename %s" % (source["head"], source["filename"]))
    return parts


def check_request(record, body):
    """Fills record["problems"] (and parsed fields) from what the API demands."""
    problems = record["problems"]
    path = record["path"]
    headers = record["header_map"]
    if path.startswith("/upload/"):
        record["parts"] = parse_multipart(headers, body, problems)
        return
    if record["method"] != "POST":
        return
    pairs, form_problems = form_decode(body)
    record["fields"] = [[n, v.decode("utf-8", "replace")] for n, v in pairs]
    query_pairs, query_problems = form_decode(record["query"].encode("latin-1"))
    record["query_fields"] = [[n, v.decode("utf-8", "replace")] for n, v in query_pairs]
    if body and headers.get("Content-Type") != "application/x-www-form-urlencoded":
        problems.append("content type %r" % headers.get("Content-Type"))
    if API in path:
        endpoint = path.split(API, 1)[1]
        if endpoint == "checkLogin":
            problems.extend(query_problems)
            check_login(record, query_pairs, problems)
            return
        if record["query"]:
            problems.append("query %r on a form request" % record["query"])
        problems.extend(form_problems)
        if endpoint == "saveVideo":
            check_save_video(pairs, problems)
        elif endpoint in PLAIN_FIELDS:
            check_names(pairs, PLAIN_FIELDS[endpoint], problems)
            if endpoint == "getDir":
                check_signature(pairs, problems)
        else:
            problems.append("unknown endpoint %s" % endpoint)
        check_common(endpoint, pairs, problems)
        if endpoint == "saveUsrSettings":
            check_setting_info(pairs, problems)
        elif endpoint == "editWaterMark":
            check_mark_info(pairs, problems)
    elif path == CONSENT_PATH:
        if body:
            problems.append("consent check with a body")
    elif path.startswith("/back/"):
        problems.extend(form_problems)
        check_names(pairs, ["userId", "timeStamp"], problems)


def png(width, height, pixel):
    """A truecolour PNG; pixel(x, y) gives (r, g, b)."""
    import struct
    import zlib

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def demo_head_picture():
    """A blue disc with a light face on grey: the demo teacher's head picture."""
    def pixel(x, y):
        dx, dy = x - 31.5, y - 31.5
        if dx * dx + dy * dy > 31 * 31:
            return (68, 68, 68)
        fx, fy = x - 31.5, y - 24
        if fx * fx + fy * fy < 11 * 11 or (y > 40 and dx * dx + (y - 62) ** 2 < 22 * 22):
            return (235, 240, 245)
        return (0, 145, 255)
    return png(64, 64, pixel)


DEMO_FOLDERS = [
    {"pathId": "0001", "dirName": "演示课程", "canUpload": 1, "yunPath": "demo-teacher-1/lessons"},
    {"pathId": "0001_0001", "dirName": "语文", "canUpload": 1, "yunPath": "demo-teacher-1/lessons/chinese"},
    {"pathId": "0001_0002", "dirName": "数学", "canUpload": 1, "yunPath": "demo-teacher-1/lessons/maths"},
]


def demo_folders(record):
    """The folder list of a getDir request: the root first, then the whole
    tree below it (no grade or subject lists)."""
    fields = dict(record.get("fields", []))
    if fields.get("subDirLevel") == "all":
        folders = DEMO_FOLDERS
    else:
        folders = DEMO_FOLDERS[:1]
    seccess = [dict(f, params="demo") for f in folders]
    return {"code": "10000", "message": "ok", "haveGradeSubject": 1, "infos": {"seccess": seccess}}


def demo_reply(record):
    """The demo platform's answer, or None for the generic default."""
    path = record["path"]
    if API not in path:
        return None
    endpoint = path.split(API, 1)[1]
    ok = {"code": "10000", "message": "ok"}
    if endpoint == "checkUrl":
        return {"body": json.dumps(dict(ok, **DEMO_INSTITUTION))}
    if endpoint == "checkLogin":
        query = dict(record.get("query_fields", []))
        if query.get("username") != DEMO_ACCOUNT:
            return {"body": json.dumps({"code": "20101", "message": "用户不存在"})}
        if query.get("password") != md5hex(DEMO_PASSWORD.encode()):
            return {"body": json.dumps({"code": "20103", "message": "密码错误，请重新输入"})}
        host = record["header_map"].get("Host", "127.0.0.1")
        infos = {"userId": "demo-teacher-1", "name": "演示老师", "icon": "http://%s%s" % (host, DEMO_HEAD_PATH),
                 "waterMarkPath": "demo/watermark/demo-teacher-1/", "userType": 0}
        return {"body": json.dumps(dict(ok, infos=infos))}
    if endpoint == "getUsrSettings":
        return {"body": json.dumps(dict(ok, soundModel=0, needTip=0, useHighlight=1, lightColor=3, lightTrans=50,
                                        hotkeyStart="Ctrl+B", hotkeyWhiteBoard="Ctrl+E", hotkeyCamera="Ctrl+N",
                                        settingInfo=[]))}
    if endpoint == "getWaterMark":
        return {"body": json.dumps(dict(ok, seccess=[]))}
    if endpoint == "getTeacherMsg":
        return {"body": json.dumps(dict(ok, seccess=[{"grade": "一年级", "subject": "语文", "name": "演示老师"}]))}
    if endpoint == "editWaterMark":
        return {"body": json.dumps(dict(ok, markId=int(time.time())))}
    if endpoint == "getDir":
        return {"body": json.dumps(demo_folders(record))}
    return None


def block_fields(record):
    """The fields of a block-upload request, or None when it is none."""
    if record["method"] != "POST" or record["path"] != UPLOAD_PAGE:
        return None
    parts = record.get("parts") or []
    fields = {p["name"]: base64.b64decode(p["data_b64"]).decode("latin-1") for p in parts[:-1]}
    if fields.get("type") != "block":
        return None
    return fields


def digits(value):
    return value.isdigit() and (value == "0" or not value.startswith("0"))


def block_reply(record, fields):
    """Answers one step of a block upload, keeping its state; None: default."""
    problems = record["problems"]
    parts = record["parts"]
    source = base64.b64decode(parts[-1]["data_b64"])
    step = fields.get("step", "")
    names = [p["name"] for p in parts[:-1]]
    if step not in BLOCK_FIELDS:
        problems.append("block step %r" % step)
        return {"status": 400, "body": "bad step"}
    if names != BLOCK_FIELDS[step]:
        problems.append("step %s fields %s, expected %s" % (step, names, BLOCK_FIELDS[step]))
    block = int(fields["block_index"]) if step == "2" and digits(fields.get("block_index", "")) else None
    with LOCK:
        key = (step, block)
        BLOCK_ATTEMPTS[key] = BLOCK_ATTEMPTS.get(key, 0) + 1
        attempt = BLOCK_ATTEMPTS[key]
        fault = next((f for f in BLOCK_FAULTS if str(f.get("step")) == step and f.get("block") == block
                      and attempt in f.get("attempts", [])), None)
    record["block_attempt"] = attempt
    if fault and fault["action"] == "500":
        return {"status": 500, "body": "<html>error</html>", "content_type": "text/html"}
    if fault and fault["action"] == "drop":
        return {"drop": True}
    reply = block_step(record, fields, step, block, source, fault)
    if fault and fault["action"] == "delay":
        reply = dict(reply, delay_ms=fault.get("delay_ms", 6000))
    return reply


def block_step(record, fields, step, block, source, fault):
    problems = record["problems"]
    if step != "2" and source:
        problems.append("step %s carries %d file bytes" % (step, len(source)))
    with LOCK:
        if step == "1":
            token = fields.get("file_hash", "")
            if not HEX32.match(token):
                problems.append("file_hash %r is no upload token" % token)
            for name in ("file_size", "block_size", "file_blocks", "expiration"):
                if not digits(fields.get(name, "")):
                    problems.append("%s %r is no number" % (name, fields.get(name)))
            if problems:
                return {"status": 400, "body": "bad announcement"}
            size, block_size, count = (int(fields[n]) for n in ("file_size", "block_size", "file_blocks"))
            if block_size <= 0 or count != -(-size // block_size):
                problems.append("file_blocks %d for %d bytes in blocks of %d" % (count, size, block_size))
            state = BLOCK_UPLOADS.setdefault(token, {"sends": {}, "announced": 0})
            state.update({"path": fields.get("path"), "expiration": fields.get("expiration"),
                          "file_size": size, "block_size": block_size, "file_blocks": count,
                          "blocks": {}, "assembled": None})
            state["announced"] += 1
            return default_block_reply()
        state = BLOCK_UPLOADS.get(fields.get("save_token", ""))
        if state is None:
            problems.append("save_token %r was never announced" % fields.get("save_token"))
            return {"body": json.dumps({"code": "20001", "message": "unknown token"})}
        for name in ("path", "expiration"):
            if fields.get(name) != state[name]:
                problems.append("%s %r differs from the announced %r" % (name, fields.get(name), state[name]))
        if step == "2":
            if fields.get("block_hash") != "null":
                problems.append("block_hash %r" % fields.get("block_hash"))
            if block is None or block >= state["file_blocks"]:
                problems.append("block_index %r of %d blocks" % (fields.get("block_index"), state["file_blocks"]))
                return {"body": json.dumps({"code": "20002", "message": "bad index"})}
            start = block * state["block_size"]
            want = min(start + state["block_size"], state["file_size"]) - start
            if len(source) != want:
                problems.append("block %d has %d bytes, expected %d" % (block, len(source), want))
            state["blocks"][block] = source
            state["sends"][block] = state["sends"].get(block, 0) + 1
            return default_block_reply()
        missing = [i for i in range(state["file_blocks"]) if i not in state["blocks"]]
        if missing:
            problems.append("step 3 with blocks missing: %s" % missing[:10])
            return {"body": json.dumps({"code": "20003", "message": "blocks missing"})}
        data = b"".join(state["blocks"][i] for i in range(state["file_blocks"]))
        state["assembled"] = {"md5": md5hex(data), "size": len(data)}
        state["blocks"] = {}
    if fault and fault["action"] == "nojson":
        return {"body": "<html>stored</html>", "content_type": "text/html"}
    if fault and fault["action"] == "nopath":
        return {"body": json.dumps({"code": "10000", "message": "ok"})}
    stored = base64.b64decode(state["path"] or "").decode("utf-8", "replace")
    return {"body": json.dumps({"code": "10000", "message": "ok", "path": "/stored/" + stored})}


def default_block_reply():
    return {"body": json.dumps({"code": "10000", "message": "ok"})}


def block_summary():
    with LOCK:
        return json.dumps({token: {"announced": s["announced"], "file_size": s["file_size"],
                                   "block_size": s["block_size"], "file_blocks": s["file_blocks"],
                                   "sends": {str(i): n for i, n in sorted(s["sends"].items())},
                                   "received": {str(i): len(b) for i, b in sorted(s["blocks"].items())},
                                   "assembled": s["assembled"]}
                           for token, s in BLOCK_UPLOADS.items()})


def default_reply(record):
    path = record["path"]
    if DEMO:
        reply = demo_reply(record)
        if reply:
            return reply
    if record["method"] in ("GET", "HEAD"):
        with LOCK:
            data = FILES.get(path)
        if data is None:
            return {"status": 404, "body": "<html>not found</html>", "content_type": "text/html"}
        return {"status": 200, "body_b64": base64.b64encode(data).decode(),
                "content_type": "application/octet-stream"}
    if path == CONSENT_PATH:
        return {"body": json.dumps({"code": "10000", "message": "ok",
                                    "data": {"privacyVersions": "2", "userVersions": "3"}})}
    if API in path or path.startswith("/back/") or path.startswith("/upload/"):
        return {"body": json.dumps({"code": "10000", "message": "ok"})}
    return {"status": 404, "body": "<html>not found</html>", "content_type": "text/html"}


def take_script(method, path):
    with LOCK:
        for index, script in enumerate(SCRIPTS):
            if script.get("path") == path and script.get("method", method) == method:
                if script.get("repeat", 1) == 1:
                    del SCRIPTS[index]
                elif script.get("repeat", 1) > 1:
                    script["repeat"] -= 1
                return dict(script)
    return None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    tls = False
    dual_context = None

    def setup(self):
        if self.dual_context is not None:
            self.request.settimeout(10)
            if self.request.recv(1, socket.MSG_PEEK) == b"\x16":
                self.request = self.dual_context.wrap_socket(self.request, server_side=True,
                                                             do_handshake_on_connect=False)
                self.tls = True
        if self.tls:
            self.request.settimeout(10)
            self.request.do_handshake()  # a refused handshake ends the request here
        super().setup()

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.serve()

    def do_HEAD(self):
        self.serve()

    def do_POST(self):
        self.serve()

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def serve(self):
        body = self.read_body()
        if len(body) < int(self.headers.get("Content-Length") or 0):
            # The client died mid-body (a killed upload): nothing to serve.
            self.close_connection = True
            return
        url = urllib.parse.urlsplit(self.path)
        if url.path.startswith("/_ctl/") and not self.tls:
            return self.control(url.path, body)
        header_list = [[k, v] for k, v in self.headers.items()]
        record = {"tls": self.tls, "port": self.server.server_address[1],
                  "method": self.command, "path": url.path, "query": url.query,
                  "raw_path": self.path, "headers": header_list,
                  "header_map": {k: v for k, v in reversed(header_list)},
                  "body_b64": base64.b64encode(body).decode(), "problems": [],
                  "time": time.time()}
        check_request(record, body)
        with LOCK:
            record["seq"] = len(RECORDS)
            RECORDS.append(record)
            if DEMO and len(RECORDS) > DEMO_RECORDS:
                del RECORDS[:-DEMO_RECORDS]
        reply = take_script(self.command, url.path)
        if reply is None:
            fields = block_fields(record)
            if fields is not None:
                reply = block_reply(record, fields)
                # Block bytes are kept by the upload state, not by the record.
                record["body_b64"] = ""
                for part in record["parts"]:
                    if part["name"] == "source":
                        part["data_b64"] = ""
        self.answer(reply or default_reply(record))

    def control(self, path, body):
        global RECORDS, SCRIPTS, FILES, BLOCK_UPLOADS, BLOCK_FAULTS, BLOCK_ATTEMPTS
        if path == "/_ctl/reply":
            with LOCK:
                SCRIPTS.append(json.loads(body))
        elif path == "/_ctl/block_fault":
            with LOCK:
                BLOCK_FAULTS.append(json.loads(body))
        elif path == "/_ctl/blocks":
            return self.answer({"body": block_summary()})
        elif path == "/_ctl/file":
            item = json.loads(body)
            with LOCK:
                FILES[item["path"]] = base64.b64decode(item["data_b64"])
        elif path == "/_ctl/reset":
            with LOCK:
                RECORDS, SCRIPTS, FILES = [], [], {}
                BLOCK_UPLOADS, BLOCK_FAULTS, BLOCK_ATTEMPTS = {}, [], {}
        elif path == "/_ctl/requests":
            with LOCK:
                data = json.dumps(RECORDS)
            return self.answer({"body": data})
        else:
            return self.answer({"status": 404, "body": "unknown control"})
        self.answer({"body": "{}"})

    def answer_hostile(self, reply):
        """Deep, huge and dripping replies; False when reply is none of them."""
        status_line = b"HTTP/1.1 200 OK\r\nContent-Type: application/json;charset=UTF-8\r\n"
        tail = b'{"code":"10000","message":"ok"}'
        try:
            if reply.get("deep"):
                depth = reply["deep"]
                data = b'{"code":"10000","message":"ok","data":' + b"[" * depth + b"]" * depth + b"}"
                self.wfile.write(status_line + b"Content-Length: %d\r\n\r\n" % len(data) + data)
            elif reply.get("huge"):
                size = reply["huge"]
                self.wfile.write(status_line + b"Content-Length: %d\r\n\r\n" % (size + len(tail)))
                piece = b" " * 65536
                while size > 0:
                    self.wfile.write(piece[:min(size, len(piece))])
                    size -= len(piece)
                self.wfile.write(tail)
            elif reply.get("drip_ms"):
                interval = reply["drip_ms"] / 1000.0
                self.wfile.write(status_line + b"Content-Length: 4194304\r\n\r\n")
                while True:  # until the client gives up
                    self.wfile.write(b" ")
                    self.wfile.flush()
                    time.sleep(interval)
            else:
                return False
            self.wfile.flush()
        except OSError:
            pass
        return True

    def answer(self, reply):
        delay = reply.get("delay_ms", 0)
        if delay:
            time.sleep(delay / 1000.0)
        self.close_connection = True
        if reply.get("drop"):
            return
        if self.answer_hostile(reply):
            return
        if "body_b64" in reply:
            data = base64.b64decode(reply["body_b64"])
        else:
            data = reply.get("body", "").encode("utf-8")
        status = reply.get("status", 200)
        out = b""
        if reply.get("interim_100"):
            out += b"HTTP/1.1 100 Continue\r\n\r\n"
        out += ("HTTP/1.1 %d %s\r\n" % (status, reply.get("reason", "Status"))).encode()
        headers = [["Content-Type", reply.get("content_type", "application/json;charset=UTF-8")]]
        chunked = reply.get("chunked", False)
        if chunked:
            headers.append(["Transfer-Encoding", "chunked"])
        else:
            length = len(data) + reply.get("extra_length", 0)
            headers.append(["Content-Length", str(length)])
        headers.append(["Connection", "close"])
        headers.extend(reply.get("headers", []))
        for name, value in headers:
            out += ("%s: %s\r\n" % (name, value)).encode("latin-1")
        out += b"\r\n"
        try:
            self.wfile.write(out)
            if self.command != "HEAD":
                if chunked:
                    for start in range(0, len(data), 700):
                        piece = data[start:start + 700]
                        self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                        self.wfile.flush()
                    self.wfile.write(b"0\r\n\r\n")
                else:
                    self.wfile.write(data)
            self.wfile.flush()
        except OSError:
            pass


class QuietServer(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass


def make_server(tls_context=None, dual=False):
    if dual:
        handler = type("DualHandler", (Handler,), {"dual_context": tls_context})
        return QuietServer(("127.0.0.1", 0), handler)
    handler = type("TlsHandler" if tls_context else "PlainHandler", (Handler,), {"tls": bool(tls_context)})
    server = QuietServer(("127.0.0.1", 0), handler)
    if tls_context:
        server.socket = tls_context.wrap_socket(server.socket, server_side=True,
                                                do_handshake_on_connect=False)
    return server


def main():
    global SIGN_SUFFIX, DEMO
    parser = argparse.ArgumentParser()
    parser.add_argument("--ready", required=True)
    parser.add_argument("--sign-suffix", required=True)
    parser.add_argument("--https", nargs=3, action="append", default=[], metavar=("NAME", "CERT", "KEY"))
    parser.add_argument("--dual", nargs=3, action="append", default=[], metavar=("NAME", "CERT", "KEY"))
    parser.add_argument("--demo", action="store_true")
    args = parser.parse_args()
    SIGN_SUFFIX = args.sign_suffix.encode()
    DEMO = args.demo
    if DEMO:
        FILES[DEMO_HEAD_PATH] = demo_head_picture()

    servers = {"http": make_server()}
    for name, cert, key in args.https:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        servers[name] = make_server(context)
    for name, cert, key in args.dual:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        servers[name] = make_server(context, dual=True)
    for server in servers.values():
        threading.Thread(target=server.serve_forever, daemon=True).start()
    ports = {name: server.server_address[1] for name, server in servers.items()}
    temp = args.ready + ".tmp"
    with open(temp, "w") as out:
        json.dump(ports, out)
    os.replace(temp, args.ready)
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    sys.exit(main())
