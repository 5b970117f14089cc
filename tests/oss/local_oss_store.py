#!/usr/bin/python3
"""A small object store on 127.0.0.1 for the tests, speaking the REST protocol
of the object store the program uses: signature version 1 checked on every
request (with the Date within 15 minutes), objects, multipart uploads with
their listings, CRC-64 (ECMA-182, as the store reports it) and MD5 ETags.

Control requests (unsigned, under /_ctl/) let a test inject faults and read
request counts:
  POST /_ctl/fault    form fields: kind (request kind or "any"), action
                      (status | cut | delay | badcrc | partial | corrupt |
                      nocrc | marker | hide | dropparts | endless), part
                      (UploadPart only),
                      status, code, seconds, after (bytes before a cut;
                      for marker the NextPartNumberMarker to name; for
                      hide and dropparts the last part kept),
                      times (-1: always; default 1)
                      A store that lies: "corrupt" keeps an UploadPart with
                      one byte changed and tells no CRC of it (reply and
                      listings); "nocrc" leaves the CRC-64 out of the reply
                      (UploadPart, CompleteMultipartUpload, HeadObject,
                      GetObject); "marker" makes a ListParts name another
                      next part; "hide" makes a ListParts leave out the parts
                      after "after", untruncated; "dropparts" makes a
                      CompleteMultipartUpload build the object of the parts
                      up to "after" only and answer as if all were in it.
  POST /_ctl/reset    forget faults, counts, objects and uploads
  GET  /_ctl/counts   "Kind n" lines
  GET  /_ctl/object?bucket=B&key=K   the stored bytes (404 when missing)
  GET  /_ctl/objectinfo?bucket=B&key=K   "size N" and "parts P" lines
  GET  /_ctl/partlog  the part number of every UploadPart request, in the
                      order they arrived, one a line
  POST /_ctl/config   form fields: list_page (part listings answer at most
                      that many parts a page, truncated; 0: as asked),
                      discard (1: keep only sizes, ETags and CRC-64 of
                      parts, not their bytes, for uploads of gigabytes),
                      empty_complete (1: a completion without parts makes
                      an empty object), list_crc (0: part listings tell no
                      CRC-64)
The count "BodyCut" tells requests whose body ended short (the client went).
A GetObject with "endless" answers 200 with the object's headers but no
length and then sends bytes until the client goes; "EndlessMiB" counts the
whole MiB it sent.
Request kinds: PutObject, GetObject, HeadObject, InitiateMultipartUpload,
UploadPart, ListMultipartUploads, ListParts, CompleteMultipartUpload,
AbortMultipartUpload.

With --data-dir D the stored objects are files D/BUCKET/KEY (a key ending in
"/" a folder) instead of bytes in memory, so that they outlive the store;
keys with empty, "." or ".." path elements are refused there.

Usage: local_oss_store.py --port-file F --key-id ID (--secret S | --secret-file F)
       [--bucket B]... [--port P] [--tls-cert C --tls-key K] [--data-dir D]
(--secret-file: the secret is the file's first line, kept off the command line.)
The chosen port is written to the port file once the server listens.
"""

import argparse
import base64
import ctypes
import ctypes.util
import email.utils
import hashlib
import hmac
import http.server
import ipaddress
import os
import random
import socket
import ssl
import sys
import threading
import time
import urllib.parse
import xml.etree.ElementTree as ET

MAX_SKEW_S = 15 * 60
MIN_PART_BYTES = 100 * 1024
MAX_LIST = 1000

SIGNED_SUBRESOURCES = {
    "acl", "uploads", "location", "cors", "logging", "website", "referer",
    "lifecycle", "delete", "append", "tagging", "objectMeta", "uploadId",
    "partNumber", "security-token", "position", "img", "style", "styleName",
    "replication", "replicationProgress", "replicationLocation", "cname",
    "bucketInfo", "comp", "qos", "live", "status", "vod", "startTime",
    "endTime", "symlink", "x-oss-process", "response-content-type",
    "response-content-language", "response-expires", "response-cache-control",
    "response-content-disposition", "response-content-encoding", "restore",
    "callback", "callback-var", "policy", "stat", "encryption", "versions",
    "versioning", "versionId",
}


