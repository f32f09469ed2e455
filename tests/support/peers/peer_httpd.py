#!/usr/bin/python3
"""Scriptable HTTP/HTTPS test server on 127.0.0.1 (Python standard library only).

Prints "READY <port>" on stdout once listening (--port 0, the default, lets
the kernel pick). Stops on SIGTERM or Ctrl-C. Answers, in this order:

  a configured route   --respond TARGET STATUS BODY / --respond-file TARGET STATUS FILE
                       TARGET with "?" must equal the whole request target,
                       without "?" it matches the path whatever the query.
                       Per route: --header TARGET NAME VALUE, --chunked TARGET
                       (one chunk per body line), --delay TARGET SECONDS,
                       --drop TARGET (close without an answer),
                       --truncate TARGET BYTES (full Content-Length, fewer bytes, close),
                       --raw-piece TARGET FILE (instead of an answer: the file's
                       bytes as they are, one write per --raw-piece, in order,
                       then close), --raw-pause TARGET SECONDS (between pieces)
  the login endpoint   /ry/ryUserAction_userLoginBackFtpInfo.action
                       ?ryUserVB.loginName=N&ryUserVB.loginPassword=P
                       with --login NAME PASSWORD: 200 and --login-ok LINE when
                       N and P (percent-decoded) match as bytes, else 200
                       and --login-fail LINE (--login-encoding gbk: the
                       values are typed in UTF-8 and compared in GBK)
  a static file        under --root, with single "Range: bytes=a-b" (206/416)
  else                 404

--record FILE appends every request as it arrived, before it is answered:
  LINE <raw request line>
  METHOD <m> / TARGET <t> / VERSION <v>      (when the line parsed)
  HEADER <name>:<value>                      (one per header, in order)
  BODY <body>
  END
Every value is written with bytes outside "!".."~" and "%" itself as %XX, so
a reader gets back the exact raw bytes.

Example (a stand-in for the launcher's service):
  peer_httpd.py --port 8080 --login alice secret \\
      --login-ok loginSuccess_127.0.0.1_2121 --login-fail inputError_2
"""
import argparse
import os
import re
import signal
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import unquote_to_bytes

LOGIN_PATH = "/ry/ryUserAction_userLoginBackFtpInfo.action"


def parse_args():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--root", help="folder of static files (Range supported)")
    ap.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"), help="serve HTTPS")
    ap.add_argument("--record", help="file that receives every request")
    ap.add_argument("--respond", nargs=3, action="append", default=[], metavar=("TARGET", "STATUS", "BODY"))
    ap.add_argument("--respond-file", nargs=3, action="append", default=[], metavar=("TARGET", "STATUS", "FILE"))
    ap.add_argument("--header", nargs=3, action="append", default=[], metavar=("TARGET", "NAME", "VALUE"))
    ap.add_argument("--chunked", action="append", default=[], metavar="TARGET")
    ap.add_argument("--delay", nargs=2, action="append", default=[], metavar=("TARGET", "SECONDS"))
    ap.add_argument("--drop", action="append", default=[], metavar="TARGET")
    ap.add_argument("--truncate", nargs=2, action="append", default=[], metavar=("TARGET", "BYTES"))
    ap.add_argument("--raw-piece", nargs=2, action="append", default=[], metavar=("TARGET", "FILE"))
    ap.add_argument("--raw-pause", nargs=2, action="append", default=[], metavar=("TARGET", "SECONDS"))
    ap.add_argument("--login", nargs=2, metavar=("NAME", "PASSWORD"))
    ap.add_argument("--login-ok", default="loginSuccess_127.0.0.1_21")
    ap.add_argument("--login-fail", default="noUser")
    ap.add_argument("--login-encoding", default="raw",
                    help="raw: compare --login's bytes as given; else re-encode them from UTF-8 (e.g. gbk)")
    return ap.parse_args()


class Route:
    def __init__(self, status, body):
        self.status, self.body = status, body
        self.headers, self.chunked, self.delay, self.drop, self.truncate = [], False, 0.0, False, None
        self.raw, self.raw_pause = [], 0.0


def build_routes(a):
    routes = {}
    for target, status, body in a.respond:
        routes[target] = Route(int(status), os.fsencode(body))
    for target, status, path in a.respond_file:
        with open(path, "rb") as f:
            routes[target] = Route(int(status), f.read())

    def route(target):
        if target not in routes:
            sys.exit("no --respond for %s" % target)
        return routes[target]
    for target, name, value in a.header:
        route(target).headers.append((name, value))
    for target in a.chunked:
        route(target).chunked = True
    for target, seconds in a.delay:
        route(target).delay = float(seconds)
    for target in a.drop:
        route(target).drop = True
    for target, count in a.truncate:
        route(target).truncate = int(count)
    for target, path in a.raw_piece:
        with open(path, "rb") as f:
            route(target).raw.append(f.read())
    for target, seconds in a.raw_pause:
        route(target).raw_pause = float(seconds)
    return routes


def escape(data):
    return "".join(chr(b) if 0x21 <= b <= 0x7E and b != 0x25 else "%%%02X" % b for b in data)


class Recorder:
    def __init__(self, path):
        self.path, self.lock = path, threading.Lock()

    def write(self, fields):
        if not self.path:
            return
        text = "".join("%s %s\n" % (k, escape(v)) for k, v in fields) + "END\n"
        with self.lock, open(self.path, "a", encoding="ascii") as f:
            f.write(text)


