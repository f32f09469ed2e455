// Addresses of HTTP downloads: references resolved strictly against a base
// (RFC 3986's examples and the redirect cases a server sends), IPv6 literals,
// and the ASCII request target with its percent-encoding.

#include "engine/http/http_uri.h"

#include <gtest/gtest.h>

namespace {

// Resolved parses a base and a reference and returns the URI built from the reference resolved
// against that base; the resolution table uses it. The other tests call CHttpUri's Parse,
// accessors and RequestTarget, or PercentEncodeQueryValue, directly on table inputs. A failed
// parse reports the offending string, and non-ASCII inputs and outputs go through UTF-8 as
// wxString.
wxString Resolved(const char* base, const char* reference)
{
    CHttpUri b;
    CHttpUri r;
    EXPECT_TRUE(b.Parse(base)) << base;
    EXPECT_TRUE(r.Parse(wxString::FromUTF8(reference))) << reference;
    return r.Resolve(b).BuildURI();
}

TEST(HttpUri, ResolvesReferencesAgainstTheCurrentAddress)
{
    const struct
    {
        const char* base;
        const char* reference;
        const char* expected;
    } cases[] = {
        // RFC 3986 section 5.4.
        {"http://a/b/c/d;p?q", "g", "http://a/b/c/g"},
        {"http://a/b/c/d;p?q", "./g", "http://a/b/c/g"},
        {"http://a/b/c/d;p?q", "g/", "http://a/b/c/g/"},
        {"http://a/b/c/d;p?q", "/g", "http://a/g"},
        {"http://a/b/c/d;p?q", "//g", "http://g"},
        {"http://a/b/c/d;p?q", "?y", "http://a/b/c/d;p?y"},
        {"http://a/b/c/d;p?q", "g?y", "http://a/b/c/g?y"},
        {"http://a/b/c/d;p?q", "#s", "http://a/b/c/d;p?q#s"},
        {"http://a/b/c/d;p?q", "", "http://a/b/c/d;p?q"},
        {"http://a/b/c/d;p?q", ".", "http://a/b/c/"},
        {"http://a/b/c/d;p?q", "..", "http://a/b/"},
        {"http://a/b/c/d;p?q", "../..", "http://a/"},
        {"http://a/b/c/d;p?q", "../../../g", "http://a/g"},
        {"http://a/b/c/d;p?q", "/./g", "http://a/g"},
        {"http://a/b/c/d;p?q", "g/../h", "http://a/b/c/h"},
        {"http://a/b/c/d;p?q", "g;x=1/../y", "http://a/b/c/y"},
        // Strict: a scheme of its own makes the reference absolute.
        {"http://a/b/c/d;p?q", "http:g", "http:g"},
        // What redirects carry.
        {"http://127.0.0.1:8080/dir/file?x=1", "file.bin", "http://127.0.0.1:8080/dir/file.bin"},
        {"http://127.0.0.1:8080/dir/file", "https://second.test:9443/f", "https://second.test:9443/f"},
        {"https://[::1]:99/a/b/c", "d", "https://[::1]:99/a/b/d"},
        {"https://[::1]:99/a/b/c", "/x?y", "https://[::1]:99/x?y"},
        {"http://h/a", "ftp://h/x", "ftp://h/x"},
    };
    // Each failing row names its base and reference, and EXPECT keeps the remaining rows running.
    for (const auto& c : cases) {
        EXPECT_EQ(Resolved(c.base, c.reference), wxString::FromUTF8(c.expected)) << c.base << " + " << c.reference;
    }
}

TEST(HttpUri, SplitsServerPortAndPath)
{
    CHttpUri uri;
    ASSERT_TRUE(uri.Parse("https://user@[fe80::1]:8443/p?q#f"));
    EXPECT_EQ(uri.GetScheme(), "https");
    // The user part is dropped and the brackets removed: GetServer gives the bare address, and
    // FormatHost puts the brackets back.
    EXPECT_EQ(uri.GetServer(), "fe80::1");
    EXPECT_TRUE(uri.IsIpv6Literal());
    EXPECT_EQ(uri.GetPort(), "8443");
    EXPECT_EQ(uri.GetPath(), "/p");
    EXPECT_EQ(uri.GetQuery(), "q");
    EXPECT_EQ(uri.FormatHost(uri.GetServer()), "[fe80::1]");

    // Parse keeps port 70000 as text; the download side later refuses it as an unsupported
    // redirect address.
    ASSERT_TRUE(uri.Parse("http://h:70000"));
    EXPECT_EQ(uri.GetPort(), "70000");
    // No path at all, as opposed to an empty one.
    EXPECT_FALSE(uri.HasPath());

    // Refused before anything could be sent.
    EXPECT_FALSE(uri.Parse("http://[::1/x"));
    // CR, LF and NUL inside an address would end or split the request line, so Parse rejects each
    // of them.
    EXPECT_FALSE(uri.Parse("http://h/a\r\nX-Injected: 1"));
    EXPECT_FALSE(uri.Parse("http://h/a\nb"));
    EXPECT_FALSE(uri.Parse(wxString("http://h/a") + wxUniChar(0) + "b"));
    // The failed Parse leaves no scheme behind, although the earlier successful one had http.
    EXPECT_FALSE(uri.HasScheme());
}

TEST(HttpUri, RequestTargetIsAsciiWithUtf8Escapes)
{
    const struct
    {
        const char* uri;
        const char* target;
    } cases[] = {
        {"http://h/plain/file.bin", "/plain/file.bin"},
        {"http://h/a b/c", "/a%20b/c"},
        {"http://h/d\xC3\xBC\xE6\x99\xA8.txt", "/d%C3%BC%E6%99%A8.txt"},
        {"http://h/already%20escaped", "/already%20escaped"},
        {"http://h/100%", "/100%25"},
        {"http://h/p?a=b c&d=/?", "/p?a=b%20c&d=/?"},
        {"http://h/x\"<>\\^`{|}", "/x%22%3C%3E%5C%5E%60%7B%7C%7D"},
    };
    // An existing escape stays as it is, a bare "%" becomes %25, and in the query "/" and "?" stay
    // while the blank is escaped.
    for (const auto& c : cases) {
        CHttpUri uri;
        ASSERT_TRUE(uri.Parse(wxString::FromUTF8(c.uri))) << c.uri;
        EXPECT_EQ(uri.RequestTarget(), c.target) << c.uri;
    }
}

TEST(HttpUri, QueryValuesKeepOnlyUnreservedBytes)
{
    const struct
    {
        const char* value;
        const char* encoded;
    } cases[] = {
        {"3.0.1-rc1_a~b", "3.0.1-rc1_a~b"},
        {"3.0 & more#x=1", "3.0%20%26%20more%23x%3D1"},
        {"50%25", "50%2525"},  // an escape in a value is a literal "%"
        {"\xE7\x89\x88", "%E7%89%88"},
        {"a/b?c+d", "a%2Fb%3Fc%2Bd"},
        {"", ""},
    };
    // Only letters, digits and "-", ".", "_" and "~" pass unchanged; "%" is escaped like any other
    // byte, so "50%25" becomes "50%2525", and an empty value stays empty.
    for (const auto& c : cases) {
        EXPECT_EQ(PercentEncodeQueryValue(wxString::FromUTF8(c.value)), c.encoded) << c.value;
    }
}

}  // namespace
