#!/usr/bin/python3
"""demo_lock.py FOLDER SCRIPT [ARG...]: takes the one-demo lock of the
program folder FOLDER (the working folder, "." as scripts/start-demo passes
it, named FOLDER in messages) for this user, then runs SCRIPT with bash in
this process, the lock held by it (KS_DEMO_LOCK_FD names the descriptor) and
as a child subreaper: what the demo's programs start and leave behind
becomes the script's child, so that the script can wait for its own client
and no other user's. Exits 1 with a message when a demo of the same folder
by the same user runs.

The lock is a Unix socket listening on a name in the abstract namespace:
"ks-start-demo-<uid>-<device>-<inode>-<slot>". Such names belong to no file
that another user could make first, and a name ends with its socket, so a
demo killed outright leaves no lock. Any user can bind any name, though: a
name is taken for a demo of this user's only when its socket's owner (its
peer credentials) is this user, and a demo binds the first of 16 slots that
no one holds. Having bound one, it looks at the others once more: when a
demo of this user holds one of them too (two demos started at once, or one
that met a slot another user has since freed), this one stops.
"""
import ctypes
import os
import socket
import struct
import sys

SLOTS = 16
PR_SET_CHILD_SUBREAPER = 36


def lock_name(uid, folder, slot):
    return "\0ks-start-demo-%d-%d-%d-%d" % (uid, folder.st_dev, folder.st_ino, slot)


def holder(name):
    """The uid of the process listening on `name`; None when none listens
    there or none that answers at once."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
        probe.setblocking(False)
        try:
            probe.connect(name)
        except OSError:
            return None
        credentials = probe.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i"))
        return struct.unpack("3i", credentials)[1]


def take(uid, folder):
    """The socket holding a free slot, or a message saying why there is none."""
    others = set()
    for slot in range(SLOTS):
        name = lock_name(uid, folder, slot)
        held = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            held.bind(name)
            held.listen(socket.SOMAXCONN)
        except OSError:
            held.close()
            owner = holder(name)
            if owner == uid:
                return None, "running"
            if owner is not None:
                others.add(owner)
            continue
        for other in range(SLOTS):
            if other != slot and holder(lock_name(uid, folder, other)) == uid:
                held.close()
                return None, "running"
        return held, ""
    if others:
        return None, "held by uid " + ", ".join(str(u) for u in sorted(others))
    return None, "held"


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    shown, script = sys.argv[1], sys.argv[2]
    uid = os.getuid()
    held, why = take(uid, os.stat("."))
    if held is None:
        if why == "running":
            print("Another demo of %s is running: only one demo of a program folder runs at a time." % shown,
                  file=sys.stderr)
        else:
            print("Other users hold every lock name of the demo of %s (%s): the demo cannot tell whether"
                  " another one of yours runs there, and does not start." % (shown, why), file=sys.stderr)
        return 1
    os.set_inheritable(held.fileno(), True)
    os.environ["KS_DEMO_LOCK_FD"] = str(held.fileno())
    if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        print("The demo cannot wait for its client: prctl: " + os.strerror(ctypes.get_errno()), file=sys.stderr)
        return 1
    os.execv("/bin/bash", ["bash", script] + sys.argv[3:])


if __name__ == "__main__":
    sys.exit(main())
