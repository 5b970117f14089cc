#!/usr/bin/python3
"""A TLS server on 127.0.0.1 that keeps what its clients send.

tls_peer.py CERT KEY OUTDIR http|raw [BODY]
tls_peer.py CERT KEY OUTDIR proxy|slowproxy PORT

Serves with CERT and KEY on a free port, written to OUTDIR/port once
listening. Every connection adds a line to OUTDIR/handshakes: "ok" when its
TLS handshake completed, else "failed". After a handshake, "http" reads one
request head and answers 401 with a Basic challenge, or with the file BODY
when given (200, an HLS playlist); "raw" reads what comes
within two seconds (at most 64 KiB). What was read is kept as
OUTDIR/received-N. "proxy" passes the plain bytes both ways between the
client and 127.0.0.1:PORT and keeps nothing; "slowproxy" does the same but
takes the client's bytes at most 8 KiB every 20 ms (a slow uplink), so that
they back up in the client. Runs until SIGTERM or until the process that started it
ends.
"""
import os
import signal
import socket
import ssl
import sys
import threading
import time

cert, key, outdir, mode = sys.argv[1:5]
body = open(sys.argv[5], "rb").read() if len(sys.argv) > 5 and "proxy" not in mode else None
counter = [0]
lock = threading.Lock()


def note(line, data=None):
    with lock:
        with open(os.path.join(outdir, "handshakes"), "a") as f:
            f.write(line + "\n")
        if data is not None:
            counter[0] += 1
            with open(os.path.join(outdir, "received-%d" % counter[0]), "wb") as f:
                f.write(data)


def pump(source, sink, step=65536, pause=0.0):
    try:
        while True:
            part = source.recv(step)
            if not part:
                break
            sink.sendall(part)
            if pause:
                time.sleep(pause)
    except OSError:
        pass
    for s in (source, sink):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def proxy(tls, slow):
    tls.settimeout(None)
    target = socket.create_connection(("127.0.0.1", int(sys.argv[5])))
    threading.Thread(target=pump, args=(target, tls), daemon=True).start()
    if slow:
        pump(tls, target, 8192, 0.02)
    else:
        pump(tls, target)


def serve(conn, context):
    conn.settimeout(5)
    try:
        tls = context.wrap_socket(conn, server_side=True)
    except (ssl.SSLError, OSError):
        note("failed")
        conn.close()
        return
    if mode in ("proxy", "slowproxy"):
        note("ok")
        proxy(tls, mode == "slowproxy")
        return
    data = b""
    noted = False
    try:
        if mode == "http":
            while b"\r\n\r\n" not in data:
                part = tls.recv(4096)
                if not part:
                    break
                data += part
            # Kept before the answer, so that a client that has its answer
            # finds the request kept.
            note("ok", data)
            noted = True
            if data and body is not None:
                tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/vnd.apple.mpegurl\r\n"
                            b"Content-Length: %d\r\nConnection: close\r\n\r\n" % len(body) + body)
            elif data:
                tls.sendall(b"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n"
                            b"Content-Length: 0\r\nConnection: close\r\n\r\n")
        else:
            tls.settimeout(2)
            while len(data) < 65536:
                part = tls.recv(4096)
                if not part:
                    break
                data += part
    except (ssl.SSLError, OSError):
        pass
    if not noted:
        note("ok", data)
    try:
        tls.close()
    except OSError:
        pass


def main():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    parent = os.getppid()

    def watch_parent():
        # Ends with the process that started it.
        while True:
            threading.Event().wait(1)
            if os.getppid() != parent:
                os._exit(0)

    threading.Thread(target=watch_parent, daemon=True).start()
    with open(os.path.join(outdir, "port.part"), "w") as f:
        f.write(str(listener.getsockname()[1]))
    os.rename(os.path.join(outdir, "port.part"), os.path.join(outdir, "port"))
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn, context), daemon=True).start()


main()
