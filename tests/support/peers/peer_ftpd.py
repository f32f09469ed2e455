#!/usr/bin/python3
"""Scriptable FTP/FTPS test server on 127.0.0.1 (Debian's python3-pyftpdlib,
python3-openssl for TLS). For what no real server does on demand.

Prints "READY <port>" on stdout once listening (--port 0, the default, lets
the kernel pick). Stops on SIGTERM or Ctrl-C.

  --root DIR --user U --password P     one user, confined to DIR
  --tls none|explicit|implicit         explicit: AUTH TLS on the port;
                                       implicit: TLS from the first byte
  --cert FILE --key FILE               server certificate (PEM)
  --require-tls                        USER and data before AUTH/PROT P: refused
  --require-reuse                      a data connection must resume the control
                                       connection's TLS session (522 otherwise)
  --listing FILE                       raw bytes answering every LIST
  --mlsd FILE                          raw bytes answering every MLSD (and MLST)
  --disable CMD                        remove a command (500, and gone from FEAT)
  --reply CMD TEXT                     answer CMD with TEXT + CRLF instead of doing it
                                       (a "421" reply closes the connection after it)
  --raw-reply CMD BYTES                answer CMD with exactly these bytes
                                       (CMD: a verb, or a whole command line
                                       such as "LIST -a", which wins)
  --trickle CMD                        send the scripted reply to CMD one byte
                                       at a time, 2 ms apart
  --delay CMD SECONDS                  answer CMD this much later (CMD: a verb,
                                       or a whole command line, which wins)
  --hangup-on CMD                      close the control connection when CMD comes
  --close-after CMD                    answer CMD as usual, then close the control
                                       connection (a server that ends each login)
  --abort-after BYTES                  close a transfer's data connection after
                                       BYTES (the reply is then 426)
  --hangup-after BYTES                 after BYTES of a transfer, close data and
                                       control connections without a reply
                                       (downloads: the control connection
                                       HANGUP_DELAY seconds after the data)
  --talk-during-uploads                on upload data connections: send two
                                       records (TLS) or a few bytes (plain) to
                                       the client, as a TLS 1.3 server's late
                                       session tickets come, and read the upload
                                       slowly (a small receive buffer, a pause
                                       of PAUSE seconds after each read): a
                                       client that closes with those bytes
                                       unread resets the connection and loses
                                       the upload's tail
  --pasv-range A-B                     passive ports (default: any free port)
  --masquerade ADDR                    address announced in PASV replies
  --pasv-reply TEXT                    the PASV reply text (passive port opened
                                       as usual); "{p1}" and "{p2}" stand for
                                       the port's high and low byte, e.g.
                                       "227 Ok (127,000,000,001,{p1:03d},{p2:03d})"
  --banner TEXT                        greeting text (after "220 ")
  --fail-delay SECONDS                 delay before 530 (default 0)
  --record FILE                        every command line received, one a line,
                                       bytes outside "!".."~" (and "%") as %XX
  --control-fd FD                      lines from the test on this descriptor:
                                       "say TEXT" sends TEXT + CRLF on every open
                                       control connection (e.g. a "421" of a
                                       server about to close, which stays open);
                                       "hangup" closes every control connection;
                                       "close-after CMD" does as --close-after
                                       from then on
Set PEER_FTPD_LOGLEVEL=10 to log every command on stderr.
"""
import argparse
import logging
import os
import signal
import sys



def parse_args():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--user", default="tester")
    ap.add_argument("--password", default="secret")
    ap.add_argument("--root", required=True)
    ap.add_argument("--tls", choices=["none", "explicit", "implicit"], default="none")
    ap.add_argument("--cert")
    ap.add_argument("--key")
    ap.add_argument("--require-tls", action="store_true")
    ap.add_argument("--require-reuse", action="store_true")
    ap.add_argument("--listing")
    ap.add_argument("--mlsd")
    ap.add_argument("--disable", action="append", default=[])
    ap.add_argument("--reply", nargs=2, action="append", default=[], metavar=("CMD", "TEXT"))
    ap.add_argument("--raw-reply", nargs=2, action="append", default=[], metavar=("CMD", "BYTES"))
    ap.add_argument("--trickle", action="append", default=[], metavar="CMD")
    ap.add_argument("--delay", nargs=2, action="append", default=[], metavar=("CMD", "SECONDS"))
    ap.add_argument("--hangup-on", action="append", default=[])
    ap.add_argument("--close-after", action="append", default=[])
    ap.add_argument("--abort-after", type=int, default=-1)
    ap.add_argument("--hangup-after", type=int, default=-1)
    ap.add_argument("--talk-during-uploads", action="store_true")
    ap.add_argument("--pasv-range")
    ap.add_argument("--masquerade")
    ap.add_argument("--pasv-reply")
    ap.add_argument("--banner", default="peer_ftpd ready")
    ap.add_argument("--fail-delay", type=float, default=0.0)
    ap.add_argument("--record")
    ap.add_argument("--max-sessions", type=int, default=0)
    ap.add_argument("--cut-at-offset", type=int, default=-1)
    ap.add_argument("--control-fd", type=int, default=-1)
    return ap.parse_args()


