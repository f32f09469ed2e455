#!/usr/bin/python3
"""demo_tether.py PROGRAM [ARG...]: runs PROGRAM (its standard input
/dev/null, its output this process's) for as long as this process's own
standard input stays open, and exits with its status.

scripts/start-demo gives each of its servers one of these, reading a pipe
whose writing end only the script holds: when the script ends, however it
ends (kill -9 too), the pipe closes and the server is stopped (SIGTERM, then
SIGKILL when it has not ended 5 s later). SIGTERM or SIGINT to this process
stops the program the same way.
"""
import os
import select
import signal
import subprocess
import sys


def stop(child):
    child.terminate()
    try:
        child.wait(timeout=5)
    except subprocess.TimeoutExpired:
        child.kill()
        child.wait()


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    child = subprocess.Popen(sys.argv[1:], stdin=subprocess.DEVNULL)
    for number in (signal.SIGTERM, signal.SIGINT):
        signal.signal(number, lambda *_: child.terminate())
    ended = os.pidfd_open(child.pid)
    poller = select.poll()
    poller.register(sys.stdin.fileno(), select.POLLIN)
    poller.register(ended, select.POLLIN)
    while True:
        ready = {fd for fd, _ in poller.poll()}
        if ended in ready:
            break
        if ready and not os.read(sys.stdin.fileno(), 512):
            stop(child)
            break
    status = child.wait()
    return 128 - status if status < 0 else status


if __name__ == "__main__":
    sys.exit(main())
