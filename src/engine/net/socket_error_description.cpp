/*
 * Turns an error code into log text by searching two tables in turn. Errno values come first and
 * carry their own translatable descriptions. Name-resolution EAI_* codes follow, and their
 * descriptions come from gai_strerror. A code found in neither table is shown as its decimal
 * number alone.
 */
#include "engine/net/socket.h"

#include <cerrno>

#include <netdb.h>
#include <wx/translation.h>

namespace {

// One table row: the code to match, the symbolic name printed before the dash, and a description,
// or null where the system supplies the text.
struct error_text
{
    int code;
    const char* name;
    const char* description;
};

// The socket layer's errno values with the descriptions shown in the log.
const error_text errno_texts[] = {
    {EACCES, "EACCES", wxTRANSLATE("Permission denied")},
    {EADDRINUSE, "EADDRINUSE", wxTRANSLATE("Local address in use")},
    {EAFNOSUPPORT, "EAFNOSUPPORT", wxTRANSLATE("The specified address family is not supported")},
    {EINPROGRESS, "EINPROGRESS", wxTRANSLATE("Operation in progress")},
    {EINVAL, "EINVAL", wxTRANSLATE("Invalid argument passed")},
    {EMFILE, "EMFILE", wxTRANSLATE("Process file table overflow")},
    {ENFILE, "ENFILE", wxTRANSLATE("System limit of open files exceeded")},
    {ENOBUFS, "ENOBUFS", wxTRANSLATE("Out of memory")},
    {ENOMEM, "ENOMEM", wxTRANSLATE("Out of memory")},
    {EPERM, "EPERM", wxTRANSLATE("Permission denied")},
    {EPROTONOSUPPORT, "EPROTONOSUPPORT", wxTRANSLATE("Protocol not supported")},
    {EAGAIN, "EAGAIN", wxTRANSLATE("Resource temporarily unavailable")},
    {EALREADY, "EALREADY", wxTRANSLATE("Operation already in progress")},
    {EBADF, "EBADF", wxTRANSLATE("Bad file descriptor")},
    {ECONNREFUSED, "ECONNREFUSED", wxTRANSLATE("Connection refused by server")},
    {EFAULT, "EFAULT", wxTRANSLATE("Socket address outside address space")},
    {EINTR, "EINTR", wxTRANSLATE("Interrupted by signal")},
    {EISCONN, "EISCONN", wxTRANSLATE("Socket already connected")},
    {ENETUNREACH, "ENETUNREACH", wxTRANSLATE("Network unreachable")},
    {ENOTSOCK, "ENOTSOCK", wxTRANSLATE("File descriptor not a socket")},
    {ETIMEDOUT, "ETIMEDOUT", wxTRANSLATE("Connection attempt timed out")},
    {EHOSTUNREACH, "EHOSTUNREACH", wxTRANSLATE("No route to host")},
    {ENOTCONN, "ENOTCONN", wxTRANSLATE("Socket not connected")},
    {ENETRESET, "ENETRESET", wxTRANSLATE("Connection reset by network")},
    {EOPNOTSUPP, "EOPNOTSUPP", wxTRANSLATE("Operation not supported")},
    {ESHUTDOWN, "ESHUTDOWN", wxTRANSLATE("Socket has been shut down")},
    {EMSGSIZE, "EMSGSIZE", wxTRANSLATE("Message too large")},
    {ECONNABORTED, "ECONNABORTED", wxTRANSLATE("Connection aborted")},
    {ECONNRESET, "ECONNRESET", wxTRANSLATE("Connection reset by peer")},
    {EPIPE, "EPIPE", wxTRANSLATE("Local endpoint has been closed")},
    {ENETDOWN, "ENETDOWN", wxTRANSLATE("System's network subsystem has failed")},
    {EPROTOTYPE, "EPROTOTYPE", wxTRANSLATE("Protocol not supported on given socket type")},
    {ESOCKTNOSUPPORT, "ESOCKTNOSUPPORT", wxTRANSLATE("Socket type not supported for address family")},
    {EADDRNOTAVAIL, "EADDRNOTAVAIL", wxTRANSLATE("Cannot assign requested address")},
};

// Name-resolution failures: described by the system's own texts.
const error_text resolution_texts[] = {
    {EAI_ADDRFAMILY, "EAI_ADDRFAMILY", nullptr},
    {EAI_AGAIN, "EAI_AGAIN", nullptr},
    {EAI_BADFLAGS, "EAI_BADFLAGS", nullptr},
    {EAI_FAIL, "EAI_FAIL", nullptr},
    {EAI_FAMILY, "EAI_FAMILY", nullptr},
    {EAI_MEMORY, "EAI_MEMORY", nullptr},
    {EAI_NODATA, "EAI_NODATA", nullptr},
    {EAI_NONAME, "EAI_NONAME", nullptr},
    {EAI_SERVICE, "EAI_SERVICE", nullptr},
    {EAI_SOCKTYPE, "EAI_SOCKTYPE", nullptr},
    {EAI_OVERFLOW, "EAI_OVERFLOW", nullptr},
};

}  // namespace

wxString CSocket::GetErrorDescription(int error)
{
    // A linear search is used, and the first matching row wins; since the errno table is searched
    // first, it would win for any code listed in both tables.
    for (const auto& entry : errno_texts) {
        if (entry.code == error) {
            // wxTRANSLATE only marks the text for extraction. wxGetTranslation looks it up at call
            // time, so the description follows the language active when the message is built.
            return wxString(entry.name) + " - " + wxGetTranslation(entry.description);
        }
    }
    for (const auto& entry : resolution_texts) {
        if (entry.code == error) {
            // gai_strerror returns text in the C library's locale encoding, so wxConvLibc is used
            // to convert it instead of UTF-8. The name still comes from the table.
            return wxString(entry.name) + " - " + wxString(gai_strerror(error), wxConvLibc);
        }
    }
    // Any code in neither table, for example 12345, gives just "12345", with no name and no dash.
    return wxString::Format("%d", error);
}