a = parse_args()
if a.tls == "none":
    sys.modules["OpenSSL"] = None  # pyftpdlib would load it for nothing: a third of the start-up

from pyftpdlib.authorizers import DummyAuthorizer  # noqa: E402
from pyftpdlib.filesystems import AbstractedFS  # noqa: E402
from pyftpdlib.handlers import FTPHandler  # noqa: E402
from pyftpdlib.servers import FTPServer  # noqa: E402

if a.tls != "none":
    from pyftpdlib.handlers import TLS_FTPHandler
replies = {cmd.upper(): os.fsencode(text) + b"\r\n" for cmd, text in a.reply}
replies.update({cmd.upper(): os.fsencode(raw) for cmd, raw in a.raw_reply})
delays = {cmd.upper(): float(sec) for cmd, sec in a.delay}
hangups = {cmd.upper() for cmd in a.hangup_on}
closed_after = {cmd.upper() for cmd in a.close_after}
trickled = {cmd.upper() for cmd in a.trickle}
disabled = {cmd.upper() for cmd in a.disable}


def escape(data):
    return "".join(chr(b) if 0x21 <= b <= 0x7E and b != 0x25 else "%%%02X" % b for b in data)


def record(line):
    if a.record:
        with open(a.record, "a", encoding="ascii") as f:
            f.write(escape(line.encode("utf-8", "surrogateescape")) + "\n")


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


class ScriptedFS(AbstractedFS):
    def format_list(self, basedir, listing, ignore_err=True):
        if a.listing:
            yield read_file(a.listing)
        else:
            yield from super().format_list(basedir, listing, ignore_err)

    def format_mlsx(self, basedir, listing, perms, facts, ignore_err=True):
        if a.mlsd:
            yield read_file(a.mlsd)
        else:
            yield from super().format_mlsx(basedir, listing, perms, facts, ignore_err)


# How long a download cut by --hangup-after keeps its control connection.
HANGUP_DELAY = 0.5
# --talk-during-uploads: the receive buffer of data connections, and the
# pause after each read of an upload.
SLOW_RCVBUF = 4096
PAUSE = 0.001

base = FTPHandler if a.tls == "none" else TLS_FTPHandler  # noqa: F821


