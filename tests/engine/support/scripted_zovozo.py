#!/usr/bin/python3
"""Plays the SFTP program's side for the engine's tests, from a script.

The script is the file named by KS_SCRIPTED_ZOVOZO; every line the client
writes is appended to <script>.received as it arrives. One step a line:

  out TEXT     write TEXT (Python escapes: \\n, \\r, \\x00, \\xc3\\xa4 ...)
  in           read one line from the client; end when the input ended
  pause MS     wait MS milliseconds
  drain        read lines until the input ends, then end
  repeat N TEXT  write TEXT N times (escapes as for out)

At the end of the script the program exits, which ends its output.
"""

import codecs
import os
import sys
import time


def decode(text):
    return codecs.decode(text, "unicode_escape").encode("latin-1")


def main():
    script = os.environ["KS_SCRIPTED_ZOVOZO"]
    received = open(script + ".received", "ab", buffering=0)
    out = sys.stdout.buffer

    def read_line():
        line = sys.stdin.buffer.readline()
        if not line:
            return False
        received.write(line if line.endswith(b"\n") else line + b"\n")
        return True

    with open(script, encoding="utf-8") as steps:
        for step in steps.read().splitlines():
            verb, _, rest = step.partition(" ")
            if verb == "out":
                out.write(decode(rest))
                out.flush()
            elif verb == "repeat":
                count, _, text = rest.partition(" ")
                out.write(decode(text) * int(count))
                out.flush()
            elif verb == "in":
                if not read_line():
                    return
            elif verb == "pause":
                time.sleep(int(rest) / 1000.0)
            elif verb == "drain":
                while read_line():
                    pass
                return


if __name__ == "__main__":
    try:
        main()
    except BrokenPipeError:
        pass