def make_handler(a, routes, recorder):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        server_version = "peer_httpd"
        sys_version = ""

        def handle_one_request(self):
            try:
                super().handle_one_request()
            except (ConnectionError, ssl.SSLError, socket.timeout) as e:
                sys.stderr.write("connection error: %r\n" % e)
                self.close_connection = True

        def parse_request(self):
            ok = super().parse_request()
            fields = [("LINE", self.raw_requestline.rstrip(b"\r\n"))]
            if ok:
                fields += [("METHOD", self.command.encode("latin-1")), ("TARGET", self.path.encode("latin-1")),
                           ("VERSION", self.request_version.encode("latin-1"))]
                fields += [("HEADER", ("%s:%s" % (k, v)).encode("latin-1", "replace")) for k, v in self.headers.items()]
                length = int(self.headers.get("Content-Length") or 0)
                self.body = self.rfile.read(length) if length > 0 else b""
                fields.append(("BODY", self.body))
            recorder.write(fields)
            return ok

        def __getattr__(self, name):  # every method takes the same way
            if name.startswith("do_"):
                return self.answer
            raise AttributeError(name)

        def send_body(self, code, body, ctype="text/plain; charset=utf-8", extra=()):
            self.send_response(code)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(body)))
            for k, v in extra:
                self.send_header(k, v)
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(body)

        def answer(self):
            path = self.path.split("?", 1)[0]
            route = routes.get(self.path) or routes.get(path)
            if route:
                return self.answer_route(route)
            if path == LOGIN_PATH and a.login:
                return self.answer_login()
            if a.root:
                return self.answer_file(path)
            self.send_body(404, b"not found\n")

        def answer_route(self, route):
            if route.delay:
                time.sleep(route.delay)
            if route.raw:
                for i, piece in enumerate(route.raw):
                    if i:
                        time.sleep(route.raw_pause)
                    self.wfile.write(piece)
                    self.wfile.flush()
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
                return
            if route.drop:
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
                return
            self.send_response(route.status)
            names = {k.lower() for k, _ in route.headers}
            if "content-type" not in names:
                self.send_header("Content-Type", "text/plain; charset=utf-8")
            for k, v in route.headers:
                self.send_header(k, v)
            if route.chunked:
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                if self.command != "HEAD":
                    for line in route.body.splitlines(keepends=True):
                        self.wfile.write(b"%x\r\n%s\r\n" % (len(line), line))
                    self.wfile.write(b"0\r\n\r\n")
                return
            if "content-length" not in names:
                self.send_header("Content-Length", str(len(route.body)))
            self.end_headers()
            if self.command == "HEAD":
                return
            if route.truncate is not None:
                self.wfile.write(route.body[:route.truncate])
                self.wfile.flush()
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
                return
            self.wfile.write(route.body)

        def answer_login(self):
            raw = self.path.encode("latin-1")
            m = re.fullmatch(rb"[^?]*\?ryUserVB\.loginName=(.*?)&ryUserVB\.loginPassword=(.*)", raw, re.S)
            wanted = tuple(os.fsencode(v) if a.login_encoding == "raw" else v.encode(a.login_encoding)
                           for v in a.login)
            ok = bool(m) and (unquote_to_bytes(m.group(1)), unquote_to_bytes(m.group(2))) == wanted
            self.send_body(200, os.fsencode(a.login_ok if ok else a.login_fail))

        def answer_file(self, path):
            parts = [p for p in unquote_to_bytes(path).decode("utf-8", "surrogateescape").split("/") if p]
            full = os.path.join(a.root, *parts)
            if ".." in parts or not os.path.isfile(full):
                return self.send_body(404, b"not found\n")
            size = os.path.getsize(full)
            start, end, code, extra = 0, size - 1, 200, [("Accept-Ranges", "bytes")]
            m = re.fullmatch(r"bytes=(\d*)-(\d*)", self.headers.get("Range", ""))
            if m and (m.group(1) or m.group(2)):
                if m.group(1):
                    start = int(m.group(1))
                    end = min(int(m.group(2)), size - 1) if m.group(2) else size - 1
                else:
                    start = max(0, size - int(m.group(2)))
                if start >= size or start > end:
                    return self.send_body(416, b"", extra=[("Content-Range", "bytes */%d" % size)])
                code = 206
                extra.append(("Content-Range", "bytes %d-%d/%d" % (start, end, size)))
            self.send_response(code)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(end - start + 1))
            for k, v in extra:
                self.send_header(k, v)
            self.end_headers()
            if self.command == "HEAD":
                return
            with open(full, "rb") as f:
                f.seek(start)
                left = end - start + 1
                while left > 0:
                    chunk = f.read(min(left, 1 << 16))
                    if not chunk:
                        break
                    self.wfile.write(chunk)
                    left -= len(chunk)

        def log_message(self, fmt, *args):
            sys.stderr.write("%s\n" % (fmt % args))
            sys.stderr.flush()

    return Handler


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        sys.stderr.write("error with %s: %r\n" % (client_address, sys.exc_info()[1]))


def main():
    a = parse_args()
    routes = build_routes(a)
    srv = Server(("127.0.0.1", a.port), make_handler(a, routes, Recorder(a.record)))
    if a.tls:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(*a.tls)
        # The handshake runs in the request's thread: a stalled client
        # cannot block accept().
        srv.socket = ctx.wrap_socket(srv.socket, server_side=True, do_handshake_on_connect=False)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print("READY", srv.server_address[1], flush=True)
    try:
        srv.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
