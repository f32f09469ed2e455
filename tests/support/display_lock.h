#pragma once

// The claim on an X display number that X servers honour: the lock file
// /tmp/.X<n>-lock holding the holder's pid. Xvfb started with -displayfd
// neither writes nor reads it, so the harness takes the claim itself before
// it starts Xvfb on that number: a number another server (or another test)
// has claimed, or whose socket /tmp/.X11-unix/X<n> is there, is never
// taken, and a server that picks its number by the lock files passes over
// the harness's displays.
//
// /tmp is every user's: whatever stands at a lock's path is looked at
// without following a link and without waiting (a FIFO there would never
// answer), and anything but a regular file counts as someone's claim.

#include <string>

#include <sys/types.h>

namespace ks::test {

class DisplayLock final
{
public:
    DisplayLock() = default;
    // Releases the claim.
    ~DisplayLock();

    DisplayLock(const DisplayLock&) = delete;
    DisplayLock& operator=(const DisplayLock&) = delete;

    // Claims `number` for this process, as an X server does: the lock file
    // is written under another name and linked into place (no server ever
    // reads half of it), and a lock whose holder has ended is replaced by
    // one claimant only (the others that raced for it find it taken). False
    // when the number is someone else's. Releases a claim held before.
    bool Claim(int number);
    // Removes the lock file when it is still this claim's own (nothing when
    // there is no claim, or another claimant's lock stands there now).
    void Release();

    static std::string LockFile(int number);
    static std::string SocketFile(int number);
    // A lock file's content as X servers write it: the holder's pid.
    static std::string LockText(pid_t pid);

private:
    std::string lock_file_;
    // The claim's own lock file, told from one that replaced it.
    dev_t device_{0};
    ino_t inode_{0};
};

}  // namespace ks::test
