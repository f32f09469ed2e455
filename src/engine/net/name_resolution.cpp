/*
 * Sends every name query through one process-wide function pointer, which defaults to the
 * getaddrinfo wrapper below. The wrapper copies each usable result into resolved_address records
 * that own their bytes.
 */
#include "engine/net/name_resolution.h"

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {
// Atomic so the resolver can be replaced while other threads are resolving.
std::atomic<NameResolutionFunction> resolver{nullptr};
}  // namespace

int SystemResolveName(const char* host, const char* service, const addrinfo& hints,
                      std::vector<resolved_address>& out)
{
    out.clear();
    addrinfo* result = nullptr;
    const int rc = getaddrinfo(host, service, &hints, &result);
    if (rc == EAI_SYSTEM) {
        const int error = errno;
        // An errno of 0 after EAI_SYSTEM becomes EIO, so a failure never reads as success.
        return error ? error : EIO;
    }
    if (rc) {
        return rc;
    }
    for (const addrinfo* ai = result; ai; ai = ai->ai_next) {
        // Entries without an address, or too long for sockaddr_storage, are skipped; if all are
        // skipped, the result is 0 with an empty list.
        if (!ai->ai_addr || ai->ai_addrlen > sizeof(sockaddr_storage)) {
            continue;
        }
        resolved_address entry;
        entry.family = ai->ai_family;
        entry.socktype = ai->ai_socktype;
        entry.protocol = ai->ai_protocol;
        std::memcpy(&entry.address, ai->ai_addr, ai->ai_addrlen);
        entry.length = ai->ai_addrlen;
        out.push_back(entry);
    }
    freeaddrinfo(result);
    return 0;
}

int ResolveName(const char* host, const char* service, const addrinfo& hints,
                std::vector<resolved_address>& out)
{
    // Loaded once, so one call uses one function even if it is replaced meanwhile.
    NameResolutionFunction function = resolver.load();
    if (!function) {
        function = &SystemResolveName;
    }
    return function(host, service, hints, out);
}

void SetNameResolutionFunction(NameResolutionFunction function)
{
    resolver.store(function);
}
