#pragma once

// The claim on an X display number that X servers honour: the lock file
// /tmp/.X<n>-lock holding the holder's pid. Xvfb started with -displayfd
// neither writes nor reads it, so the harness takes the claim itself before
// it starts Xvfb on that number: a number another server (or another test)
// has claimed, or whose socket /tmp/.X11-unix/X<n> is there, is never
// taken, and a server that picks its number by the lock files passes over
// the harness's displays.

#include <string>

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
    // reads half of it), and a lock whose holder has ended is taken over
    // where it may be removed. False when the number is someone else's.
    // Releases a claim held before.
    bool Claim(int number);
    // Removes the lock file (nothing when there is no claim).
    void Release();

    static std::string LockFile(int number);
    static std::string SocketFile(int number);

private:
    std::string lock_file_;
};

}  // namespace ks::test
