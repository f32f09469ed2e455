/*
 * Supplies the test-server settings compiled into the build. In builds with KS_TEST_SEAMS, a
 * stored copy set by tests is returned by Get() in their place. It also encodes IPv4 addresses for
 * the IP command by substituting characters.
 */
#include "interface/update/netconf_service.h"

#include "service_config.h"

#include <cstring>
#include <memory>

namespace {

#ifdef KS_TEST_SEAMS
std::unique_ptr<CNetConfService>& Override()
{
    static std::unique_ptr<CNetConfService> service;
    return service;
}
#endif

}  // namespace

CNetConfService CNetConfService::Get()
{
#ifdef KS_TEST_SEAMS
    if (Override()) {
        return *Override();
    }
#endif
    CNetConfService service;
    service.host = wxString::FromUTF8(KS_NETCONF_HOST);
    service.port = KS_NETCONF_PORT;
    service.statusPage = wxString::FromUTF8(KS_NETCONF_STATUS_URL);
    service.helpPage = wxString::FromUTF8(KS_NETCONF_HELP_URL);
    return service;
}

#ifdef KS_TEST_SEAMS
void CNetConfService::OverrideForTests(const CNetConfService* service)
{
    // A copy is stored, so the caller's object need not outlive the call; null clears the
    // override.
    Override() = service ? std::make_unique<CNetConfService>(*service) : nullptr;
}
#endif

wxString EncodeNetConfAddress(const wxString& address)
{
    // Digits 0 to 9, then the dot.
    static const char from[] = "0123456789.";
    static const char to[] = "kestrlonia-";
    wxString encoded;
    for (const wxUniChar c : address) {
        // A character found in `from` becomes the character at the same index in `to`; anything
        // else, non-ASCII included, passes through. The *at test rejects the match strchr returns
        // on the terminating NUL when c is '\0'.
        const char* at = c.IsAscii() ? std::strchr(from, static_cast<char>(c)) : nullptr;
        encoded += (at && *at) ? wxUniChar(to[at - from]) : c;
    }
    return encoded;
}
