/*
 * Turns a distinguished-name string into labelled lines. The name is split at commas into pieces.
 * Each entry of a fixed attribute table then pulls its pieces out of the list, in table order.
 * Pieces ending in a backslash are rejoined with the next piece during that extraction, and
 * entries marked for decoding pass their value through DecodeDnValue. Whatever pieces remain are
 * joined back as the "Other:" line.
 */
#include "interface/tab/distinguished_name.h"

#include <wx/intl.h>

namespace {

int HexDigitValue(wxUniChar c)
{
    // Both letter cases are accepted; -1 marks a character that is not a hex digit, so the caller
    // drops that pair.
    if (c >= '0' && c <= '9') {
        return static_cast<int>(c.GetValue() - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<int>(c.GetValue() - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<int>(c.GetValue() - 'A' + 10);
    }
    return -1;
}

// Split at every ","; empty pieces in the middle stay, trailing ones go.
std::vector<wxString> SplitPieces(const wxString& name)
{
    std::vector<wxString> pieces;
    wxString piece;
    for (wxUniChar c : name) {
        if (c == ',') {
            pieces.push_back(piece);
            piece.clear();
        }
        else {
            piece += c;
        }
    }
    pieces.push_back(piece);
    // For "CN=a,,O=b," the pieces are "CN=a", "" and "O=b": the empty middle piece stays and the
    // trailing empty one is dropped.
    while (!pieces.empty() && pieces.back().empty()) {
        pieces.pop_back();
    }
    return pieces;
}

// Takes the pieces of one attribute out of `pieces`; a piece ending in a
// backslash continues with the next piece (an escaped comma).
wxString TakeAttribute(std::vector<wxString>& pieces, const wxString& attribute, bool decode)
{
    // The prefix includes "=", so attribute "C" does not match a piece "CN=x".
    const wxString prefix = attribute + wxS("=");
    wxString value;
    bool continuation = false;
    for (auto it = pieces.begin(); it != pieces.end();) {
        // A continuation piece is taken whatever its text, and the comma that split it off is put
        // back.
        if (continuation) {
            value += wxS(",") + *it;
        }
        else if (it->StartsWith(prefix)) {
            // A repeated attribute starts a new line: "OU=a,OU=b" gives "a\nb".
            if (!value.empty()) {
                value += wxS("\n");
            }
            value += it->Mid(prefix.size());
        }
        else {
            ++it;
            continue;
        }
        // The trailing backslash is removed and the next piece is appended after a comma: the
        // pieces "O=a\" and "b" give "a,b".
        continuation = it->EndsWith(wxS("\\"));
        if (continuation) {
            value.RemoveLast();
        }
        // erase returns the following element, so there is no increment here. Taken pieces are
        // gone from the list and never reach the "Other:" line.
        it = pieces.erase(it);
    }
    return decode ? DecodeDnValue(value) : value;
}

}  // namespace

wxString DecodeDnValue(const wxString& value)
{
    if (!value.StartsWith(wxS("#"))) {
        return value;
    }
    wxString decoded;
    // Starts after "#" and the four type and length characters, reading two characters at a time.
    // With a length of 9 the pairs at 5 and 7 are read; with 10 the last character is left unread.
    for (size_t i = 5; i + 1 < value.size(); i += 2) {
        const int high = HexDigitValue(value[i]);
        const int low = HexDigitValue(value[i + 1]);
        if (high < 0 || low < 0) {
            continue;
        }
        const int byte = high * 16 + low;
        // Bytes outside 32 to 127 are dropped rather than replaced.
        if (byte >= 32 && byte <= 127) {
            decoded += static_cast<wchar_t>(byte);
        }
    }
    return decoded;
}

std::vector<std::pair<wxString, wxString>> DistinguishedNameLines(const wxString& name)
{
    struct Attribute
    {
        const char* label;
        const char* attribute;
        bool decode;
    };
    // Table order is line order. Two entries share the postal-code label, so each spelling of that
    // attribute gives its own line.
    static const Attribute attributes[] = {
        {wxTRANSLATE("Common name:"), "CN", false},
        {wxTRANSLATE("Organization:"), "O", false},
        {wxTRANSLATE("Business category:"), "2.5.4.15", true},
        {wxTRANSLATE("Unit:"), "OU", false},
        {wxTRANSLATE("Title:"), "T", false},
        {wxTRANSLATE("Country:"), "C", false},
        {wxTRANSLATE("State or province:"), "ST", false},
        {wxTRANSLATE("Locality:"), "L", false},
        {wxTRANSLATE("Postal code:"), "2.5.4.17", true},
        {wxTRANSLATE("Postal code:"), "postalCode", true},
        {wxTRANSLATE("Street:"), "STREET", false},
        {wxTRANSLATE("E-Mail:"), "EMAIL", false},
        {wxTRANSLATE("Serial number:"), "serialNumber", false},
        {wxTRANSLATE("Jurisdiction country:"), "1.3.6.1.4.1.311.60.2.1.3", true},
        {wxTRANSLATE("Jurisdiction state or province:"), "1.3.6.1.4.1.311.60.2.1.2", true},
        {wxTRANSLATE("Jurisdiction locality:"), "1.3.6.1.4.1.311.60.2.1.1", true},
    };

    std::vector<std::pair<wxString, wxString>> lines;
    std::vector<wxString> pieces = SplitPieces(name);
    // Each attribute removes its pieces before the next one looks, so a piece lands in at most one
    // line.
    for (const Attribute& a : attributes) {
        const wxString value = TakeAttribute(pieces, wxString::FromAscii(a.attribute), a.decode);
        if (!value.empty()) {
            lines.emplace_back(wxGetTranslation(a.label), value);
        }
    }
    wxString other;
    // Leftover pieces are joined with commas as they are, so a backslash-ended piece here keeps
    // its backslash.
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i) {
            other += wxS(",");
        }
        other += pieces[i];
    }
    if (!other.empty()) {
        lines.emplace_back(_("Other:"), other);
    }
    return lines;
}
