#pragma once

// The project's own web addresses and the copyright notice of the about
// dialog, chosen when the build is configured (KS_WEBSITE_URL,
// KS_COPYRIGHT, KS_WELCOME_HOST). A build with tests points the welcome
// pages at the loopback address.

#include <wx/string.h>

wxString GetWebsiteAddress();
wxString GetCopyrightNotice();

// "http://<welcome host>/welcome?type=client&category=<category>&version=<version>",
// the version percent-encoded.
wxString GetWelcomePageAddress(const wxString& category, const wxString& version);
