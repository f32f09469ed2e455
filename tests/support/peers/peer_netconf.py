#!/usr/bin/python3
"""Stand-in for the network configuration test server, on 127.0.0.1.

Prints "READY <port>" once listening (the kernel picks the port) and serves
one control connection after another until SIGTERM. The dialogue:

  220 greeting
  USER <name>                 331, or 530 with --mode reject-user
  PASS <version>              230 (--mode silent-after-user: no reply at all)
  IP <address> <encoded>      200 when the encoded form decodes to the
                              address and the address is the peer's; else
                              5xy with x = 1 when the address is not the
                              peer's and y = 1 when the encoded form differs
                              (--mode alter-ip: as if a router had changed
                              the plain address on the way)
  PREP <port>                 200 and the data token after the last blank
  PORT a,b,c,d,p1,p2          200 (--mode alter-port: 501)
  LIST                        150, then the data connection to the announced
                              address and port carries the token, a blank and
                              the four address bytes, then 226
  QUIT                        221, and the connection closes

Data modes: --mode data-replace-digit (a letter in place of the token's
first digit), data-extra-byte (a fifth address byte), data-wrong-ip (a first
data connection from 127.0.0.2, dropped by the client, then the right one),
list-first (226 before the data connection).

The encoding of the IP command's address maps the digits 0 to 9 to the
letters of "kestrlonia" and the dot to "-" (the client's own table).
"""

import argparse
import signal
import socket
import sys

ENCODE = dict(zip("0123456789.", "kestrlonia-"))
DECODE = {v: k for k, v in ENCODE.items()}
TOKEN = 4711


def decode(text):
    return "".join(DECODE.get(c, "?") for c in text)


def read_line(conn, buffer):
    while b"\r\n" not in buffer[0]:
        chunk = conn.recv(4096)
        if not chunk:
            return None
        buffer[0] += chunk
    line, _, rest = buffer[0].partition(b"\r\n")
    buffer[0] = rest
    return line.decode("ascii", "replace")


def send(conn, text):
    conn.sendall(text.encode("ascii") + b"\r\n")


def data_payload(mode, address):
    token = str(TOKEN)
    if mode == "data-replace-digit":
        token = "x" + token[1:]
    payload = token.encode("ascii") + b" " + bytes(int(n) for n in address.split("."))
    if mode == "data-extra-byte":
        payload += b"\x00"
    return payload


def open_data(mode, address, port):
    if mode == "data-wrong-ip":
        stray = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        stray.bind(("127.0.0.2", 0))
        stray.connect((address, port))
        # Held open until the client has dropped it.
        stray.settimeout(10)
        try:
            stray.recv(1)
        except OSError:
            pass
        stray.close()
    data = socket.create_connection((address, port), timeout=10)
    return data


def serve(conn, mode):
    buffer = [b""]
    peer = conn.getpeername()[0]
    send(conn, "220 Kestrelon network test server")
    address = None
    port = None
    while True:
        line = read_line(conn, buffer)
        if line is None:
            return
        verb, _, rest = line.partition(" ")
        if verb == "USER":
            send(conn, "530 Not here" if mode == "reject-user" else "331 Send your version")
        elif verb == "PASS":
            if mode == "silent-after-user":
                continue
            send(conn, "230 Welcome")
        elif verb == "IP":
            plain, _, encoded = rest.partition(" ")
            altered = decode(encoded) != plain or mode == "alter-ip"
            wrong = plain != peer
            if altered or wrong:
                send(conn, "5%d%d Address check failed" % (int(wrong), int(altered)))
            else:
                address = plain
                send(conn, "200 Address ok")
        elif verb == "PREP":
            port = int(rest)
            send(conn, "200 Data token %d" % TOKEN)
        elif verb == "PORT":
            parts = rest.split(",")
            if mode == "alter-port":
                send(conn, "501 PORT address does not match")
            elif len(parts) != 6 or ".".join(parts[:4]) != address or int(parts[4]) * 256 + int(parts[5]) != port:
                send(conn, "500 PORT does not match")
            else:
                send(conn, "200 PORT ok")
        elif verb == "LIST":
            send(conn, "150 Opening data connection")
            if mode == "list-first":
                send(conn, "226 Done")
            data = open_data(mode, address, port)
            data.sendall(data_payload(mode, address))
            data.close()
            if mode != "list-first":
                send(conn, "226 Done")
        elif verb == "QUIT":
            send(conn, "221 Goodbye")
            return
        else:
            send(conn, "500 Unknown command")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--mode", default="pass")
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", args.port))
    server.listen(5)
    print("READY %d" % server.getsockname()[1], flush=True)
    while True:
        conn, _ = server.accept()
        try:
            serve(conn, args.mode)
        except OSError as e:
            print("connection ended: %s" % e, file=sys.stderr, flush=True)
        finally:
            conn.close()


if __name__ == "__main__":
    main()
