#pragma once

// Name resolution for the socket layer, with a seam: tests replace the
// resolver so that no name query ever leaves the machine.
//
// Results are error codes of the socket layer: 0 on success, a negative
// EAI_* value for a resolution failure (their own code space, described by
// gai_strerror), or a positive errno value when the system call itself failed
// (EAI_SYSTEM).

#include <string>
#include <vector>

#include <netdb.h>
#include <sys/socket.h>

struct resolved_address
{
    int family{};
    int socktype{};
    int protocol{};
    sockaddr_storage address{};
    socklen_t length{};

    const sockaddr* sockaddr_ptr() const { return reinterpret_cast<const sockaddr*>(&address); }
};

// `host` may be null (the passive address of a listening socket). Takes the
// family, socket type and flags of `hints`. Blocks; never call it on the
// engine's event-loop thread.
using NameResolutionFunction = int (*)(const char* host, const char* service, const addrinfo& hints,
                                       std::vector<resolved_address>& out);

int ResolveName(const char* host, const char* service, const addrinfo& hints,
                std::vector<resolved_address>& out);

// The system's resolver (getaddrinfo), which ResolveName uses unless replaced.
int SystemResolveName(const char* host, const char* service, const addrinfo& hints,
                      std::vector<resolved_address>& out);

// Replaces the resolver process-wide; null restores the system's.
void SetNameResolutionFunction(NameResolutionFunction function);