def make_dtp(dtp_base):
    class DTP(dtp_base):
        def cut(self, limit, done):
            """After `limit` bytes: abort the transfer (426) or hang up."""
            if limit < 0 or done < limit or self._closed:
                return False
            if a.hangup_after >= 0 and self.receive:
                self.cmd_channel.close()
            elif a.hangup_after >= 0:
                # A download: what was sent reaches the client ahead of the
                # hang-up, as when a link drops right after those bytes
                # (closing both at once races the data against the close).
                self.close()
                self.ioloop.call_later(HANGUP_DELAY, self.cmd_channel.close)
            elif self.receive:
                self._resp = ("426 Transfer aborted; %d bytes transmitted." % done, logging.debug)
                self.close()
            else:
                # A download: the bytes sent reach the client ahead of the
                # reply on the control connection, as over a real network.
                reply = "426 Transfer aborted; %d bytes transmitted." % done
                channel = self.cmd_channel
                self.close()
                self.ioloop.call_later(HANGUP_DELAY, lambda: channel._closed or channel.respond(reply))
            return True

        def limit(self):
            if a.cut_at_offset >= 0:
                # At a fixed point of the file: a resumed transfer started
                # nearer to it.
                return max(0, a.cut_at_offset - getattr(self.cmd_channel, "transfer_rest", 0))
            return a.hangup_after if a.hangup_after >= 0 else a.abort_after

        def send(self, data):
            limit = self.limit()
            if limit >= 0 and not self.receive:
                left = limit - self.tot_bytes_sent
                if left <= 0:
                    self.cut(limit, self.tot_bytes_sent)
                    return 0
                data = data[:left]
            sent = super().send(data)
            if limit >= 0 and not self.receive:
                self.cut(limit, self.tot_bytes_sent)
            return sent

        def talk_and_pause(self):
            """--talk-during-uploads, after each read of an upload."""
            if self._closed or not self.receive or getattr(self, "_ssl_accepting", False):
                return
            if not getattr(self, "_talked", False):
                self._talked = True
                # Two sends, two TLS records: a client may take one in
                # while it waits for its own writes, not both.
                self.socket.send(b"late session ticket")
                self.socket.send(b"and another one")
            self.modify_ioloop_events(0)
            self.ioloop.call_later(PAUSE, self.resume_reading)

        def resume_reading(self):
            if not self._closed:
                self.modify_ioloop_events(self.ioloop.READ)

        if a.talk_during_uploads:
            def handle_read_event(self):
                super().handle_read_event()
                self.talk_and_pause()

        def enable_receiving(self, type, cmd):
            super().enable_receiving(type, cmd)
            limit = self.limit()
            if limit < 0:
                return
            # Uploads: keep the first `limit` bytes, then cut (handle_read
            # is aliased in pyftpdlib, so the chunk filter is the hook).
            inner = self._data_wrapper
            state = {"bytes": 0, "cut": False}

            def keep(chunk):
                if inner is not None:
                    chunk = inner(chunk)
                if state["cut"]:
                    return b""
                left = limit - state["bytes"]
                if len(chunk) >= left:
                    chunk = chunk[:left]
                    state["cut"] = True
                    self.ioloop.call_later(0, self.cut, limit, limit)
                state["bytes"] += len(chunk)
                return chunk
            self._data_wrapper = keep

        if a.tls != "none":
            def readable(self):
                # pyftpdlib 1.5.7 closes a TLS data connection that becomes
                # readable before LIST/RETR arrives, which kills clients that
                # start the handshake right after connecting (most do).
                if self._ssl_accepting or self._ssl_want_read:
                    return True
                if not self.receive and not self._initialized:
                    return False
                return super().readable()

            def handle_ssl_established(self):
                from OpenSSL._util import lib as ssl_lib
                if a.require_reuse and not ssl_lib.SSL_session_reused(self.socket._ssl):
                    self.cmd_channel.respond("522 Data connection must reuse the control TLS session.")
                    self.close()
                    return
                super().handle_ssl_established()
    return DTP


def make_passive_dtp(passive_base):
    class PassiveDTP(passive_base):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, **kwargs)
            if a.talk_during_uploads and self.socket is not None:
                # Accepted data connections inherit it: a small window.
                import socket
                self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, SLOW_RCVBUF)
    return PassiveDTP


ns = {
    "banner": a.banner,
    "passive_dtp": make_passive_dtp(base.passive_dtp),
    "proto_cmds": {k: v for k, v in base.proto_cmds.items() if k not in disabled},
    "dtp_handler": make_dtp(base.dtp_handler),
}


def ftp_OPTS(self, line):
    # Clients send OPTS UTF8 ON; pyftpdlib only knows OPTS MLST.
    if line.upper().startswith("UTF8"):
        self.respond("200 Always in UTF8 mode.")
    else:
        base.ftp_OPTS(self, line)


def pre_process_command(self, line, cmd, arg):
    record(line)
    cmd = cmd.upper()
    if cmd == "REST" and arg.isdigit():
        self.rest_seen = int(arg)
    elif cmd in ("RETR", "STOR", "APPE"):
        self.transfer_rest = getattr(self, "rest_seen", 0)
        self.rest_seen = 0
    if cmd in hangups:
        self.close()
        return
    go = lambda: scripted(self, line, cmd, arg)
    delay = delays.get(line.strip().upper(), delays.get(cmd))
    if delay is not None:
        self.ioloop.call_later(delay, go)
    else:
        go()


def scripted(self, line, cmd, arg):
    if self._closed:
        return
    key = line.strip().upper()  # a whole command line wins over its verb
    if key not in replies:
        key = cmd
    if key in replies:
        if cmd in trickled:
            trickle(self, replies[key])
        else:
            super(FTPHandler, self).push(replies[key])  # bytes as they are, no encoding
            if replies[key].startswith(b"421"):
                close_after_reply(self)  # "closing control connection", as servers do
        return
    base.pre_process_command(self, line, cmd, arg)
    if cmd in closed_after:
        close_after_reply(self)


def close_after_reply(self):
    """The close right behind the reply, so that the client reads both
    together: once the reply is out, at once; else when it is."""
    if self.producer_fifo:
        self.close_when_done()
    else:
        self.close()


