#!/usr/bin/python3
"""demo_lock.py FOLDER SCRIPT [ARG...]: takes the one-demo lock of the
program folder FOLDER (the working folder, "." as scripts/start-demo passes
it, named FOLDER in messages) for this user, then runs SCRIPT with bash in
this process, the lock held by it (KS_DEMO_LOCK_FD names the descriptor) and
as a child subreaper: what the demo's programs start and leave behind
becomes the script's child, so that the script can wait for its own client
and no other user's. Exits 1 with a message when a demo of the same folder
by the same user runs.

demo_lock.py --holds FD: exits 0 when descriptor FD holds the lock of the
working folder, 1 when it does not.
demo_lock.py --release FD: removes the lock file that FD holds (its holder
calls it last, still holding the lock).

The lock is an flock on the file "<device>-<inode>.lock" (the program
folder's) in a folder of this user's own that no one else may enter or write:
"kestrelon-demo" in /run for root; for another user in $XDG_RUNTIME_DIR when
that is the user's own 0700 folder, else in $XDG_CACHE_HOME (~/.cache). No
other user can open, make, replace or lock a file there, and a lock ends with
its holder: a demo killed outright leaves its file, which the next one
takes, but no lock. The holder removes the
file when it ends, holding the lock: a demo that opened the file just before
locks a file that no longer has the name, sees so, and opens the name again.
"""
import ctypes
import errno
import fcntl
import os
import re
import signal
import stat
import sys

PR_SET_CHILD_SUBREAPER = 36
LOCKS = "kestrelon-demo"
DIGITS = re.compile(r"[0-9]+")


class Refused(Exception):
    """Why the lock cannot be taken or checked here."""


def own_folder(parent, path, name, uid, make):
    """A descriptor of the folder `name` in the folder `parent` (a
    descriptor, or None when `name` is a whole path), which `path` names in
    messages, made 0700 when missing and `make` says so. Refused unless it
    is a folder, not a link, of `uid`'s own that no one else may write in.
    One made or kept by this script (`make`) is set to 0700."""
    if make:
        try:
            os.mkdir(name, 0o700, dir_fd=parent)
        except FileExistsError:
            pass
    try:
        folder = os.open(name, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC, dir_fd=parent)
    except OSError as e:
        raise Refused("%s: %s" % (path, "a link or not a folder" if e.errno in (errno.ELOOP, errno.ENOTDIR)
                                   else e.strerror))
    info = os.fstat(folder)
    if info.st_uid != uid:
        os.close(folder)
        raise Refused("%s belongs to uid %d" % (path, info.st_uid))
    if make and info.st_mode & 0o077:
        os.fchmod(folder, 0o700)
    elif info.st_mode & 0o022:
        os.close(folder)
        raise Refused("others can write in %s" % path)
    return folder


def locks_in(base, path, uid):
    """The folder of the locks, "kestrelon-demo" in the folder `base` (a
    descriptor, closed here) that `path` names."""
    try:
        return own_folder(base, os.path.join(path, LOCKS), LOCKS, uid, make=True)
    finally:
        os.close(base)


def lock_folder(uid):
    """A descriptor of the folder of this user's demo locks."""
    if uid == 0:
        return locks_in(own_folder(None, "/run", "/run", 0, make=False), "/run", uid)
    runtime = os.environ.get("XDG_RUNTIME_DIR", "")
    if runtime.startswith("/"):
        try:
            base = own_folder(None, runtime, runtime, uid, make=False)
        except Refused:
            base = None
        if base is not None and os.fstat(base).st_mode & 0o077 == 0:
            return locks_in(base, runtime, uid)
        if base is not None:
            os.close(base)
    cache = os.environ.get("XDG_CACHE_HOME", "")
    if not cache.startswith("/"):
        cache = os.path.join(os.path.expanduser("~"), ".cache")
    os.makedirs(cache, 0o700, exist_ok=True)
    return locks_in(own_folder(None, cache, cache, uid, make=False), cache, uid)


def lock_name(folder):
    return "%d-%d.lock" % (folder.st_dev, folder.st_ino)


def names_it(locks, name, fd):
    """Whether `name` in the folder `locks` is the file open as `fd`."""
    try:
        there = os.stat(name, dir_fd=locks, follow_symlinks=False)
    except FileNotFoundError:
        return False
    held = os.fstat(fd)
    return stat.S_ISREG(held.st_mode) and (there.st_dev, there.st_ino) == (held.st_dev, held.st_ino)


def take(locks, name, uid):
    """The descriptor of the locked file `name` in `locks`; None when
    another demo holds it."""
    while True:
        fd = os.open(name, os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC,
                     0o600, dir_fd=locks)
        info = os.fstat(fd)
        if not stat.S_ISREG(info.st_mode) or info.st_uid != uid:
            os.close(fd)
            raise Refused("%s is not a file of yours" % name)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            os.close(fd)
            return None
        if names_it(locks, name, fd):
            return fd
        # Its holder removed it as this one opened it: the name is free.
        os.close(fd)


def held_descriptor(word):
    if not DIGITS.fullmatch(word):
        raise Refused("%r is not a descriptor" % word)
    return int(word)


def holds(word):
    """Whether descriptor `word` holds the lock of the working folder."""
    fd = held_descriptor(word)
    uid = os.getuid()
    locks = lock_folder(uid)
    try:
        if not names_it(locks, lock_name(os.stat(".")), fd):
            return False
        # Succeeds only for the open file that holds the lock (for it,
        # a lock it has already), or when no one holds it (then it does).
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return True
    except (BlockingIOError, OSError):
        return False
    finally:
        os.close(locks)


def release(word):
    fd = held_descriptor(word)
    locks = lock_folder(os.getuid())
    try:
        for name in os.listdir(locks):
            if names_it(locks, name, fd):
                os.unlink(name, dir_fd=locks)
    finally:
        os.close(locks)


def run_holding(shown, script, args):
    uid = os.getuid()
    mask = os.umask(0o077)
    try:
        locks = lock_folder(uid)
        try:
            held = take(locks, lock_name(os.stat(".")), uid)
        finally:
            os.close(locks)
    except (Refused, OSError) as e:
        print("The demo's lock needs a folder that only you can write, and there is none (%s):"
              " the demo does not start." % e, file=sys.stderr)
        return 1
    os.umask(mask)
    if held is None:
        print("Another demo of %s is running: only one demo of a program folder runs at a time." % shown,
              file=sys.stderr)
        return 1
    os.set_inheritable(held, True)
    os.environ["KS_DEMO_LOCK_FD"] = str(held)
    if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        print("The demo cannot wait for its client: prctl: " + os.strerror(ctypes.get_errno()), file=sys.stderr)
        return 1
    # Python ignores these two from its start, and an ignored signal stays
    # so across exec: the script and all it starts get the defaults back.
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
    os.execv("/bin/bash", ["bash", script] + args)


def main():
    if len(sys.argv) == 3 and sys.argv[1] in ("--holds", "--release"):
        try:
            if sys.argv[1] == "--release":
                release(sys.argv[2])
                return 0
            return 0 if holds(sys.argv[2]) else 1
        except (Refused, OSError) as e:
            print("The demo's lock: %s" % e, file=sys.stderr)
            return 1
    if len(sys.argv) < 3 or sys.argv[1].startswith("--"):
        print(__doc__, file=sys.stderr)
        return 2
    return run_holding(sys.argv[1], sys.argv[2], sys.argv[3:])


if __name__ == "__main__":
    sys.exit(main())
