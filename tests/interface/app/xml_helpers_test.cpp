/*
 * Checks the XML helpers against small TinyXML documents: reading numbers, flags and text from
 * child elements, writing text and attributes, finding elements by attribute, and writing and
 * reading server records. Each test parses its input through Element, which owns the document so
 * element pointers stay valid, and compares results or the one-line printed form. Server records
 * are written with SetServer into an element that already holds stale content, then read back with
 * GetServer and compared. Separate tables check what GetServer accepts, rejects or changes on
 * read.
 */
#include "engine/server.h"
#include "interface/app/xml_helpers.h"
#include "interface_test_support.h"

#include <tinyxml.h>

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace {

// Parses `xml` (one element) and keeps the document alive.
class Element
{
public:
    // Whitespace condensing is a global TinyXML setting. Turning it off before parsing keeps the
    // leading and trailing spaces that the trimming checks depend on. A parse error fails the
    // check, but the object is still built.
    explicit Element(const std::string& xml)
    {
        TiXmlBase::SetCondenseWhiteSpace(false);
        doc_.Parse(xml.c_str());
        EXPECT_FALSE(doc_.Error()) << xml << ": " << doc_.ErrorDesc();
    }
    TiXmlElement* get() { return doc_.RootElement(); }

    // Prints with no indent and no line breaks, so the whole document is one line that compares
    // directly with an expected string; empty elements come out as "<X />".
    std::string Print()
    {
        TiXmlPrinter printer;
        printer.SetIndent("");
        printer.SetLineBreak("");
        doc_.Accept(&printer);
        return printer.CStr();
    }

private:
    // Owns every node that get() and the checks reach, so pointers into it are valid only while
    // this Element lives.
    TiXmlDocument doc_;
};

// Gives the direct child elements in document order, leaving out text nodes and deeper
// descendants, so the order SetServer writes can be compared as a list.
std::vector<std::string> ChildNames(TiXmlElement* node)
{
    std::vector<std::string> names;
    for (TiXmlElement* child = node->FirstChildElement(); child; child = child->NextSiblingElement()) {
        names.push_back(child->Value());
    }
    return names;
}

TEST(XmlHelpers, NumbersAndFlagsFromTextElements)
{
    // Each row gives the expected result of the int getter with default 42 and of the bool getter.
    // Rows expecting 42 are texts the int reader rejects: a "+" sign, a leading space, trailing
    // letters, an element as first node, an empty or missing V, and 2147483648, one past INT_MAX.
    // A lone "-" gives 0, not the default.
    const struct
    {
        const char* xml;
        int asInt;  // default 42
        // 1 means true and 0 false. In this table every text beginning with 1 reads true and every
        // text beginning with 0 reads false, whatever follows; the rest give the default.
        int asBool;  // -1: the default
    } cases[] = {
        {"<R><V>12</V></R>", 12, 1},
        {"<R><V>-7</V></R>", -7, -1},
        {"<R><V>+7</V></R>", 42, -1},
        {"<R><V>12a</V></R>", 42, 1},
        {"<R><V> 5</V></R>", 42, -1},
        {"<R><V>-</V></R>", 0, -1},
        {"<R><V></V></R>", 42, -1},
        {"<R></R>", 42, -1},
        {"<R><V><X/>5</V></R>", 42, -1},  // the first node is no text
        {"<R><V>2147483647</V></R>", INT_MAX, -1},
        {"<R><V>-2147483648</V></R>", INT_MIN, -1},
        {"<R><V>2147483648</V></R>", 42, -1},
        {"<R><V>0</V></R>", 0, 0},
        {"<R><V>1</V></R>", 1, 1},
        {"<R><V>10</V></R>", 10, 1},
        {"<R><V>0abc</V></R>", 42, 0},
        {"<R><V>yes</V></R>", 42, -1},
    };
    for (const auto& c : cases) {
        Element e(c.xml);
        EXPECT_EQ(GetTextElementInt(e.get(), "V", 42), c.asInt) << c.xml;
        // For a default result the getter is called with both defaults, so a fixed answer cannot
        // pass by chance.
        if (c.asBool == -1) {
            EXPECT_TRUE(GetTextElementBool(e.get(), "V", true)) << c.xml;
            EXPECT_FALSE(GetTextElementBool(e.get(), "V", false)) << c.xml;
        }
        else {
            // The default passed is the opposite of the expected value, so the result must come
            // from the text. For asBool 0 the default is true and false is expected.
            EXPECT_EQ(GetTextElementBool(e.get(), "V", c.asBool == 0), c.asBool == 1) << c.xml;
        }
    }

    // The 64-bit getter accepts INT64_MIN exactly and falls back to the default 1 for
    // 9223372036854775808, one past the largest value.
    Element big("<R><V>-9223372036854775808</V><W>9223372036854775808</W></R>");
    EXPECT_EQ(GetTextElementLongLong(big.get(), "V", 1), INT64_MIN);
    EXPECT_EQ(GetTextElementLongLong(big.get(), "W", 1), 1);
}

TEST(XmlHelpers, TextElementsKeepWhitespaceUnlessTrimmed)
{
    // The root's own text comes before its children; M's first node is the element X, with text
    // after it.
    Element e("<R>  own text  <V>  value  </V><M><X/>after</M></R>");
    EXPECT_EQ(GetTextElement(e.get(), "V"), "  value  ");
    EXPECT_EQ(GetTextElement_Trimmed(e.get(), "V"), "value");
    EXPECT_EQ(GetTextElement(e.get(), "M"), "") << "the child's first node is an element";
    EXPECT_EQ(GetTextElement(e.get(), "Missing"), "");
    EXPECT_EQ(GetTextElement(e.get()), "  own text  ");
    EXPECT_EQ(GetTextElement_Trimmed(e.get()), "own text");
    // Unlike the named lookup of M, reading M itself finds "after" even though its first node is
    // an element.
    EXPECT_EQ(GetTextElement(e.get()->FirstChildElement("M")), "after");
}

TEST(XmlHelpers, AddTextElementAppendsOrReplacesTheFirstTextNode)
{
    // With the last argument true the existing V is reused: its old text node goes, the new text
    // lands after X, and X itself stays.
    Element e("<R><V>old<X/></V></R>");
    AddTextElement(e.get(), "V", wxString::FromUTF8("n\xc3\xa9w"), true);
    EXPECT_EQ(e.Print(), "<R><V><X />n\xc3\xa9w</V></R>");

    // Without that argument a second V is appended instead of reusing the first. The int form
    // writes the signed decimal, and an empty raw text leaves an empty element.
    AddTextElement(e.get(), "V", "second");
    AddTextElementInt(e.get(), "N", -12);
    AddTextElementRaw(e.get(), "Empty", "");
    EXPECT_EQ(e.Print(), "<R><V><X />n\xc3\xa9w</V><V>second</V><N>-12</N><Empty /></R>");

    // The two-argument form sets the text of the element itself; reading it back gives "own"
    // rather than the "-12" it held.
    AddTextElement(e.get()->FirstChildElement("N"), "own");
    EXPECT_EQ(GetTextElement(e.get()->FirstChildElement("N")), "own");

    // A text without UTF-8 form is not written.
    wxString broken("x");
    // 0xD800 is a lone UTF-16 surrogate and has no UTF-8 form, so the write returns null and adds
    // no element.
    broken += wxUniChar(0xD800);
    EXPECT_EQ(AddTextElement(e.get(), "Broken", broken), nullptr);
    EXPECT_EQ(e.get()->FirstChildElement("Broken"), nullptr);
    // Bytes that are not valid UTF-8 convert to an empty string rather than a partial one.
    EXPECT_EQ(ConvertFromUtf8("\xff\xfe"), "");
}

TEST(XmlHelpers, AttributesAndLookupByAttribute)
{
    Element e("<R><Site name=\"a\"/><Other name=\"b\"/><Site name=\"b\" n=\"12abc\"/></R>");
    TiXmlElement* root = e.get();
    // With a name, Other is skipped and the second Site is found. With nullptr any element counts,
    // so Other comes first. Values compare case-sensitively.
    EXPECT_EQ(FindElementWithAttribute(root, "Site", "name", "b"), root->FirstChildElement("Other")->NextSiblingElement());
    EXPECT_EQ(FindElementWithAttribute(root, nullptr, "name", "b"), root->FirstChildElement("Other"));
    EXPECT_EQ(FindElementWithAttribute(root, "Site", "name", "B"), nullptr);

    TiXmlElement* site = root->FirstChildElement("Site");
    // The int reader takes the leading digits of "12abc"; a missing attribute gives 0.
    EXPECT_EQ(GetAttributeInt(root->FirstChildElement("Other")->NextSiblingElement(), "n"), 12);
    EXPECT_EQ(GetAttributeInt(site, "n"), 0);
    SetIntAttribute(site, "n", -3);
    EXPECT_EQ(GetAttributeInt(site, "n"), -3);
    // A non-ASCII label must survive the round trip through the attribute unchanged.
    SetTextAttribute(site, "label", wxString::FromUTF8("\xe6\x99\xa8"));
    EXPECT_EQ(GetTextAttribute(site, "label"), wxString::FromUTF8("\xe6\x99\xa8"));
    EXPECT_EQ(GetTextAttribute(site, "missing"), "");
}

// Uses port 22 for SFTP and 2121 otherwise. The SetHost and SetUser results are checked, so a
// rejected setting fails the case instead of silently changing the expected record.
CServer MakeServer(ServerProtocol protocol, LogonType logon, const wxString& user, const wxString& pass)
{
    CServer server;
    server.SetProtocol(protocol);
    EXPECT_TRUE(server.SetHost("ftp.example.org", protocol == SFTP ? 22 : 2121));
    server.SetLogonType(logon);
    EXPECT_TRUE(server.SetUser(user, pass));
    return server;
}

TEST(XmlHelpers, ServerRecordsRoundTripInTheirFixedOrder)
{
    struct Case
    {
        const char* name;
        CServer server;
        // The exact child element order SetServer must write for this server.
        std::vector<std::string> elements;
    };
    std::vector<Case> cases;

    cases.push_back({"anonymous", MakeServer(FTP, ANONYMOUS, "", ""), {}});
    cases.back().elements = {"Host", "Port", "Protocol", "Type", "Logontype", "TimezoneOffset", "PasvMode",
                             "MaximumMultipleConnections", "EncodingType", "BypassProxy"};

    cases.push_back({"normal", MakeServer(FTPES, NORMAL, "alice", wxString::FromUTF8("p\xc3\xa4ss w\xe2\x82\xac")), {}});
    // The reference into the vector is used only before the next push_back, which could reallocate
    // the storage and leave it dangling.
    CServer& normal = cases.back().server;
    normal.SetType(UNIX);
    normal.SetTimezoneOffset(-90);
    normal.SetPasvMode(MODE_ACTIVE);
    normal.SetMaximumMultipleConnections(3);
    normal.SetEncodingType(ENCODING_CUSTOM, "ISO-8859-2");
    normal.SetPostLoginCommands({"SITE ONE", "SITE TWO"});
    normal.SetBypassProxy(true);
    normal.SetName("My site");
    // Compared with the anonymous list, User, Pass, CustomEncoding, PostLoginCommands and Name are
    // added by what this server sets.
    cases.back().elements = {"Host", "Port", "Protocol", "Type", "User", "Pass", "Logontype", "TimezoneOffset",
                             "PasvMode", "MaximumMultipleConnections", "EncodingType", "CustomEncoding",
                             "PostLoginCommands", "BypassProxy", "Name"};

    cases.push_back({"account", MakeServer(FTP, ACCOUNT, "bob", "secret"), {}});
    cases.back().server.SetAccount("acct");
    cases.back().server.SetPasvMode(MODE_PASSIVE);
    cases.back().server.SetEncodingType(ENCODING_UTF8);
    // Account follows Pass and comes before Logontype.
    cases.back().elements = {"Host", "Port", "Protocol", "Type", "User", "Pass", "Account", "Logontype",
                             "TimezoneOffset", "PasvMode", "MaximumMultipleConnections", "EncodingType",
                             "BypassProxy"};

    cases.push_back({"ask", MakeServer(FTPS, ASK, "carol", ""), {}});
    // An ASK logon writes the user but no Pass.
    cases.back().elements = {"Host", "Port", "Protocol", "Type", "User", "Logontype", "TimezoneOffset", "PasvMode",
                             "MaximumMultipleConnections", "EncodingType", "BypassProxy"};

    cases.push_back({"interactive", MakeServer(FTP, INTERACTIVE, "dave", "not kept"), {}});
    // cases[3] is the ask case. The interactive logon writes the same elements, and its password
    // is not kept.
    cases.back().elements = cases[3].elements;

    cases.push_back({"sftp drops post-login commands", MakeServer(SFTP, NORMAL, "erin", ""), {}});
    // A NORMAL SFTP logon still writes Pass even with an empty password, and no PostLoginCommands
    // appear.
    cases.back().elements = {"Host", "Port", "Protocol", "Type", "User", "Pass", "Logontype", "TimezoneOffset",
                             "PasvMode", "MaximumMultipleConnections", "EncodingType", "BypassProxy"};

    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The target holds its own text and a stale child, so the check shows that SetServer
        // clears both before writing.
        Element e("<Server>old text<Stale/></Server>");
        SetServer(e.get(), c.server);
        EXPECT_EQ(ChildNames(e.get()), c.elements);
        EXPECT_EQ(GetTextElement(e.get()), "") << "the element's own old text is gone";

        CServer read;
        // A failed read ends the whole test, since the comparisons below would mean nothing.
        ASSERT_TRUE(GetServer(e.get(), read)) << e.Print();
        EXPECT_TRUE(read == c.server) << e.Print();
        // Name and connection count are compared on their own as well as through the == check.
        EXPECT_EQ(read.GetName(), c.server.GetName());
        EXPECT_EQ(read.GetMaximumMultipleConnections(), c.server.GetMaximumMultipleConnections());
        // Passwords survive only for NORMAL and ACCOUNT. ANONYMOUS keeps its own (empty here), and
        // ASK and INTERACTIVE read back empty.
        if (c.server.GetLogonType() == NORMAL || c.server.GetLogonType() == ACCOUNT) {
            EXPECT_EQ(read.GetPass(), c.server.GetPass());
        }
        else {
            EXPECT_EQ(read.GetPass(), c.server.GetLogonType() == ANONYMOUS ? c.server.GetPass() : wxString());
        }
    }

    // A fresh element holding the normal case checks the written forms: the password is base64
    // with an encoding attribute, and the passive mode and encoding type are written by name.
    Element e("<Server/>");
    SetServer(e.get(), cases[1].server);
    TiXmlElement* pass = e.get()->FirstChildElement("Pass");
    EXPECT_STREQ(pass->Attribute("encoding"), "base64");
    EXPECT_STREQ(pass->GetText(), "cMOkc3Mgd+KCrA==");
    EXPECT_STREQ(e.get()->FirstChildElement("PasvMode")->GetText(), "MODE_ACTIVE");
    EXPECT_STREQ(e.get()->FirstChildElement("EncodingType")->GetText(), "Custom");
}