def _crc64_function():
    """CRC-64/XZ (ECMA-182 polynomial, reflected, all-ones init and xor)."""
    name = ctypes.util.find_library("lzma")
    if name:
        lib = ctypes.CDLL(name)
        lib.lzma_crc64.restype = ctypes.c_uint64
        lib.lzma_crc64.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_uint64]
        return lambda data, crc=0: lib.lzma_crc64(bytes(data), len(data), crc)
    table = []
    for i in range(256):
        c = i
        for _ in range(8):
            c = (c >> 1) ^ 0xC96C5795D7870F42 if c & 1 else c >> 1
        table.append(c)

    def crc64(data, crc=0):
        crc ^= 0xFFFFFFFFFFFFFFFF
        for b in data:
            crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8)
        return crc ^ 0xFFFFFFFFFFFFFFFF
    return crc64


CRC64 = _crc64_function()
assert CRC64(b"123456789") == 0x995DC9BBDF1939FA

# Operators over GF(2) that move a CRC-64 past zero bytes, as 64 columns.
_POLY_REFLECTED = 0xC96C5795D7870F42
_SHIFT_CACHE = {}


def _gf2_times(mat, vec):
    total, i = 0, 0
    while vec:
        if vec & 1:
            total ^= mat[i]
        vec >>= 1
        i += 1
    return total


def _gf2_compose(outer, inner):
    return [_gf2_times(outer, column) for column in inner]


def _shift_operator(length):
    op = _SHIFT_CACHE.get(length)
    if op is not None:
        return op
    step = [_POLY_REFLECTED] + [1 << n for n in range(63)]  # one zero bit
    for _ in range(3):
        step = _gf2_compose(step, step)  # then 2, 4, 8 bits: one zero byte
    op = [1 << n for n in range(64)]
    n = length
    while n:
        if n & 1:
            op = _gf2_compose(step, op)
        n >>= 1
        if n:
            step = _gf2_compose(step, step)
    _SHIFT_CACHE[length] = op
    return op


def crc64_combine(crc_a, crc_b, len_b):
    """The CRC-64 of a followed by b from the CRCs of both and b's length."""
    if len_b == 0:
        return crc_a
    return _gf2_times(_shift_operator(len_b), crc_a) ^ crc_b


assert crc64_combine(CRC64(b"12345"), CRC64(b"6789"), 4) == CRC64(b"123456789")


def iso_time(t):
    return time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime(t))


def http_time(t):
    return email.utils.formatdate(t, usegmt=True)


def esc(text):
    return (str(text).replace("&", "&amp;").replace("<", "&lt;")
            .replace(">", "&gt;").replace('"', "&quot;"))


class StoreError(Exception):
    def __init__(self, status, code, message, extra=None):
        super().__init__(message)
        self.status = status
        self.code = code
        self.message = message
        self.extra = extra or {}


class Dropped(Exception):
    """The connection was cut on purpose; nothing more is sent."""


