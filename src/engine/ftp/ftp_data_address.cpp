/*
 * Reads the host and port offered in PASV and EPSV replies, builds the PORT/EPRT argument, and
 * decides where a passive data connection goes. ReadDecimal is the shared number check for both
 * parsers and bounds each value digit by digit. ChoosePasvHost is a pure function of the reply
 * address, the peer address and the fallback option, so the control socket only logs and applies
 * its choice.
 */
#include "engine/ftp/ftp_data_address.h"

#include <wx/regex.h>

namespace
{
// Decimal digits only, leading zeros allowed, value at most `maximum`.
bool ReadDecimal(const wxString& text, unsigned long maximum, unsigned long& value)
{
    // An empty field is rejected, so ",," or "(||||)" never reads as zero.
    if (text.empty()) {
        return false;
    }
    unsigned long v = 0;
    for (wxUniChar c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + static_cast<unsigned long>(c - '0');
        // Checking after each digit keeps v from overflowing. With maximum 255, "0256" fails once
        // v reaches 256, while "010" gives 10.
        if (v > maximum) {
            return false;
        }
    }
    value = v;
    return true;
}
}  // namespace

bool ReadPasvAddress(const wxString& reply, wxString& host, int& port)
{
    // The regex only locates six comma-separated groups of digits. Their ranges are checked
    // afterwards, because the pattern allows leading zeros and values up to 999.
    const wxString group = wxT("0*[0-9]{1,3}");
    wxString pattern = wxT("( |\\()(") + group;
    for (int i = 0; i < 5; ++i) {
        pattern += wxT(",") + group;
    }
    pattern += wxT(")( |\\)|$)");
    wxRegEx regex(pattern, wxRE_EXTENDED);
    if (!regex.IsValid() || !regex.Matches(reply)) {
        return false;
    }
    wxString numbers = regex.GetMatch(reply, 2);

    unsigned long value[6]{};
    for (unsigned long& v : value) {
        wxString number = numbers.BeforeFirst(',');
        numbers = numbers.AfterFirst(',');
        // The regex guarantees six fields, so each pass takes the next one off the front of
        // numbers.
        if (!ReadDecimal(number, 255, v)) {
            return false;
        }
    }
    host = wxString::Format(wxT("%lu.%lu.%lu.%lu"), value[0], value[1], value[2], value[3]);
    // With p1 = 195 and p2 = 80 this gives 195 * 256 + 80 = 50000. Both bytes at 255 give 65535 at
    // most.
    port = static_cast<int>(value[4] * 256 + value[5]);
    return true;
}

bool ReadEpsvPort(const wxString& reply, int& port)
{
    int start = reply.Find(wxT("(|||"));
    if (start == wxNOT_FOUND) {
        return false;
    }
    wxString rest = reply.Mid(static_cast<size_t>(start) + 4);
    int end = rest.Find(wxT("|)"));
    // An end of 0 means an empty port, and a missing "|)" gives wxNOT_FOUND. Both are rejected,
    // and so is port 0 below.
    if (end <= 0) {
        return false;
    }
    unsigned long value = 0;
    if (!ReadDecimal(rest.Left(static_cast<size_t>(end)), 65535, value) || value == 0) {
        return false;
    }
    port = static_cast<int>(value);
    return true;
}

wxString FormatActiveModeArgument(const wxString& localAddress, int port, bool ipv6)
{
    if (ipv6) {
        return wxString::Format(wxT("|2|%s|%d|"), localAddress, port);
    }
    // Port 50000 becomes ",195,80". The replace then turns the dots of the dotted address into
    // commas.
    wxString argument = localAddress + wxString::Format(wxT(",%d,%d"), port / 256, port % 256);
    argument.Replace(wxT("."), wxT(","));
    return argument;
}

PasvHostChoice ChoosePasvHost(const wxString& replyHost, const wxString& peerAddress, address_family family,
                              int fallbackMode, bool activeTried)
{
    const bool replyRoutable = IsRoutableAddress(replyHost, family);
    const bool peerRoutable = IsRoutableAddress(peerAddress, family);
    // This test comes before the mode checks, so an unroutable reply with a routable peer is
    // reported with its own reason even in mode 2.
    if (!replyRoutable && peerRoutable) {
        if (fallbackMode == 1 && !activeTried) {
            return PasvHostChoice::fail_unroutable;
        }
        return PasvHostChoice::peer_for_unroutable;
    }
    if (fallbackMode == 2) {
        return PasvHostChoice::peer;
    }
    // The comparison is textual. Any mode other than 0 or 2 that passes the first test keeps the
    // reply's address.
    if (fallbackMode == 0 && replyHost != peerAddress) {
        return PasvHostChoice::peer_for_foreign;
    }
    return PasvHostChoice::reply;
}