def trickle(self, data):
    """One byte now, the rest 2 ms later: the client reads it in pieces."""
    if self._closed or not data:
        return
    super(FTPHandler, self).push(data[:1])
    self.ioloop.call_later(0.002, trickle, self, data[1:])


def respond(self, resp, *args, **kwargs):
    if a.pasv_reply and resp.startswith("227 "):
        numbers = resp[resp.rindex("(") + 1:resp.rindex(")")].split(",")
        resp = a.pasv_reply.format(p1=int(numbers[4]), p2=int(numbers[5]))
    base.respond(self, resp, *args, **kwargs)


ns["ftp_OPTS"] = ftp_OPTS
ns["respond"] = respond
ns["pre_process_command"] = pre_process_command

if a.tls != "none":
    from OpenSSL import SSL
    ctx = SSL.Context(SSL.TLS_SERVER_METHOD)
    ctx.use_certificate_chain_file(a.cert)
    ctx.use_privatekey_file(a.key or a.cert)
    ctx.set_options(SSL.OP_NO_SSLv2 | SSL.OP_NO_SSLv3 | SSL.OP_NO_COMPRESSION)
    ctx.set_session_id(b"peer_ftpd")  # a server-side cache, so data connections can resume
    ns["ssl_context"] = ctx
    ns["tls_control_required"] = ns["tls_data_required"] = a.require_tls

    if a.tls == "implicit":
        def handle(self):
            self.secure_connection(self.ssl_context)  # TLS first, the greeting after it

        def handle_ssl_established(self):
            if not getattr(self, "_greeted", False):
                self._greeted = True
                self._pbsz = self._prot = True  # implicit: data protected from the start
                base.handle(self)
        ns["handle"] = handle
        ns["handle_ssl_established"] = handle_ssl_established

if a.max_sessions > 0 and a.tls != "implicit":
    sessions = []

    def limited_handle(self):
        """A connection beyond the limit is greeted with 421 and closed."""
        sessions[:] = [h for h in sessions if not h._closed]
        if len(sessions) >= a.max_sessions:
            self.respond("421 Too many connections.")
            self.close_when_done()
            return
        sessions.append(self)
        base.handle(self)
    ns["handle"] = limited_handle

Handler = type("Handler", (base,), ns)
authorizer = DummyAuthorizer()
authorizer.add_user(a.user, a.password, a.root, perm="elradfmwMT")
Handler.authorizer = authorizer
Handler.abstracted_fs = ScriptedFS
Handler.permit_foreign_addresses = False
Handler.auth_failed_timeout = a.fail_delay
Handler.use_sendfile = False
Handler.masquerade_address = a.masquerade
if a.pasv_range:
    lo, hi = map(int, a.pasv_range.split("-"))
    Handler.passive_ports = list(range(lo, hi + 1))

logging.basicConfig(level=int(os.environ.get("PEER_FTPD_LOGLEVEL", logging.WARNING)), stream=sys.stderr)
server = FTPServer(("127.0.0.1", a.port), Handler)
print("READY", server.address[1], flush=True)


class TestControl:
    """The test's lines on --control-fd, run between the connections' I/O."""

    def __init__(self, fd):
        self.fd = self._fileno = fd  # _fileno: the loop's close sorts by it
        self.pending = b""
        os.set_blocking(fd, False)
        server.ioloop.register(fd, self, server.ioloop.READ)

    @staticmethod
    def sessions():
        return [h for h in list(server.ioloop.socket_map.values()) if isinstance(h, Handler) and not h._closed]

    def run(self, line):
        verb, _, text = line.partition(b" ")
        if verb == b"close-after":
            closed_after.add(os.fsdecode(text).upper())
            return
        for session in self.sessions():
            if verb == b"say":
                super(FTPHandler, session).push(text + b"\r\n")
            elif verb == b"hangup":
                session.close()

    def readable(self):
        return True

    def writable(self):
        return False

    def handle_read_event(self):
        data = os.read(self.fd, 4096)
        if not data:  # the test let go of its end
            self.close()
            return
        self.pending += data
        while b"\n" in self.pending:
            line, self.pending = self.pending.split(b"\n", 1)
            self.run(line)

    def handle_close(self):
        self.close()

    def handle_error(self):
        raise

    def close(self):
        server.ioloop.unregister(self.fd)
        os.close(self.fd)


if a.control_fd >= 0:
    TestControl(a.control_fd)


def stop(*_):
    server.close_all()
    sys.exit(0)


signal.signal(signal.SIGTERM, stop)
try:
    server.serve_forever(handle_exit=False)
except KeyboardInterrupt:
    server.close_all()
