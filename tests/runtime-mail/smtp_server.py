#!/usr/bin/python3
"""Local SMTP server of the mail tests (aiosmtpd).

smtp_server.py HOST PORT OUTDIR USER PASSWORD [CERT KEY]

Requires a login, refuses recipients that start with "reject", and writes
each mail it accepts as OUTDIR/mail-N.json: envelope, headers, decoded body
and attachments. With CERT and KEY it offers STARTTLS with that certificate
and takes a login only after it; without, it offers no TLS and takes the
login in the clear. Every login attempt it sees leaves OUTDIR/auth-N (the
user name only). Writes OUTDIR/ready once listening, and runs until SIGTERM
or until the process that started it ends.
"""
import base64
import email
import email.header
import email.policy
import json
import logging
import os
import signal
import ssl
import sys
import threading
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult

host, port, outdir, user, password = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
tls = sys.argv[6:8]
counter = [0]
auth_counter = [0]
lock = threading.Lock()


def authenticator(server, session, envelope, mechanism, auth_data):
    with lock:
        auth_counter[0] += 1
        seen = os.path.join(outdir, "auth-%d" % auth_counter[0])
    with open(seen, "w") as f:
        f.write(auth_data.login.decode(errors="replace"))
    ok = (auth_data.login.decode() == user and auth_data.password.decode() == password)
    return AuthResult(success=ok, handled=False)


def decode_header(value):
    return str(email.header.make_header(email.header.decode_header(value or "")))


class Handler:
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.startswith("reject"):
            return "550 no such user"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        msg = email.message_from_bytes(envelope.content, policy=email.policy.compat32)
        parts = msg.get_payload() if msg.is_multipart() else [msg]
        body = None
        attachments = []
        for part in parts:
            if part.get_content_type() == "text/plain" and part.get_filename() is None and body is None:
                raw = part.get_payload(decode=True)
                body = raw.decode(part.get_content_charset() or "ascii")
                continue
            attachments.append({
                "filename": part.get_filename(),
                "content_type": part.get_content_type(),
                "encoding": (part.get("Content-Transfer-Encoding") or "").lower(),
                "data": base64.b64encode(part.get_payload(decode=True) or b"").decode(),
            })
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "from": msg.get("From"),
            "to": msg.get("To"),
            "subject": decode_header(msg.get("Subject")),
            "content_type": msg.get_content_type(),
            "body": body,
            "attachments": attachments,
        }
        with lock:
            counter[0] += 1
            name = os.path.join(outdir, "mail-%d.json" % counter[0])
        with open(name + ".tmp", "w", encoding="utf-8") as f:
            json.dump(record, f, ensure_ascii=False)
        os.rename(name + ".tmp", name)
        return "250 Message accepted"


# A server without TLS takes AUTH in the clear; keep its warnings out of the output.
warnings.simplefilter("ignore")
logging.getLogger("mail.log").setLevel(logging.ERROR)
if tls:
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(tls[0], tls[1])
    controller = Controller(Handler(), hostname=host, port=port, authenticator=authenticator,
                            auth_required=True, auth_require_tls=True, tls_context=context,
                            require_starttls=True)
else:
    controller = Controller(Handler(), hostname=host, port=port, authenticator=authenticator,
                            auth_required=True, auth_require_tls=False)
controller.start()
stop = threading.Event()
signal.signal(signal.SIGTERM, lambda *_: stop.set())
signal.signal(signal.SIGINT, lambda *_: stop.set())
with open(os.path.join(outdir, "ready"), "w") as f:
    f.write("ready\n")
# Ends with the test too, should the test die before stopping it.
parent = os.getppid()
while not stop.wait(0.2) and os.getppid() == parent:
    pass
controller.stop()
