#pragma once

// Options applied to a raw socket descriptor. Results: 0, or the errno value
// of the first failure.

enum socket_option_flags
{
    socket_flag_nodelay = 1,    // TCP_NODELAY
    socket_flag_keepalive = 2,  // SO_KEEPALIVE
};

// Sets only the options whose bits are in `mask`, each to its bit in `flags`.
int SetSocketFlags(int fd, int flags, int mask);

// SO_RCVBUF and SO_SNDBUF; -1 leaves the system's size in place. When both
// fail, the send buffer's error is returned.
int SetSocketBufferSizes(int fd, int receive_size, int send_size);
