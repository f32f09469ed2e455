#include "interface/dialogs/web_addresses.h"

#include "engine/http/http_uri.h"

wxString GetWebsiteAddress()
{
    return wxString::FromUTF8(KS_WEBSITE_URL);
}

wxString GetCopyrightNotice()
{
    return wxString::FromUTF8(KS_COPYRIGHT);
}

wxString GetWelcomePageAddress(const wxString& category, const wxString& version)
{
    // KS_WELCOME_HOST is joined to the literal at compile time; both the category and the version
    // are percent-encoded as query values.
    return wxString::FromUTF8("http://" KS_WELCOME_HOST "/welcome?type=client&category=") +
           wxString::FromUTF8(PercentEncodeQueryValue(category)) + "&version=" +
           wxString::FromUTF8(PercentEncodeQueryValue(version));
}