// A record to read: valid says whether GetServer accepts it, and logonType and pass are checked
// only when it does.
struct ReadCase
{
    const char* name;
    std::string fields;  // children of <Server> after Host
    bool valid;
    int logonType;
    const char* pass;
};

TEST(XmlHelpers, ServerRecordsReadByTheirRules)
{
    // A password that cannot be decoded (a line break, a bad character, or bytes that are not
    // UTF-8) still reads as a valid NORMAL logon with an empty password. An unknown encoding turns
    // the logon into ASK, but on an ACCOUNT logon it rejects the record. Out-of-range ports,
    // protocols, types, logon types and timezone offsets are rejected, as is a custom encoding
    // with no name.
    const ReadCase cases[] = {
        {"plain password without encoding", "<Port>21</Port><Logontype>1</Logontype><User>u</User><Pass> as is </Pass>",
         true, NORMAL, " as is "},
        {"base64 with a line break", "<Port>21</Port><Logontype>1</Logontype><User>u</User>"
                                     "<Pass encoding=\"base64\">cGFz\nc3dk</Pass>",
         true, NORMAL, ""},
        {"base64 with a bad character", "<Port>21</Port><Logontype>1</Logontype><User>u</User>"
                                        "<Pass encoding=\"base64\">cGFz*3dk</Pass>",
         true, NORMAL, ""},
        {"base64 of invalid UTF-8", "<Port>21</Port><Logontype>1</Logontype><User>u</User>"
                                    "<Pass encoding=\"base64\">//4=</Pass>",
         true, NORMAL, ""},
        {"base64", "<Port>21</Port><Logontype>1</Logontype><User>u</User><Pass encoding=\"base64\">cGFzc3dk</Pass>",
         true, NORMAL, "passwd"},
        {"unknown encoding asks", "<Port>21</Port><Logontype>1</Logontype><User>u</User>"
                                  "<Pass encoding=\"crypt\">xyz</Pass>",
         true, ASK, ""},
        {"unknown encoding on an account logon", "<Port>21</Port><Logontype>4</Logontype><User>u</User>"
                                                 "<Pass encoding=\"crypt\">xyz</Pass><Account>a</Account>",
         false, 0, ""},
        {"account missing", "<Port>21</Port><Logontype>4</Logontype><User>u</User><Pass>p</Pass>", false, 0, ""},
        {"interactive ignores Pass", "<Port>21</Port><Logontype>3</Logontype><User>u</User><Pass>p</Pass>", true,
         INTERACTIVE, ""},
        {"normal logon without user", "<Port>21</Port><Logontype>1</Logontype><Pass>p</Pass>", false, 0, ""},
        {"port 0", "<Port>0</Port>", false, 0, ""},
        {"port missing", "", false, 0, ""},
        {"port too big", "<Port>65536</Port>", false, 0, ""},
        {"protocol 7", "<Port>21</Port><Protocol>7</Protocol>", false, 0, ""},
        {"type 10", "<Port>21</Port><Type>10</Type>", false, 0, ""},
        {"negative logon type", "<Port>21</Port><Logontype>-1</Logontype>", false, 0, ""},
        {"unknown logon type", "<Port>21</Port><Logontype>5</Logontype>", false, 0, ""},
        {"timezone offset out of range", "<Port>21</Port><TimezoneOffset>1441</TimezoneOffset>", false, 0, ""},
        {"custom encoding without name", "<Port>21</Port><EncodingType>Custom</EncodingType>", false, 0, ""},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Host is always present, so each row varies only what follows it.
        Element e("<Server><Host>h</Host>" + c.fields + "</Server>");
        CServer server;
        ASSERT_EQ(GetServer(e.get(), server), c.valid);
        if (c.valid) {
            EXPECT_EQ(server.GetLogonType(), c.logonType);
            EXPECT_EQ(server.GetPass(), wxString::FromUTF8(c.pass));
        }
    }
}

