#pragma once

// Whether data moved, per direction (0 send, 1 receive), for all engines of
// the process. Connections mark activity; the owner polls. A flag reads
// 0 idle, 1 active and not yet polled, 2 polled, 3 active again since the
// poll, so that one notification announces activity after a quiet poll and
// none is sent while the owner keeps polling.

class CActivityFlags final
{
public:
    CActivityFlags() = delete;

    // Marks activity; true when the flag was idle, so the caller announces it.
    static bool MarkActive(int direction);

    // True when there was activity since the previous poll.
    static bool Poll(int direction);
};
