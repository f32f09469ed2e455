#pragma once

// Asks a web service under which address this machine is seen from outside,
// for active-mode FTP behind a router: one plain HTTP/1.1 GET of a configured
// URL on its own socket, following a few http redirects, and the first line
// of the answer's body read as an address. The last result is held
// process-wide, so every engine reuses it until a forced lookup runs.
//
// There is no built-in service: with an empty or unusable URL the lookup
// fails at once.

#include "engine/event.h"
#include "engine/event_handler.h"
#include "engine/http/http_first_line_reader.h"
#include "engine/net/socket.h"
#include "engine/net/socket_events.h"

#include <memory>
#include <string>

#include <wx/string.h>

// Posted to the resolver's handler when a lookup that was still running on
// return from GetExternalIP() has ended; exactly once per such lookup.
struct external_ip_resolve_event_type {};
using CExternalIPResolveEvent = CEvent<external_ip_resolve_event_type>;

class CExternalIPResolver final : public CEventHandler
{
public:
    // Redirects followed in one lookup; one more fails it.
    static constexpr int kMaxRedirects = 10;

    // Runs on the loop of `handler`, which receives the completion event.
    explicit CExternalIPResolver(CEventHandler& handler);
    // Sends no event.
    ~CExternalIPResolver() override;

    // Starts a lookup of `url` ("http://host[:port]/path", or without the
    // scheme). `family` family_ipv6 expects an IPv6 answer, anything else an
    // IPv4 one. Without `force` a result held from an earlier lookup (also a
    // failed one) is taken at once. When Done() is true on return the result
    // can be read at once and no event follows.
    void GetExternalIP(const wxString& url, CSocket::FamilyChoice family, bool force);

    bool Done() const { return m_done; }

    // The held address is not empty.
    static bool Successful();
    // The held address: dotted decimal IPv4 or an IPv6 text; empty when the
    // last lookup failed or none ran.
    static wxString GetIP();

    // The address in the first body line: an IPv4 address between
    // non-digits (each number 0-255, leading zeros allowed, returned plain
    // decimal), or for IPv6 the whole line, optionally in brackets. Empty
    // when there is none.
    static wxString ExtractAddress(const std::string& text, bool ipv6);

    // For tests: forgets the held result.
    static void ResetHeldResult();

private:
    void operator()(const CEventBase& ev) override;
    void OnSocketEvent(CSocketEventSource* source, SocketEventType type, int error);

    // Connects for `url` and prepares the request; false on failure.
    bool Fetch(const wxString& url);
    void OnSend();
    void OnReceive();
    void Handle(CHttpFirstLineReader::Result result);
    void End(const wxString& address);
    void DropConnection();

    CEventHandler* m_handler;
    CSocket::FamilyChoice m_family{CSocket::family_any};
    std::unique_ptr<CSocket> m_socket;
    std::string m_sendBuffer;
    size_t m_sent{0};
    std::unique_ptr<CHttpFirstLineReader> m_reader;
    int m_redirects{0};
    // Counts connections, so a handler can tell whether a redirect replaced one.
    unsigned int m_fetches{0};
    bool m_done{false};
    // True while GetExternalIP() runs: an end then needs no event.
    bool m_starting{false};
};
