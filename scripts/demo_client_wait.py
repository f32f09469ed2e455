#!/usr/bin/python3
"""demo_client_wait.py PID PROGRAM: waits until no process below PID, this
process's parent (scripts/start-demo), runs PROGRAM (a path without links)
as this user, then exits 0; exits 1 when PID ends first.

It walks down from PID through the kernel's lists of each process's children
(/proc/<pid>/task/<tid>/children) and reads which program each one runs: a
process elsewhere on the machine (another user's, the same program too) is
never looked at, and nothing a process's owner sets (its name, say) is read.
Each process is held by a pidfd while it is looked at, so that a pid that
ended and was given to another process meanwhile is not taken for it. A
process that moved up the tree while the walk passed (its parent ended) is
missed by that walk: no client is taken to be left only when two walks in a
row found none and met the same processes.
"""
import os
import re
import select
import sys

DIGITS = re.compile(r"[0-9]+")


def ended(pidfd):
    """Whether the process of `pidfd` has ended (a zombie too)."""
    poller = select.poll()
    poller.register(pidfd, select.POLLIN)
    return bool(poller.poll(0))


def children(pid):
    """The pids of the children of every thread of `pid`; none when it has
    ended."""
    found = set()
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except (FileNotFoundError, ProcessLookupError):
        return found
    for task in tasks:
        if not DIGITS.fullmatch(task):
            raise ValueError("/proc/%d/task lists %r" % (pid, task))
        try:
            with open("/proc/%d/task/%s/children" % (pid, task), "rb") as listing:
                words = listing.read().split()
        except (FileNotFoundError, ProcessLookupError):
            continue  # a thread that ended
        for word in words:
            if not DIGITS.fullmatch(word.decode("ascii", "replace")):
                raise ValueError("/proc/%d/task/%s/children lists %r" % (pid, task, word))
            found.add(int(word))
    return found


def runs(pid, pidfd, program, uid):
    """Whether the process of `pidfd` (pid `pid`) runs `program` as `uid`."""
    try:
        owner = os.stat("/proc/%d" % pid).st_uid
        path = os.readlink("/proc/%d/exe" % pid)
    except OSError:
        return False
    return owner == uid and path == program and not ended(pidfd)


def walk(top, top_fd, program, uid):
    """The processes below `top` (pidfds of those that run `program`) and
    the pids of all that the walk met."""
    clients, met = [], set()
    below = [(top, top_fd)]
    held = []
    try:
        while below:
            parent, parent_fd = below.pop()
            listed = children(parent)
            if ended(parent_fd):
                continue  # the list may be of another process's
            for pid in listed:
                try:
                    pidfd = os.pidfd_open(pid)
                except ProcessLookupError:
                    continue
                # Still listed, the pid is the child's: it did not end and
                # pass its pid on between the listing and the pidfd.
                if pid not in children(parent) or ended(parent_fd) or ended(pidfd):
                    os.close(pidfd)
                    continue
                met.add(pid)
                if runs(pid, pidfd, program, uid):
                    clients.append(pidfd)
                else:
                    held.append(pidfd)
                below.append((pid, pidfd))
    finally:
        for pidfd in held:
            os.close(pidfd)
    return clients, met


def main():
    if len(sys.argv) != 3 or not DIGITS.fullmatch(sys.argv[1]):
        print(__doc__, file=sys.stderr)
        return 2
    top, program = int(sys.argv[1]), sys.argv[2]
    uid = os.getuid()
    try:
        top_fd = os.pidfd_open(top)
    except ProcessLookupError:
        return 1
    if os.getppid() != top:
        return 1  # not the parent's: it has ended, or was never this one's
    quiet_walks, last_met = 0, None
    while quiet_walks < 2:
        if ended(top_fd):
            return 1
        clients, met = walk(top, top_fd, program, uid)
        if clients:
            quiet_walks, last_met = 0, None
            poller = select.poll()
            for pidfd in clients + [top_fd]:
                poller.register(pidfd, select.POLLIN)
            poller.poll()  # until one of them ends, or the script
            for pidfd in clients:
                os.close(pidfd)
        elif met == last_met:
            quiet_walks += 1
        else:
            quiet_walks, last_met = 1, met
    return 0


if __name__ == "__main__":
    sys.exit(main())
