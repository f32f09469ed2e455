#!/usr/bin/python3
"""The demo's FTP server (scripts/demo-ftp-server starts it): one account
confined to its folder, explicit TLS (AUTH TLS) with a certificate of the
caller's, required before the login and for every data connection,
listening on 127.0.0.1 only, passive ports as the kernel gives them. Prints
"READY <port>" once it listens on that port itself, and logs every command
it receives, with the reply codes it gave, to the commands log (made 0600):
passwords never reach that file. Started as root, it serves as nobody once
it listens. Stops on SIGTERM or Ctrl-C.

The account and its password are public, and every local user reaches
127.0.0.1: what the account makes must not serve another local user. Files
and folders it makes get 0644 and 0755 (umask 022), and SITE CHMOD grants no
set-user-id, set-group-id or sticky bit and no write for group or others.
Paths are checked (inside the home, links resolved) and then used by name;
nobody can swap a checked name for a link in between, since no one but the
server's own user can write anywhere in the home's tree (the caller keeps the
folders above it closed to others).

  demo_ftpd.py --port N --user U --password P --home DIR
               --cert FILE --key FILE --commands-log FILE
"""
import argparse
import logging
import os
import pwd
import signal
import stat
import sys
import time

from OpenSSL import SSL
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS, FilesystemError
from pyftpdlib.handlers import TLS_FTPHandler
from pyftpdlib.servers import FTPServer

HIDDEN = "******"
# Mode bits that would let the account's files serve another local user: run
# as their owner (set-id), or be changed by them.
NOT_GRANTED = stat.S_ISUID | stat.S_ISGID | stat.S_ISVTX | stat.S_IWGRP | stat.S_IWOTH


def parse_args():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    for name in ("--user", "--password", "--home", "--cert", "--key", "--commands-log"):
        ap.add_argument(name, required=True)
    ap.add_argument("--port", type=int, required=True)
    return ap.parse_args()


def without_password(line, password):
    """The command line as the log shows it: a PASS command's argument, and
    the password wherever else it was typed (as a user name, say), hidden."""
    if line.lstrip()[:4].upper() == "PASS":
        return "PASS " + HIDDEN
    return line.replace(password, HIDDEN) if password else line


class DemoFS(AbstractedFS):
    def chmod(self, path, mode):
        if mode & NOT_GRANTED:
            raise FilesystemError("Set-id and sticky bits and write for group or others are not granted here")
        super().chmod(path, mode)


def make_handler(a, log):
    class DemoDTP(TLS_FTPHandler.dtp_handler):
        def readable(self):
            # pyftpdlib 1.5.7 closes a TLS data connection that becomes
            # readable before its LIST/RETR arrives, which kills clients
            # that start the handshake right after connecting (most do).
            if self._ssl_accepting or self._ssl_want_read:
                return True
            if not self.receive and not self._initialized:
                return False
            return super().readable()

    class DemoHandler(TLS_FTPHandler):
        dtp_handler = DemoDTP
        banner = "Kestrelon demo FTP server ready."
        abstracted_fs = DemoFS
        tls_control_required = True
        tls_data_required = True
        command = None  # this connection's latest command, as logged

        def pre_process_command(self, line, cmd, arg):
            self.command = without_password(line, a.password)
            super().pre_process_command(line, cmd, arg)

        def ftp_OPTS(self, line):
            # Clients send OPTS UTF8 ON; pyftpdlib speaks UTF-8 anyway and
            # knows only OPTS MLST.
            if line.upper().startswith("UTF8"):
                self.respond("200 Always in UTF8 mode.")
            else:
                super().ftp_OPTS(line)

        def respond(self, resp, *args, **kwargs):
            # Every reply, the closing one of a transfer too, beside the
            # command it answers (the greeting answers none).
            if self.command is not None:
                log.write('%s %s:%s "%s" %s\n' % (time.strftime("%Y-%m-%d %H:%M:%S"), self.remote_ip,
                                                  self.remote_port, self.command, resp[:3]))
                log.flush()
            super().respond(resp, *args, **kwargs)

    context = SSL.Context(SSL.TLS_SERVER_METHOD)
    context.set_min_proto_version(SSL.TLS1_2_VERSION)
    context.set_options(SSL.OP_NO_COMPRESSION)
    context.use_certificate_chain_file(a.cert)
    context.use_privatekey_file(a.key)
    context.set_session_id(b"kestrelon-demo")  # data connections resume the control connection's session
    DemoHandler.ssl_context = context

    authorizer = DummyAuthorizer()
    authorizer.add_user(a.user, a.password, a.home, perm="elradfmwMT")
    DemoHandler.authorizer = authorizer
    DemoHandler.permit_foreign_addresses = False
    return DemoHandler


def serve_as_nobody():
    nobody = pwd.getpwnam("nobody")
    os.setgroups([])
    os.setgid(nobody.pw_gid)
    os.setuid(nobody.pw_uid)


def main():
    a = parse_args()
    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)
    log = open(os.open(a.commands_log, os.O_WRONLY | os.O_CREAT | os.O_APPEND | os.O_CLOEXEC, 0o600), "a",
               encoding="utf-8", errors="backslashreplace")
    os.umask(0o022)
    try:
        server = FTPServer(("127.0.0.1", a.port), make_handler(a, log))
    except OSError as error:
        print("the demo FTP server cannot listen on 127.0.0.1:%d: %s" % (a.port, error.strerror or error),
              file=sys.stderr)
        return 1
    if os.getuid() == 0:
        serve_as_nobody()
    print("READY", server.address[1], flush=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        server.serve_forever(handle_exit=False)
    except KeyboardInterrupt:
        pass
    finally:
        server.close_all()
    return 0


if __name__ == "__main__":
    sys.exit(main())