class State:
    def __init__(self, buckets, key_id, secret, data_dir=None):
        self.lock = threading.Lock()
        self.data_dir = data_dir
        self.buckets = set(buckets)
        self.key_id = key_id
        self.secret = secret.encode()
        self.reset()

    def reset(self):
        self.objects = {}   # (bucket, key) -> dict(data, etag, crc, mtime)
        self.uploads = {}   # upload id -> dict(bucket, key, initiated, parts)
        self.counts = {}
        self.faults = []
        self.upload_serial = 0
        self.part_log = []
        self.list_page = 0
        self.discard = False
        self.empty_complete = False
        self.list_crc = True

    def object_file(self, bucket, key):
        """Where an object lies in the data folder, or StoreError for a key
        that would lead out of it."""
        elements = key.split("/")
        if key.endswith("/"):
            elements.pop()
        if not elements or any(e in ("", ".", "..") or "\0" in e for e in elements):
            raise StoreError(400, "InvalidObjectName", "The specified object name is not valid here.")
        return os.path.join(self.data_dir, bucket, *elements) + ("/" if key.endswith("/") else "")

    def store_object(self, bucket, key, obj, data):
        """Keeps obj (etag, crc, size, ...) with its bytes (one bytes object
        or the list of a multipart object's parts, which are not copied into
        one): in memory, or as a file of the data folder. Called under the
        lock."""
        if self.data_dir is None:
            obj["data"] = data
        elif data is not None:
            path = self.object_file(bucket, key)
            if path.endswith("/"):
                os.makedirs(path, exist_ok=True)
            else:
                os.makedirs(os.path.dirname(path), exist_ok=True)
                temp = path + ".part"
                with open(temp, "wb") as out:
                    for piece in data if isinstance(data, list) else [data]:
                        out.write(piece)
                os.replace(temp, path)
            obj["data"] = None
            obj["file"] = path
        self.objects[(bucket, key)] = obj

    def object_bytes(self, obj):
        if obj.get("file"):
            if obj["file"].endswith("/"):
                return b""
            with open(obj["file"], "rb") as stored:
                return stored.read()
        if isinstance(obj["data"], list):
            return b"".join(obj["data"])
        return obj["data"]

    def take_fault(self, kind, part=None):
        with self.lock:
            for fault in self.faults:
                if fault["kind"] not in (kind, "any"):
                    continue
                if fault.get("part") is not None and fault["part"] != part:
                    continue
                if fault["times"] == 0:
                    continue
                if fault["times"] > 0:
                    fault["times"] -= 1
                return dict(fault)
        return None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body go out in separate writes; with Nagle's algorithm the
    # second waits for the peer's delayed ACK.
    disable_nagle_algorithm = True
    server_version = "LocalOss/1.0"
    sys_version = ""

    def log_message(self, fmt, *args):
        pass

    # --- plumbing -------------------------------------------------------

    @property
    def state(self):
        return self.server.state

    def parse_target(self):
        split = urllib.parse.urlsplit(self.path)
        self.raw_path = split.path
        self.query = urllib.parse.parse_qsl(split.query, keep_blank_values=True)
        self.qdict = dict(self.query)
        host = (self.headers.get("Host") or "").strip()
        if host.startswith("["):
            name = host[:host.find("]") + 1]
        else:
            name = host.split(":")[0].lower()
        path = urllib.parse.unquote(self.raw_path)
        try:
            ipaddress.ip_address(name.strip("[]"))
            is_ip = True
        except ValueError:
            is_ip = False
        if is_ip:
            # Path style: /bucket/key
            rest = path[1:] if path.startswith("/") else path
            self.bucket, _, self.key = rest.partition("/")
        else:
            # Host names carry the bucket: bucket.localhost/key. A bare
            # "localhost" names no bucket at all.
            self.bucket = name.split(".")[0] if "." in name else ""
            self.key = path[1:] if path.startswith("/") else path

    def classify(self):
        q = self.qdict
        m = self.command
        if not self.key:
            if m == "GET" and "uploads" in q:
                return "ListMultipartUploads"
            return "Unsupported"
        if m == "HEAD":
            return "HeadObject"
        if m == "GET":
            return "ListParts" if "uploadId" in q else "GetObject"
        if m == "PUT":
            if "uploadId" in q or "partNumber" in q:
                return "UploadPart"
            return "PutObject"
        if m == "POST":
            if "uploads" in q:
                return "InitiateMultipartUpload"
            if "uploadId" in q:
                return "CompleteMultipartUpload"
        if m == "DELETE" and "uploadId" in q:
            return "AbortMultipartUpload"
        return "Unsupported"

    def new_request_id(self):
        return "%024X" % random.getrandbits(96)

    def send_reply(self, status, body=b"", headers=None, content_type=None, length=None):
        self.send_response(status)
        self.send_header("x-oss-request-id", self.request_id)
        if content_type:
            self.send_header("Content-Type", content_type)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body) if length is None else length))
        self.end_headers()
        if body and self.command != "HEAD":
            self.wfile.write(body)

    def send_error_xml(self, err):
        extra = "".join("<%s>%s</%s>" % (k, esc(v), k) for k, v in err.extra.items())
        body = ('<?xml version="1.0" encoding="UTF-8"?>\n<Error>\n'
                "  <Code>%s</Code>\n  <Message>%s</Message>\n"
                "  <RequestId>%s</RequestId>\n  <HostId>127.0.0.1</HostId>\n%s</Error>\n"
                % (esc(err.code), esc(err.message), self.request_id, extra)).encode()
        self.send_reply(err.status, body, content_type="application/xml")

    def read_body(self, cut_after=None):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            raise StoreError(411, "MissingContentLength", "chunked bodies are not accepted")
        length = int(self.headers.get("Content-Length") or 0)
        self.body_read = True
        if cut_after is not None:
            self.rfile.read(min(cut_after, length))
            self.drop_connection()
        data = self.rfile.read(length) if length else b""
        if len(data) != length:
            self.close_connection = True
            with self.state.lock:
                self.state.counts["BodyCut"] = self.state.counts.get("BodyCut", 0) + 1
            raise Dropped()
        md5 = self.headers.get("Content-MD5")
        if md5 and base64.b64encode(hashlib.md5(data).digest()).decode() != md5.strip():
            raise StoreError(400, "InvalidDigest", "The Content-MD5 you specified is not valid.")
        return data

    def drop_connection(self):
        self.close_connection = True
        try:
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        raise Dropped()

    # --- signature ------------------------------------------------------

    def string_to_sign(self):
        h = self.headers
        oss_headers = {}
        for name, value in h.items():
            lname = name.lower().strip()
            if lname.startswith("x-oss-"):
                value = value.strip()
                oss_headers[lname] = oss_headers[lname] + "," + value if lname in oss_headers else value
        canon_headers = "".join("%s:%s\n" % (k, oss_headers[k]) for k in sorted(oss_headers))
        resource = "/"
        if self.bucket:
            resource += self.bucket + "/" + self.key
        subs = sorted((k, v) for k, v in self.query if k in SIGNED_SUBRESOURCES)
        if subs:
            resource += "?" + "&".join(k + ("=" + v if v else "") for k, v in subs)
        return "%s\n%s\n%s\n%s\n%s%s" % (
            self.command, (h.get("Content-MD5") or "").strip(), (h.get("Content-Type") or "").strip(),
            (h.get("Date") or "").strip(), canon_headers, resource)

    def authenticate(self):
        auth = self.headers.get("Authorization") or ""
        if not auth.startswith("OSS ") or ":" not in auth:
            raise StoreError(403, "AccessDenied", "Authorization header is missing or malformed.")
        key_id, _, signature = auth[4:].partition(":")
        if key_id.strip() != self.state.key_id:
            raise StoreError(403, "InvalidAccessKeyId", "The OSS Access Key Id you provided does not exist in our records.",
                             {"OSSAccessKeyId": key_id})
        date_text = self.headers.get("Date")
        try:
            when = email.utils.parsedate_to_datetime(date_text).timestamp()
        except (TypeError, ValueError, IndexError):
            raise StoreError(403, "AccessDenied", "OSS authentication requires a valid Date.")
        if abs(time.time() - when) > MAX_SKEW_S:
            raise StoreError(403, "RequestTimeTooSkewed",
                             "The difference between the request time and the current time is too large.",
                             {"RequestTime": date_text, "ServerTime": iso_time(time.time())})
        to_sign = self.string_to_sign()
        expected = base64.b64encode(hmac.new(self.state.secret, to_sign.encode(), hashlib.sha1).digest()).decode()
        if not hmac.compare_digest(expected, signature.strip()):
            raise StoreError(403, "SignatureDoesNotMatch",
                             "The request signature we calculated does not match the signature you provided. "
                             "Check your key and signing method.",
                             {"StringToSign": to_sign, "OSSAccessKeyId": key_id, "SignatureProvided": signature})
        if self.bucket not in self.state.buckets:
            raise StoreError(404, "NoSuchBucket", "The specified bucket does not exist.", {"BucketName": self.bucket})

    # --- request entry points -------------------------------------------

    def handle_expect_100(self):
        # Refuse an unauthenticated body before it is sent.
        self.prepare()
        if self.kind != "Control":
            try:
                self.authenticate()
            except StoreError as err:
                self.close_connection = True
                self.send_error_xml(err)
                return False
        return super().handle_expect_100()

    def prepare(self):
        if getattr(self, "prepared", False):
            return
        self.prepared = True
        self.body_read = False
        self.request_id = self.new_request_id()
        if self.path.startswith("/_ctl/"):
            self.kind = "Control"
            return
        self.parse_target()
        self.kind = self.classify()
        with self.state.lock:
            self.state.counts[self.kind] = self.state.counts.get(self.kind, 0) + 1

    def dispatch(self):
        self.prepare()
        self.prepared = False
        try:
            if self.kind == "Control":
                return self.control()
            part = None
            if self.kind == "UploadPart":
                try:
                    part = int(self.qdict.get("partNumber", ""))
                except ValueError:
                    part = None
            if self.kind == "UploadPart":
                with self.state.lock:
                    self.state.part_log.append(part or 0)
            fault = self.state.take_fault(self.kind, part)
            if fault and fault["action"] == "delay":
                time.sleep(fault["seconds"])
                fault = None
            self.authenticate()
            if fault and fault["action"] == "status":
                if self.command in ("PUT", "POST"):
                    self.read_body()
                raise StoreError(fault["status"], fault["code"], "injected failure")
            handler = getattr(self, "op_" + self.kind, None)
            if handler is None:
                raise StoreError(501, "NotImplemented", "This request is not supported here.")
            handler(fault)
        except StoreError as err:
            if not self.body_read and int(self.headers.get("Content-Length") or 0) > 0:
                # The unread body would be taken for the next request.
                self.close_connection = True
            self.send_error_xml(err)
        except Dropped:
            pass

    do_GET = do_PUT = do_POST = do_DELETE = do_HEAD = dispatch

    # --- operations -----------------------------------------------------

    def cut_after(self, fault):
        return fault["after"] if fault and fault["action"] == "cut" else None

    def op_PutObject(self, fault):
        data = self.read_body(self.cut_after(fault))
        etag = '"%s"' % hashlib.md5(data).hexdigest().upper()
        crc = CRC64(data)
        with self.state.lock:
            self.state.store_object(self.bucket, self.key,
                                    {"etag": etag, "crc": crc, "mtime": time.time(), "size": len(data)}, data)
        if fault and fault["action"] == "badcrc":
            crc ^= 1
        self.send_reply(200, headers={"ETag": etag, "x-oss-hash-crc64ecma": str(crc)})

    def op_HeadObject(self, fault):
        with self.state.lock:
            obj = self.state.objects.get((self.bucket, self.key))
        if obj is None:
            raise StoreError(404, "NoSuchKey", "The specified key does not exist.", {"Key": self.key})
        headers = {"ETag": obj["etag"], "Last-Modified": http_time(obj["mtime"])}
        crc = obj["crc"]
        if crc is not None and fault and fault["action"] == "badcrc":
            crc ^= 1
        if crc is not None and not (fault and fault["action"] == "nocrc"):
            headers["x-oss-hash-crc64ecma"] = str(crc)
        self.send_reply(200, headers=headers, content_type="application/octet-stream", length=obj["size"])

    def op_GetObject(self, fault):
        with self.state.lock:
            obj = self.state.objects.get((self.bucket, self.key))
        if obj is None:
            raise StoreError(404, "NoSuchKey", "The specified key does not exist.", {"Key": self.key})
        data = self.state.object_bytes(obj)
        if data is None:
            raise StoreError(404, "NoSuchKey", "The bytes of this object were not kept.", {"Key": self.key})
        if fault and fault["action"] == "endless":
            self.send_response(200)
            self.send_header("x-oss-request-id", self.request_id)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Connection", "close")
            self.end_headers()
            block = b"\0" * (1 << 20)
            try:
                while True:
                    self.wfile.write(block)
                    with self.state.lock:
                        self.state.counts["EndlessMiB"] = self.state.counts.get("EndlessMiB", 0) + 1
            except OSError:
                pass
            self.drop_connection()
        crc = obj["crc"] ^ 1 if fault and fault["action"] == "badcrc" else obj["crc"]
        if fault and fault["action"] == "partial":
            # A 206 nobody asked for: the first bytes, with the whole object's CRC.
            whole = len(data)
            data = data[:fault["after"]]
            self.send_response(206)
            self.send_header("Content-Range", "bytes 0-%d/%d" % (len(data) - 1, whole))
        else:
            self.send_response(200)
        self.send_header("x-oss-request-id", self.request_id)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("ETag", obj["etag"])
        self.send_header("Last-Modified", http_time(obj["mtime"]))
        if not (fault and fault["action"] == "nocrc"):
            self.send_header("x-oss-hash-crc64ecma", str(crc))
        self.end_headers()
        cut = self.cut_after(fault)
        if cut is not None:
            self.wfile.write(data[:cut])
            self.drop_connection()
        self.wfile.write(data)

    def op_InitiateMultipartUpload(self, fault):
        self.read_body()
        with self.state.lock:
            self.state.upload_serial += 1
            # Ids sort in the order the uploads began.
            upload_id = "%016X%016X" % (self.state.upload_serial, random.getrandbits(64))
            self.state.uploads[upload_id] = {
                "bucket": self.bucket, "key": self.key, "initiated": time.time(), "parts": {}}
        body = ('<?xml version="1.0" encoding="UTF-8"?>\n<InitiateMultipartUploadResult>\n'
                "  <Bucket>%s</Bucket>\n  <Key>%s</Key>\n  <UploadId>%s</UploadId>\n"
                "</InitiateMultipartUploadResult>\n" % (esc(self.bucket), esc(self.key), upload_id)).encode()
        self.send_reply(200, body, content_type="application/xml")

    def find_upload(self):
        upload_id = self.qdict.get("uploadId", "")
        with self.state.lock:
            upload = self.state.uploads.get(upload_id)
        if upload is None or upload["bucket"] != self.bucket or upload["key"] != self.key:
            raise StoreError(404, "NoSuchUpload", "The specified upload does not exist.", {"UploadId": upload_id})
        return upload_id, upload

    def op_UploadPart(self, fault):
        try:
            number = int(self.qdict.get("partNumber", ""))
        except ValueError:
            number = 0
        if not 1 <= number <= 10000:
            raise StoreError(400, "InvalidArgument", "Part number must be an integer between 1 and 10000.")
        _, upload = self.find_upload()
        data = self.read_body(self.cut_after(fault))
        action = fault["action"] if fault else None
        if self.state.discard:
            crc = CRC64(data)
            md5 = hashlib.md5(b"%d:%d" % (number, len(data))).digest()
            with self.state.lock:
                upload["parts"][number] = {"data": None, "size": len(data), "etag": '"%s"' % md5.hex().upper(),
                                           "crc": crc, "listed_crc": True, "md5": md5, "mtime": time.time()}
            return self.send_reply(200, headers={"ETag": upload["parts"][number]["etag"],
                                                 "x-oss-hash-crc64ecma": str(crc)})
        if action == "corrupt" and data:
            data = bytes([data[0] ^ 0xFF]) + data[1:]
        md5 = hashlib.md5(data).digest()
        etag = '"%s"' % md5.hex().upper()
        crc = CRC64(data)
        with self.state.lock:
            upload["parts"][number] = {"data": data, "size": len(data), "etag": etag, "crc": crc,
                                       "listed_crc": action != "corrupt", "md5": md5, "mtime": time.time()}
        headers = {"ETag": etag}
        if action == "badcrc":
            crc ^= 1
        if action not in ("corrupt", "nocrc"):
            headers["x-oss-hash-crc64ecma"] = str(crc)
        self.send_reply(200, headers=headers)

    def list_limit(self, name):
        text = self.qdict.get(name, "")
        if text == "":
            return MAX_LIST
        try:
            value = int(text)
        except ValueError:
            value = -1
        if not 1 <= value <= MAX_LIST:
            raise StoreError(400, "InvalidArgument", "%s must be between 1 and 1000." % name)
        return value

    def op_ListMultipartUploads(self, fault):
        limit = self.list_limit("max-uploads")
        prefix = self.qdict.get("prefix", "")
        key_marker = self.qdict.get("key-marker", "")
        id_marker = self.qdict.get("upload-id-marker", "")
        with self.state.lock:
            entries = sorted((u["key"], uid, u["initiated"]) for uid, u in self.state.uploads.items()
                             if u["bucket"] == self.bucket and u["key"].startswith(prefix))
        if key_marker:
            entries = [e for e in entries
                       if e[0] > key_marker or (id_marker and e[0] == key_marker and e[1] > id_marker)]
        page, truncated = entries[:limit], len(entries) > limit
        next_key, next_id = (page[-1][0], page[-1][1]) if page else ("", "")
        uploads = "".join("  <Upload>\n    <Key>%s</Key>\n    <UploadId>%s</UploadId>\n"
                          "    <StorageClass>Standard</StorageClass>\n    <Initiated>%s</Initiated>\n  </Upload>\n"
                          % (esc(k), uid, iso_time(t)) for k, uid, t in page)
        body = ('<?xml version="1.0" encoding="UTF-8"?>\n<ListMultipartUploadsResult>\n'
                "  <Bucket>%s</Bucket>\n  <KeyMarker>%s</KeyMarker>\n  <UploadIdMarker>%s</UploadIdMarker>\n"
                "  <NextKeyMarker>%s</NextKeyMarker>\n  <NextUploadIdMarker>%s</NextUploadIdMarker>\n"
                "  <Delimiter>%s</Delimiter>\n  <Prefix>%s</Prefix>\n  <MaxUploads>%d</MaxUploads>\n"
                "  <IsTruncated>%s</IsTruncated>\n%s</ListMultipartUploadsResult>\n"
                % (esc(self.bucket), esc(key_marker), esc(id_marker), esc(next_key), next_id,
                   esc(self.qdict.get("delimiter", "")), esc(prefix), limit,
                   "true" if truncated else "false", uploads)).encode()
        self.send_reply(200, body, content_type="application/xml")

    def op_ListParts(self, fault):
        upload_id, upload = self.find_upload()
        limit = self.list_limit("max-parts")
        if self.state.list_page > 0:
            limit = min(limit, self.state.list_page)
        try:
            marker = int(self.qdict.get("part-number-marker", "") or 0)
        except ValueError:
            raise StoreError(400, "InvalidArgument", "part-number-marker must be a number.")
        with self.state.lock:
            numbers = sorted(n for n in upload["parts"] if n > marker)
            if fault and fault["action"] == "hide":
                numbers = [n for n in numbers if n <= fault["after"]]
            parts = [(n, upload["parts"][n]) for n in numbers]
        page, truncated = parts[:limit], len(parts) > limit
        items = "".join("  <Part>\n    <PartNumber>%d</PartNumber>\n    <LastModified>%s</LastModified>\n"
                        "    <ETag>%s</ETag>\n%s    <Size>%d</Size>\n  </Part>\n"
                        % (n, iso_time(p["mtime"]), esc(p["etag"]),
                           "" if p["crc"] is None or not p.get("listed_crc", True) or not self.state.list_crc
                           else "    <HashCrc64ecma>%d</HashCrc64ecma>\n" % p["crc"],
                           p["size"]) for n, p in page)
        next_marker = str(page[-1][0]) if page else ""
        if fault and fault["action"] == "marker":
            next_marker = str(fault["after"])
        body = ('<?xml version="1.0" encoding="UTF-8"?>\n<ListPartsResult>\n'
                "  <Bucket>%s</Bucket>\n  <Key>%s</Key>\n  <UploadId>%s</UploadId>\n"
                "  <PartNumberMarker>%d</PartNumberMarker>\n  <NextPartNumberMarker>%s</NextPartNumberMarker>\n"
                "  <MaxParts>%d</MaxParts>\n  <IsTruncated>%s</IsTruncated>\n%s</ListPartsResult>\n"
                % (esc(self.bucket), esc(self.key), upload_id, marker, next_marker,
                   limit, "true" if truncated else "false", items)).encode()
        self.send_reply(200, body, content_type="application/xml")

    def op_CompleteMultipartUpload(self, fault):
        upload_id, upload = self.find_upload()
        body = self.read_body()
        try:
            root = ET.fromstring(body)
        except ET.ParseError:
            raise StoreError(400, "MalformedXML", "The XML you provided was not well-formed.")
        if root.tag != "CompleteMultipartUpload":
            raise StoreError(400, "MalformedXML", "The XML you provided was not well-formed.")
        wanted = []
        for node in root.findall("Part"):
            try:
                wanted.append((int(node.findtext("PartNumber", "")), (node.findtext("ETag") or "").strip()))
            except ValueError:
                raise StoreError(400, "MalformedXML", "The XML you provided was not well-formed.")
        if not wanted and not self.state.empty_complete:
            raise StoreError(400, "MalformedXML", "The XML you provided was not well-formed.")
        numbers = [n for n, _ in wanted]
        if numbers != sorted(set(numbers)):
            raise StoreError(400, "InvalidPartOrder", "The list of parts was not in ascending order.")
        with self.state.lock:
            parts = []
            for n, etag in wanted:
                part = upload["parts"].get(n)
                if part is None or part["etag"].strip('"').upper() != etag.strip('"').upper():
                    raise StoreError(400, "InvalidPart", "One or more of the specified parts could not be found.",
                                     {"PartNumber": n})
                parts.append(part)
            for part in parts[:-1]:
                if part["size"] < MIN_PART_BYTES:
                    raise StoreError(400, "EntityTooSmall",
                                     "Your proposed upload is smaller than the minimum allowed size.")
            etag = '"%s-%d"' % (hashlib.md5(b"".join(p["md5"] for p in parts)).hexdigest().upper(), len(parts))
            if fault and fault["action"] == "dropparts":
                parts = [p for (n, _), p in zip(wanted, parts) if n <= fault["after"]]
            # The object's CRC-64 follows from its parts' (a corrupt part's
            # own CRC is that of the bytes kept).
            crc = 0
            for p in parts:
                crc = crc64_combine(crc, p["crc"], p["size"])
            if any(p["data"] is None for p in parts):
                data = None  # discarded bytes: the object keeps its size, parts and CRC only
            else:
                data = [p["data"] for p in parts]
            self.state.store_object(self.bucket, self.key, {
                "etag": etag, "crc": crc, "mtime": time.time(),
                "size": sum(p["size"] for p in parts), "parts": len(parts)}, data)
            del self.state.uploads[upload_id]
        if fault and fault["action"] == "nocrc":
            crc = None
        if crc is not None and fault and fault["action"] == "badcrc":
            crc ^= 1
        reply = ('<?xml version="1.0" encoding="UTF-8"?>\n<CompleteMultipartUploadResult>\n'
                 "  <Location>http://127.0.0.1/%s/%s</Location>\n  <Bucket>%s</Bucket>\n  <Key>%s</Key>\n"
                 "  <ETag>%s</ETag>\n</CompleteMultipartUploadResult>\n"
                 % (esc(self.bucket), esc(self.key), esc(self.bucket), esc(self.key), esc(etag))).encode()
        headers = {"ETag": etag}
        if crc is not None:
            headers["x-oss-hash-crc64ecma"] = str(crc)
        self.send_reply(200, reply, headers=headers, content_type="application/xml")

    def op_AbortMultipartUpload(self, fault):
        upload_id, _ = self.find_upload()
        with self.state.lock:
            self.state.uploads.pop(upload_id, None)
        self.send_reply(204)

    # --- control --------------------------------------------------------

    def control(self):
        split = urllib.parse.urlsplit(self.path)
        what = split.path[len("/_ctl/"):]
        length = int(self.headers.get("Content-Length") or 0)
        form = dict(urllib.parse.parse_qsl(self.rfile.read(length).decode() if length else "",
                                           keep_blank_values=True))
        args = dict(urllib.parse.parse_qsl(split.query, keep_blank_values=True))
        state = self.state
        if what == "reset" and self.command == "POST":
            with state.lock:
                state.reset()
            return self.send_reply(200, b"ok\n", content_type="text/plain")
        if what == "fault" and self.command == "POST":
            fault = {
                "kind": form.get("kind", "any"),
                "action": form.get("action", "status"),
                "part": int(form["part"]) if form.get("part") else None,
                "status": int(form.get("status", "500")),
                "code": form.get("code", "InternalError"),
                "seconds": float(form.get("seconds", "0")),
                "after": int(form.get("after", "0")),
                "times": int(form.get("times", "1")),
            }
            with state.lock:
                state.faults.append(fault)
            return self.send_reply(200, b"ok\n", content_type="text/plain")
        if what == "counts" and self.command == "GET":
            with state.lock:
                text = "".join("%s %d\n" % (k, v) for k, v in sorted(state.counts.items()))
            return self.send_reply(200, text.encode(), content_type="text/plain")
        if what == "partlog" and self.command == "GET":
            with state.lock:
                text = "".join("%d\n" % n for n in state.part_log)
            return self.send_reply(200, text.encode(), content_type="text/plain")
        if what == "config" and self.command == "POST":
            with state.lock:
                if "list_page" in form:
                    state.list_page = int(form["list_page"] or 0)
                if "discard" in form:
                    state.discard = form["discard"] == "1"
                if "empty_complete" in form:
                    state.empty_complete = form["empty_complete"] == "1"
                if "list_crc" in form:
                    state.list_crc = form["list_crc"] != "0"
            return self.send_reply(200, b"ok\n", content_type="text/plain")
        if what == "objectinfo" and self.command == "GET":
            with state.lock:
                obj = state.objects.get((args.get("bucket", ""), args.get("key", "")))
            if obj is None:
                return self.send_reply(404, b"", content_type="text/plain")
            text = "size %d\nparts %d\n" % (obj["size"], obj.get("parts", 0))
            return self.send_reply(200, text.encode(), content_type="text/plain")
        if what == "object" and self.command == "GET":
            with state.lock:
                obj = state.objects.get((args.get("bucket", ""), args.get("key", "")))
            data = None if obj is None else state.object_bytes(obj)
            if data is None:
                return self.send_reply(404, b"", content_type="text/plain")
            return self.send_reply(200, data, content_type="application/octet-stream")
        return self.send_reply(404, b"unknown control\n", content_type="text/plain")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, address, state, tls_context):
        self.state = state
        self.tls_context = tls_context
        super().__init__(address, Handler)

    def finish_request(self, request, client_address):
        # The TLS handshake runs on the connection's own thread, so a client
        # that refuses the certificate cannot stall the others.
        if self.tls_context is not None:
            try:
                request = self.tls_context.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError):
                return
        super().finish_request(request, client_address)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--bucket", action="append", default=[])
    parser.add_argument("--key-id", required=True)
    secret = parser.add_mutually_exclusive_group(required=True)
    secret.add_argument("--secret")
    secret.add_argument("--secret-file")
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    parser.add_argument("--data-dir")
    args = parser.parse_args()

    context = None
    if args.tls_cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls_cert, args.tls_key)
    data_dir = os.path.abspath(args.data_dir) if args.data_dir else None
    if args.secret_file:
        with open(args.secret_file) as text:
            args.secret = text.readline().strip()
    state = State(args.bucket or ["kelvo"], args.key_id, args.secret, data_dir)
    server = Server(("127.0.0.1", args.port), state, context)
    temp = args.port_file + ".part"
    with open(temp, "w") as f:
        f.write("%d\n" % server.server_address[1])
    os.replace(temp, args.port_file)
    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