TEST(XmlHelpers, ServerRecordOddFormsStillRead)
{
    // A name given as the element's own text; SFTP never reads post-login commands.
    Element e("<Server>  Old style name  <Host>h</Host><Port>22</Port><Protocol>1</Protocol>"
              "<PostLoginCommands><Command>X</Command></PostLoginCommands>"
              "<PasvMode>nonsense</PasvMode><EncodingType>nonsense</EncodingType><BypassProxy>2</BypassProxy></Server>");
    CServer server;
    ASSERT_TRUE(GetServer(e.get(), server));
    EXPECT_EQ(server.GetName(), "Old style name");
    // The number 1 reads as SFTP, and for SFTP the commands element is skipped.
    EXPECT_EQ(server.GetProtocol(), SFTP);
    EXPECT_TRUE(server.GetPostLoginCommands().empty());
    // Unknown PasvMode and EncodingType texts fall back to their defaults, and BypassProxy 2 reads
    // false.
    EXPECT_EQ(server.GetPasvMode(), MODE_DEFAULT);
    EXPECT_EQ(server.GetEncodingType(), ENCODING_AUTO);
    EXPECT_FALSE(server.GetBypassProxy());

    // Empty commands are skipped, the rest kept in order.
    Element f("<Server><Host>h</Host><Port>21</Port><PostLoginCommands><Command>A</Command><Command/>"
              "<Command>B</Command></PostLoginCommands><Name>  spaced  </Name></Server>");
    // The same server object is reused; this read replaces the name and commands left by the first
    // one.
    ASSERT_TRUE(GetServer(f.get(), server));
    EXPECT_EQ(server.GetPostLoginCommands(), (std::vector<wxString>{"A", "B"}));
    // A Name element is trimmed just like the old-style own text.
    EXPECT_EQ(server.GetName(), "spaced");
}

}  // namespace
