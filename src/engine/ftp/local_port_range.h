#pragma once

// The local ports that active-mode data connections listen on while "Limit
// local ports" is on. The next port to try is kept process-wide, so that
// successive data connections walk through the range and wrap from its top
// to its bottom; a port in use is skipped.

#include <functional>

class CLocalPortRange final
{
public:
    // Offers successive ports of [low, high] to `tryListen` until it returns
    // true, at most once each. A low above high is lowered to high; the
    // range is clipped to 1-65535. A next port outside the range starts at
    // a random port of it. Returns the port that worked, or 0.
    static int TryPorts(int low, int high, const std::function<bool(int port)>& tryListen);

    // For tests: the port the next call tries first (0: a random one).
    static void SetNextPort(int port);
};
