#!/usr/bin/python3
"""A small FTP/FTPS client for the harness's own peer tests (Python ftplib).

  ftp_probe.py [--cafile CA] MODE PORT USER PASSWORD STEP...
MODE: plain | explicit (AUTH TLS; data connections resume the control
connection's TLS session, as a good client does) | explicit-noreuse (plain
ftplib, which does not resume) | implicit.
STEP: "FEAT", "LIST", "MLSD", "PWD", "STOR name bytes", "RETR name",
"RETR name offset", "RAW any command". Each step prints one line
"<step>: <result>"; a refused step prints "<step>: error <reply>" and the
probe goes on. Exit status 0 unless the login failed.
"""
import argparse
import ftplib
import io
import socket
import ssl
import sys

ap = argparse.ArgumentParser()
ap.add_argument("mode", choices=["plain", "explicit", "explicit-noreuse", "implicit"])
ap.add_argument("port", type=int)
ap.add_argument("user")
ap.add_argument("password")
ap.add_argument("--cafile")
ap.add_argument("steps", nargs="*")
a = ap.parse_args()

ctx = ssl.create_default_context(cafile=a.cafile)
if not a.cafile:
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE


class Reuse(ftplib.FTP_TLS):
    def ntransfercmd(self, cmd, rest=None):
        conn, size = ftplib.FTP.ntransfercmd(self, cmd, rest)
        if self._prot_p:
            conn = self.context.wrap_socket(conn, server_hostname=self.host, session=self.sock.session)
        return conn, size


class Implicit(Reuse):
    def connect(self, host, port, timeout=10):
        self.host, self.port = host, port
        raw = socket.create_connection((host, port), timeout)
        self.sock = self.context.wrap_socket(raw, server_hostname=host)
        self.af = self.sock.family
        self.file = self.sock.makefile("r", encoding=self.encoding)
        self.welcome = self.getresp()
        return self.welcome


kind = {"plain": ftplib.FTP, "explicit": Reuse, "explicit-noreuse": ftplib.FTP_TLS, "implicit": Implicit}[a.mode]
f = kind(timeout=10) if a.mode == "plain" else kind(context=ctx, timeout=10)
f.encoding = "utf-8"
print("WELCOME:", f.connect("localhost", a.port).replace("\n", " | "))
if a.mode.startswith("explicit"):
    f.auth()
try:
    f.login(a.user, a.password)
except ftplib.Error as e:
    print("LOGIN: error", e)
    sys.exit(1)
print("LOGIN: ok")
if a.mode != "plain":
    f.prot_p()
for step in a.steps:
    words = step.split(" ")
    try:
        if words[0] == "FEAT":
            result = " ".join(l.strip() for l in f.sendcmd("FEAT").splitlines()[1:-1])
        elif words[0] in ("LIST", "MLSD"):
            lines = []
            f.retrlines(words[0], lines.append)
            result = " | ".join(lines)
        elif words[0] == "PWD":
            result = f.pwd()
        elif words[0] == "STOR":
            result = f.storbinary("STOR " + words[1], io.BytesIO(b"x" * int(words[2])))
        elif words[0] == "RETR":
            buf = io.BytesIO()
            f.retrbinary("RETR " + words[1], buf.write, rest=int(words[2]) if len(words) > 2 else None)
            result = "%d bytes" % len(buf.getvalue())
        elif words[0] == "RAW":
            result = f.sendcmd(step[4:]).replace("\n", " | ")
        else:
            result = "error unknown step"
    except (ftplib.Error, OSError, EOFError) as e:
        result = "error %s" % str(e).replace("\n", " | ")
    print("%s: %s" % (step, result), flush=True)
try:
    f.quit()
except (ftplib.Error, OSError, EOFError):
    pass
