/*
 * Thin setsockopt wrappers that return 0 or errno, so callers can ignore a failing option or
 * report it.
 */
#include "engine/net/socket_options.h"

#include <cerrno>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

int SetIntOption(int fd, int level, int name, int value)
{
    // errno is read straight after the failing call, before anything else can overwrite it.
    return setsockopt(fd, level, name, &value, sizeof(value)) == 0 ? 0 : errno;
}

}  // namespace

int SetSocketFlags(int fd, int flags, int mask)
{
    if (mask & socket_flag_nodelay) {
        // Setting stops at the first failure: if TCP_NODELAY cannot be set, SO_KEEPALIVE is not
        // tried.
        if (int error = SetIntOption(fd, IPPROTO_TCP, TCP_NODELAY, (flags & socket_flag_nodelay) ? 1 : 0)) {
            return error;
        }
    }
    if (mask & socket_flag_keepalive) {
        if (int error = SetIntOption(fd, SOL_SOCKET, SO_KEEPALIVE, (flags & socket_flag_keepalive) ? 1 : 0)) {
            return error;
        }
    }
    return 0;
}

int SetSocketBufferSizes(int fd, int receive_size, int send_size)
{
    int receive_error = 0;
    int send_error = 0;
    // Unlike SetSocketFlags, both sizes are attempted even when the first one fails.
    if (receive_size != -1) {
        receive_error = SetIntOption(fd, SOL_SOCKET, SO_RCVBUF, receive_size);
    }
    if (send_size != -1) {
        send_error = SetIntOption(fd, SOL_SOCKET, SO_SNDBUF, send_size);
    }
    return send_error ? send_error : receive_error;
}
