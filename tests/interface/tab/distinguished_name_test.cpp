// A certificate's distinguished names as the certificate dialog lists them.

#include "interface/tab/distinguished_name.h"

#include "interface_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Lines(const char* name)
{
    std::string text;
    for (const auto& [label, value] : DistinguishedNameLines(wxString::FromUTF8(name))) {
        text += label.utf8_string() + " " + value.utf8_string() + "|";
    }
    return text;
}

TEST(DistinguishedName, LinesByAttribute)
{
    ks::test::EnsureWx();
    struct Case
    {
        const char* name;
        const char* lines;
    };
    const Case cases[] = {
        {"CN=ftp.example.org,O=Example,C=DE", "Common name: ftp.example.org|Organization: Example|Country: DE|"},
        // The dialog's order, not the name's.
        {"C=CN,ST=Zhejiang,L=Hangzhou,O=晨帆,CN=晨帆云盘",
         "Common name: 晨帆云盘|Organization: 晨帆|Country: CN|State or province: Zhejiang|Locality: Hangzhou|"},
        // An escaped comma joins two pieces.
        {"CN=Smith\\, John,x,O=Org", "Common name: Smith, John|Organization: Org|Other: x|"},
        {"CN=a\\,b\\,c,O=Org", "Common name: a,b,c|Organization: Org|"},
        // Repeated attributes on separate lines under one label.
        {"OU=Sales,CN=h,OU=Support", "Common name: h|Unit: Sales\nSupport|"},
        // Unknown attributes, the domain components, go under "Other:".
        {"DC=org,CN=h,DC=example", "Common name: h|Other: DC=org,DC=example|"},
        // Hex-encoded values of the decoding attributes.
        {"2.5.4.15=#130F507269766174652042757369", "Business category: Private Busi|"},
        {"2.5.4.17=#0C053130313135", "Postal code: 10115|"},
        {"postalCode=12345", "Postal code: 12345|"},
        {"1.3.6.1.4.1.311.60.2.1.3=#1302434E", "Jurisdiction country: CN|"},
        // Not decoded for attributes without decoding.
        {"CN=#1302434E", "Common name: #1302434E|"},
        {"EMAIL=a@b.c,serialNumber=42,STREET=Main 1,T=Dr", "Title: Dr|Street: Main 1|E-Mail: a@b.c|Serial number: 42|"},
        // Empty pieces in the middle stay, trailing ones go.
        {"CN=h,,O=o,,", "Common name: h|Organization: o|"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Lines(c.name), c.lines) << c.name;
    }
}

TEST(DistinguishedName, HexValuesKeepPrintableBytesOfHexPairsOnly)
{
    struct Case
    {
        const char* value;
        const char* decoded;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"#1303414243", "ABC"},
        {"#13036162", "ab"},
        {"#13034101", "A"},        // 0x01 is not printable
        {"#130441FF42", "AB"},     // nor 0xFF
        {"#13037E7F", "~\x7f"},    // 127 still counts
        {"#1302gz41", "A"},        // g and z are no hex digits
        {"#1302G141", "A"},
        {"#13024", ""},            // a lone digit
        {"#1302", ""},
        {"#", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeDnValue(wxString::FromUTF8(c.value)).utf8_string(), c.decoded) << c.value;
    }
}

}  // namespace
