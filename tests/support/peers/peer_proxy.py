#!/usr/bin/python3
"""Scriptable proxy on 127.0.0.1 (Python standard library only).

  peer_proxy.py --kind socks [--user U --password P]   SOCKS 4, 4a and 5 on one port
  peer_proxy.py --kind http  [--user U --password P]   HTTP CONNECT with Basic auth

Prints "READY <port>" on stdout (--port 0, the default, lets the kernel pick);
stops on SIGTERM or Ctrl-C. With --user, SOCKS 5 demands user/password
(RFC 1929), SOCKS 4 demands USERID == user, HTTP demands
"Proxy-Authorization: Basic" (407 otherwise).
--refuse CODE answers every request with a failure: the SOCKS 5 reply code
(e.g. 5: connection refused; SOCKS 4 gets 91) or the HTTP status.
--record FILE gets one line per request, what the client asked for:
  SOCKS4 CONNECT 127.0.0.1:21 user=''     SOCKS4a CONNECT ftp.example:21 user='u'
  SOCKS5 CONNECT host:port                SOCKS5 AUTH user='u' ok|failed
  HTTP CONNECT host:port auth=none|ok|bad
"""
import argparse
import base64
import signal
import socket
import struct
import sys
import threading

ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
ap.add_argument("--kind", choices=["socks", "http"], required=True)
ap.add_argument("--port", type=int, default=0)
ap.add_argument("--user")
ap.add_argument("--password", default="")
ap.add_argument("--refuse", type=int)
ap.add_argument("--record")
a = ap.parse_args()
record_lock = threading.Lock()


def record(msg):
    sys.stderr.write(msg + "\n")
    sys.stderr.flush()
    if a.record:
        with record_lock, open(a.record, "a", encoding="utf-8", errors="backslashreplace") as f:
            f.write(msg + "\n")


def recv_exact(c, n):
    b = b""
    while len(b) < n:
        chunk = c.recv(n - len(b))
        if not chunk:
            raise EOFError
        b += chunk
    return b


def recv_until(c, end, limit=65536):
    b = b""
    while not b.endswith(end):
        b += recv_exact(c, 1)
        if len(b) > limit:
            raise EOFError
    return b


def pipe(src, dst):
    try:
        while True:
            d = src.recv(65536)
            if not d:
                break
            dst.sendall(d)
    except OSError:
        pass
    finally:
        for s in (src, dst):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def relay(c, up):
    up.settimeout(None)
    threading.Thread(target=pipe, args=(up, c), daemon=True).start()
    pipe(c, up)


def socks4(c):
    cmd, port = struct.unpack(">BH", recv_exact(c, 3))
    ip = recv_exact(c, 4)
    userid = recv_until(c, b"\0")[:-1].decode("utf-8", "backslashreplace")
    host = socket.inet_ntoa(ip)
    is_4a = ip[:3] == b"\0\0\0" and ip[3] != 0
    if is_4a:
        host = recv_until(c, b"\0")[:-1].decode("utf-8", "backslashreplace")
    record("SOCKS4%s %s %s:%d user=%r" % ("a" if is_4a else "", "CONNECT" if cmd == 1 else cmd, host, port, userid))
    if cmd != 1 or (a.user is not None and userid != a.user) or a.refuse is not None:
        return c.sendall(b"\0\x5b" + b"\0" * 6)
    try:
        up = socket.create_connection((host, port), timeout=10)
    except OSError:
        return c.sendall(b"\0\x5b" + b"\0" * 6)
    c.sendall(b"\0\x5a" + struct.pack(">H", port) + socket.inet_aton("127.0.0.1"))
    relay(c, up)


def socks5(c):
    methods = recv_exact(c, recv_exact(c, 1)[0])
    want = 2 if a.user is not None else 0
    if want not in methods:
        record("SOCKS5 no acceptable method in %r" % list(methods))
        return c.sendall(b"\x05\xff")
    c.sendall(bytes([5, want]))
    if want == 2:
        recv_exact(c, 1)
        user = recv_exact(c, recv_exact(c, 1)[0]).decode("utf-8", "backslashreplace")
        password = recv_exact(c, recv_exact(c, 1)[0]).decode("utf-8", "backslashreplace")
        good = (user, password) == (a.user, a.password)
        record("SOCKS5 AUTH user=%r %s" % (user, "ok" if good else "failed"))
        c.sendall(b"\x01" + (b"\0" if good else b"\x01"))
        if not good:
            return
    _, cmd, _, atyp = recv_exact(c, 4)
    if atyp == 1:
        host = socket.inet_ntoa(recv_exact(c, 4))
    elif atyp == 3:
        host = recv_exact(c, recv_exact(c, 1)[0]).decode("utf-8", "backslashreplace")
    elif atyp == 4:
        host = socket.inet_ntop(socket.AF_INET6, recv_exact(c, 16))
    else:
        return c.sendall(b"\x05\x08\0\x01" + b"\0" * 6)
    port = struct.unpack(">H", recv_exact(c, 2))[0]
    record("SOCKS5 %s %s:%d" % ({1: "CONNECT", 2: "BIND", 3: "UDP"}.get(cmd, cmd), host, port))
    if a.refuse is not None:
        return c.sendall(bytes([5, a.refuse, 0, 1]) + b"\0" * 6)
    if cmd != 1:
        return c.sendall(b"\x05\x07\0\x01" + b"\0" * 6)
    try:
        up = socket.create_connection((host, port), timeout=10)
    except OSError:
        return c.sendall(b"\x05\x05\0\x01" + b"\0" * 6)
    bound = up.getsockname()
    c.sendall(b"\x05\0\0\x01" + socket.inet_aton(bound[0]) + struct.pack(">H", bound[1]))
    relay(c, up)


def http(c):
    head = recv_until(c, b"\r\n\r\n").decode("latin-1").split("\r\n")
    method, target, _ = head[0].split(" ", 2)
    headers = {l.split(":", 1)[0].strip().lower(): l.split(":", 1)[1].strip() for l in head[1:] if ":" in l}
    auth = "none"
    if "proxy-authorization" in headers:
        expect = "Basic " + base64.b64encode(("%s:%s" % (a.user, a.password)).encode()).decode()
        auth = "ok" if headers["proxy-authorization"] == expect else "bad"
    record("HTTP %s %s auth=%s" % (method, target, auth))
    if a.user is not None and auth != "ok":
        return c.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                         b"Proxy-Authenticate: Basic realm=\"test\"\r\nContent-Length: 0\r\n\r\n")
    if a.refuse is not None:
        return c.sendall(b"HTTP/1.1 %d Refused\r\nContent-Length: 0\r\n\r\n" % a.refuse)
    if method != "CONNECT":
        return c.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
    host, port = target.rsplit(":", 1)
    try:
        up = socket.create_connection((host.strip("[]"), int(port)), timeout=10)
    except OSError:
        return c.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
    c.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
    relay(c, up)


def serve(c):
    try:
        if a.kind == "http":
            http(c)
        else:
            version = recv_exact(c, 1)[0]
            if version == 4:
                socks4(c)
            elif version == 5:
                socks5(c)
            else:
                record("unknown SOCKS version %d" % version)
    except (EOFError, OSError, ValueError) as e:
        record("client error: %r" % e)
    finally:
        c.close()


srv = socket.socket()
srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(("127.0.0.1", a.port))
srv.listen(64)
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
print("READY", srv.getsockname()[1], flush=True)
try:
    while True:
        conn, _ = srv.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()
except KeyboardInterrupt:
    pass
