#!/usr/bin/python3
"""TLS echo server on 127.0.0.1 for the TLS layer's tests (standard library).

  tls_echo_peer.py --cert CERT --key KEY [--min-version V] [--max-version V]
                   [--abort-after N] [--greeting TEXT] [--pause SECONDS]
                   [--digest-after N]

Prints "READY <port>" (the kernel picks the port). For every connection it
prints one line "HELLO sni=<name or -> version=<TLS version> resumed=<0|1>",
sends the greeting if one is given, echoes what it receives, and answers the
client's close_notify with its own ("BYE clean"). With --abort-after it
closes the TCP connection without close_notify once it has echoed N bytes
("BYE abort"). --pause waits that long once the client's first bytes came
before it reads anything, so that the client's writes pile up. With --digest-after it echoes
nothing: once N bytes came it answers with their SHA-256 in hex. V is one of
TLSv1_1, TLSv1_2, TLSv1_3.
"""
import argparse
import hashlib
import select
import signal
import socket
import ssl
import sys
import threading
import time

ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
ap.add_argument("--cert", required=True)
ap.add_argument("--key", required=True)
ap.add_argument("--min-version")
ap.add_argument("--max-version")
ap.add_argument("--abort-after", type=int)
ap.add_argument("--greeting")
ap.add_argument("--pause", type=float, default=0)
ap.add_argument("--digest-after", type=int)
a = ap.parse_args()
lock = threading.Lock()


def say(line):
    with lock:
        print(line, flush=True)


ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(a.cert, a.key)
if a.min_version or a.max_version:
    # Old versions need the lowest security level of OpenSSL 3.
    ctx.set_ciphers("DEFAULT:@SECLEVEL=0")
if a.min_version:
    ctx.minimum_version = getattr(ssl.TLSVersion, a.min_version)
if a.max_version:
    ctx.maximum_version = getattr(ssl.TLSVersion, a.max_version)
names = {}


def remember_sni(sock, name, _ctx):
    names[id(sock)] = name


ctx.sni_callback = remember_sni


def serve(raw):
    try:
        s = ctx.wrap_socket(raw, server_side=True)
    except (ssl.SSLError, OSError) as e:
        say("FAILED %s" % e)
        raw.close()
        return
    say("HELLO sni=%s version=%s resumed=%d"
        % (names.pop(id(s), None) or "-", s.version(), 1 if s.session_reused else 0))
    try:
        if a.greeting:
            s.sendall(a.greeting.encode())
        if a.pause:
            # The clock starts with the client's first bytes: a client slow
            # to begin must still find a reader that holds back.
            select.select([s], [], [])
            time.sleep(a.pause)
        if a.digest_after is not None:
            digest = hashlib.sha256()
            got = 0
            while got < a.digest_after:
                data = s.recv(65536)
                if not data:
                    break
                digest.update(data)
                got += len(data)
            s.sendall(digest.hexdigest().encode())
        echoed = 0
        while True:
            data = s.recv(65536)
            if not data:
                s.unwrap()
                say("BYE clean")
                break
            s.sendall(data)
            echoed += len(data)
            if a.abort_after is not None and echoed >= a.abort_after:
                s.shutdown(socket.SHUT_RDWR)
                s.close()
                say("BYE abort")
                return
    except (ssl.SSLError, OSError) as e:
        say("BYE error %s" % e)
    s.close()


srv = socket.socket()
srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(("127.0.0.1", 0))
srv.listen(8)
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
say("READY %d" % srv.getsockname()[1])
while True:
    conn, _ = srv.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
