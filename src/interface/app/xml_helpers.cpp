/*
 * Implements the accessors declared in xml_helpers.h and the conversion of a CServer to and from
 * an XML element. Writers turn wxString into UTF-8 first and add nothing when that fails. Readers
 * take a named child's text only when it is that child's first node, and decode it as UTF-8.
 * Numbers are read by one strict decimal parser that falls back to the caller's default. SetServer
 * clears the element and writes the fields in a fixed order; GetServer reads them back, checks
 * each, and returns false at the first bad one.
 */
#include "interface/app/xml_helpers.h"

#include "engine/server.h"
#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "platform/base64.h"

#include <tinyxml.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// Returns the first text child even when other nodes come before it, unlike ChildText. The writers
// rely on this, so replacing a value removes only that text and keeps any child elements.
TiXmlText* FirstTextNode(TiXmlElement* node)
{
    for (TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling()) {
        if (TiXmlText* text = child->ToText()) {
            return text;
        }
    }
    return nullptr;
}

// The raw text of a child when its first node is text.
std::string ChildText(TiXmlElement* node, const char* name)
{
    // A null node, a missing child, or a child whose first node is a comment or element all give
    // the empty string, even when text follows.
    TiXmlElement* child = node ? node->FirstChildElement(name) : nullptr;
    if (!child) {
        return std::string();
    }
    TiXmlNode* first = child->FirstChild();
    TiXmlText* text = first ? first->ToText() : nullptr;
    return text ? std::string(text->Value()) : std::string();
}

// An optional "-" and digits that fit the range (a lone "-" is 0); else
// nothing.
std::optional<int64_t> ParseSignedDecimal(const std::string& text, int64_t min, int64_t max)
{
    if (text.empty()) {
        return std::nullopt;
    }
    size_t pos = 0;
    const bool negative = text[0] == '-';
    if (negative) {
        pos = 1;
    }
    // Magnitude as unsigned, so that the most negative value fits too.
    const uint64_t limit = negative ? static_cast<uint64_t>(-(min + 1)) + 1 : static_cast<uint64_t>(max);
    // The limit is 2147483648 after a "-" and 2147483647 otherwise for the int range; for the
    // int64_t range the negative limit is 9223372036854775808.
    uint64_t value = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const unsigned digit = static_cast<unsigned>(c - '0');
        // This tests value * 10 + digit > limit without overflowing. With limit 2147483647 and
        // value 214748364, the digit 7 passes ((2147483640) / 10 = 214748364), but 8 fails
        // ((2147483639) / 10 = 214748363).
        if (value > (limit - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    if (negative) {
        // Subtracting one before negating keeps the magnitude 2^63 from overflowing:
        // 9223372036854775808 becomes INT64_MAX, then -INT64_MAX, then -INT64_MAX - 1 = INT64_MIN.
        // A lone "-" and "-0" both give 0.
        return value == 0 ? 0 : -static_cast<int64_t>(value - 1) - 1;
    }
    return static_cast<int64_t>(value);
}

// Reads as 0 while no COptions instance exists.
int KioskMode()
{
    COptions* options = COptions::Get();
    return options ? options->GetIntOption(OPTION_DEFAULT_KIOSKMODE) : 0;
}

}  // namespace

// Returns null and adds no element when `value` holds a surrogate or a code point past U+10FFFF.
TiXmlElement* AddTextElement(TiXmlElement* node, const char* name, const wxString& value, bool overwrite)
{
    std::string utf8;
    if (!ConvertToUtf8(value, utf8)) {
        return nullptr;
    }
    return AddTextElementRaw(node, name, utf8, overwrite);
}

// When the conversion fails, the element keeps its old text.
void AddTextElement(TiXmlElement* node, const wxString& value)
{
    wxASSERT(!value.empty());
    std::string utf8;
    if (ConvertToUtf8(value, utf8)) {
        AddTextElementRaw(node, utf8);
    }
}

TiXmlElement* AddTextElementInt(TiXmlElement* node, const char* name, int value, bool overwrite)
{
    // std::to_string writes a plain decimal with a leading "-", which is exactly the form
    // GetTextElementInt accepts back.
    return AddTextElementRaw(node, name, std::to_string(value), overwrite);
}

TiXmlElement* AddTextElementRaw(TiXmlElement* node, const char* name, const std::string& value, bool overwrite)
{
    // With `overwrite`, the first child of that name is reused, and only its first text node is
    // replaced. The new text is appended after any other children. An empty `value` leaves the
    // element with no text, which reads back as the empty string or the default.
    TiXmlElement* element = overwrite ? node->FirstChildElement(name) : nullptr;
    if (element) {
        if (TiXmlText* text = FirstTextNode(element)) {
            element->RemoveChild(text);
        }
    }
    else {
        element = new TiXmlElement(name);
        node->LinkEndChild(element);
    }
    if (!value.empty()) {
        element->LinkEndChild(new TiXmlText(value));
    }
    return element;
}

void AddTextElementRaw(TiXmlElement* node, const std::string& value)
{
    if (TiXmlText* text = FirstTextNode(node)) {
        node->RemoveChild(text);
    }
    if (!value.empty()) {
        node->LinkEndChild(new TiXmlText(value));
    }
}

wxString ConvertFromUtf8(const std::string& value)
{
    return wxString::FromUTF8(value.data(), value.size());
}

bool ConvertToUtf8(const wxString& value, std::string& utf8)
{
    // The whole string is checked before anything is assigned, so on failure `utf8` keeps its
    // previous contents.
    for (const wxUniChar c : value) {
        const wxUint32 code = c.GetValue();
        if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
            return false;
        }
    }
    const wxScopedCharBuffer buffer = value.utf8_str();
    // Taking the buffer's length instead of stopping at the first NUL keeps any embedded NUL
    // characters.
    utf8.assign(buffer.data(), buffer.length());
    return true;
}

wxString GetTextElement(TiXmlElement* node, const char* name)
{
    return ConvertFromUtf8(ChildText(node, name));
}

wxString GetTextElement(TiXmlElement* node)
{
    // Unlike the named form, this uses any text child of the node, not only its first node.
    TiXmlText* text = node ? FirstTextNode(node) : nullptr;
    return text ? ConvertFromUtf8(text->Value()) : wxString();
}

wxString GetTextElement_Trimmed(TiXmlElement* node, const char* name)
{
    wxString text = GetTextElement(node, name);
    // Trim(true) strips trailing whitespace and Trim(false) strips leading whitespace.
    text.Trim(true);
    text.Trim(false);
    return text;
}

wxString GetTextElement_Trimmed(TiXmlElement* node)
{
    wxString text = GetTextElement(node);
    text.Trim(true);
    text.Trim(false);
    return text;
}

int GetTextElementInt(TiXmlElement* node, const char* name, int defValue)
{
    // Because the parse is limited to INT_MIN..INT_MAX, the cast never narrows: "2147483648" gives
    // defValue, while "-2147483648" gives INT_MIN.
    return static_cast<int>(ParseSignedDecimal(ChildText(node, name), INT_MIN, INT_MAX).value_or(defValue));
}

int64_t GetTextElementLongLong(TiXmlElement* node, const char* name, int64_t defValue)
{
    return ParseSignedDecimal(ChildText(node, name), INT64_MIN, INT64_MAX).value_or(defValue);
}

bool GetTextElementBool(TiXmlElement* node, const char* name, bool defValue)
{
    // For example, "10" is true, "0x" is false, and "true" or " 1" gives defValue.
    const std::string text = ChildText(node, name);
    if (text.empty()) {
        return defValue;
    }
    if (text[0] == '0') {
        return false;
    }
    if (text[0] == '1') {
        return true;
    }
    return defValue;
}

wxString GetTextAttribute(TiXmlElement* node, const char* name)
{
    const char* value = node ? node->Attribute(name) : nullptr;
    return value ? ConvertFromUtf8(value) : wxString();
}

void SetTextAttribute(TiXmlElement* node, const char* name, const wxString& value)
{
    std::string utf8;
    if (ConvertToUtf8(value, utf8)) {
        node->SetAttribute(name, utf8.c_str());
    }
}

int GetAttributeInt(TiXmlElement* node, const char* name)
{
    const char* value = node ? node->Attribute(name) : nullptr;
    if (!value) {
        return 0;
    }
    // strtol skips leading whitespace and stops at the first non-digit, so "12px" gives 12 and
    // "abc" gives 0. Values beyond long's range come back as LONG_MAX or LONG_MIN and are then
    // clamped to int.
    const long number = std::strtol(value, nullptr, 10);
    if (number > INT_MAX) {
        return INT_MAX;
    }
    if (number < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(number);
}

void SetIntAttribute(TiXmlElement* node, const char* name, int value)
{
    node->SetAttribute(name, value);
}

TiXmlElement* FindElementWithAttribute(TiXmlElement* node, const char* element, const char* attribute,
                                       const char* value)
{
    // A null `element` matches children of any name. `value` must not be null, since it goes to
    // strcmp.
    TiXmlElement* child = element ? node->FirstChildElement(element) : node->FirstChildElement();
    for (; child; child = element ? child->NextSiblingElement(element) : child->NextSiblingElement()) {
        const char* found = child->Attribute(attribute);
        if (found && !std::strcmp(found, value)) {
            return child;
        }
    }
    return nullptr;
}

void SetServer(TiXmlElement* node, const CServer& server, bool noPassword)
{
    if (!node) {
        return;
    }
    // Computed before the node is cleared. With `noPassword`, kiosk mode is not consulted at all.
    const bool kiosk = !noPassword && KioskMode() != 0;

    // This also removes the element's own text, which GetServer falls back to for the name. After
    // a write, the name exists only as the Name child, and only when it is non-empty.
    node->Clear();

    AddTextElement(node, "Host", server.GetHost());
    AddTextElementInt(node, "Port", static_cast<int>(server.GetPort()));
    AddTextElementInt(node, "Protocol", server.GetProtocol());
    AddTextElementInt(node, "Type", server.GetType());

    // A local copy: kiosk mode changes what is written, never the server object.
    LogonType logonType = server.GetLogonType();
    if (logonType != ANONYMOUS) {
        AddTextElement(node, "User", server.GetUser());
        if (logonType == NORMAL || logonType == ACCOUNT) {
            // In kiosk mode, neither Pass nor Account is written, and the stored logon type
            // becomes ASK.
            if (kiosk) {
                logonType = ASK;
            }
            else {
                std::string pass;
                // With `noPassword`, or with a password that has no UTF-8 form, Pass is left out,
                // but the logon type stays NORMAL or ACCOUNT and Account is still written.
                if (!noPassword && ConvertToUtf8(server.GetPass(), pass)) {
                    // The UTF-8 bytes are base64-encoded, and the "encoding" attribute tells
                    // GetServer to decode them.
                    TiXmlElement* element = AddTextElementRaw(node, "Pass", ks::platform::Base64Encode(pass));
                    SetTextAttribute(element, "encoding", "base64");
                }
                if (logonType == ACCOUNT) {
                    AddTextElement(node, "Account", server.GetAccount());
                }
            }
        }
    }
    // Written after the kiosk branch, so a downgrade to ASK is what gets stored.
    AddTextElementInt(node, "Logontype", logonType);

    AddTextElementInt(node, "TimezoneOffset", server.GetTimezoneOffset());
    switch (server.GetPasvMode()) {
    case MODE_PASSIVE:
        AddTextElementRaw(node, "PasvMode", "MODE_PASSIVE");
        break;
    case MODE_ACTIVE:
        AddTextElementRaw(node, "PasvMode", "MODE_ACTIVE");
        break;
    // Any mode other than passive or active is stored as MODE_DEFAULT, which GetServer also uses
    // for unknown text.
    default:
        AddTextElementRaw(node, "PasvMode", "MODE_DEFAULT");
        break;
    }
    AddTextElementInt(node, "MaximumMultipleConnections", server.GetMaximumMultipleConnections());

    // An encoding type outside these three writes no EncodingType element, and GetServer reads
    // that as Auto.
    switch (server.GetEncodingType()) {
    case ENCODING_AUTO:
        AddTextElementRaw(node, "EncodingType", "Auto");
        break;
    case ENCODING_UTF8:
        AddTextElementRaw(node, "EncodingType", "UTF-8");
        break;
    case ENCODING_CUSTOM:
        AddTextElementRaw(node, "EncodingType", "Custom");
        AddTextElement(node, "CustomEncoding", server.GetCustomEncoding());
        break;
    }

    const std::vector<wxString>& commands = server.GetPostLoginCommands();
    if (CServer::SupportsPostLoginCommands(server.GetProtocol()) && !commands.empty()) {
        TiXmlElement* element = node->LinkEndChild(new TiXmlElement("PostLoginCommands"))->ToElement();
        for (const wxString& command : commands) {
            // A command with no UTF-8 form gets no Command element.
            AddTextElement(element, "Command", command);
        }
    }

    // GetServer treats any text that parses to 1 as true.
    AddTextElementRaw(node, "BypassProxy", server.GetBypassProxy() ? "1" : "0");
    if (!server.GetName().empty()) {
        AddTextElement(node, "Name", server.GetName());
    }
}

bool GetServer(TiXmlElement* node, CServer& server)
{
    wxASSERT(node);
    if (!node) {
        return false;
    }

    const wxString host = GetTextElement(node, "Host");
    if (host.empty()) {
        return false;
    }
    const int port = GetTextElementInt(node, "Port", 0);
    // A missing or non-numeric port reads as 0 and rejects the record, as does anything outside 1
    // to 65535.
    if (port < 1 || port > 65535 || !server.SetHost(host, static_cast<unsigned int>(port))) {
        return false;
    }

    const int protocol = GetTextElementInt(node, "Protocol", 0);
    // A missing Protocol element reads as 0 and passes this check.
    if (protocol < 0 || protocol > INSECURE_FTP) {
        return false;
    }
    server.SetProtocol(static_cast<ServerProtocol>(protocol));

    const int type = GetTextElementInt(node, "Type", 0);
    if (type < 0 || type >= SERVERTYPE_MAX) {
        return false;
    }
    server.SetType(static_cast<ServerType>(type));

    // Logon types past the last known one are refused like negative ones.
    const int storedLogonType = GetTextElementInt(node, "Logontype", 0);
    if (storedLogonType < 0 || storedLogonType >= LOGONTYPE_MAX) {
        return false;
    }
    // Set before the password is read, because an unknown password encoding below overrides this
    // with ASK.
    server.SetLogonType(static_cast<LogonType>(storedLogonType));

    // The stored value, not the server's, decides what follows. A downgrade to ASK therefore still
    // reads and requires the Account of an ACCOUNT record.
    if (storedLogonType != ANONYMOUS) {
        const wxString user = GetTextElement(node, "User");
        wxString pass;
        if (storedLogonType == NORMAL || storedLogonType == ACCOUNT) {
            if (TiXmlElement* passElement = node->FirstChildElement("Pass")) {
                // Without an "encoding" attribute, the text is taken as the password itself.
                pass = GetTextElement(passElement);
                const wxString encoding = GetTextAttribute(passElement, "encoding");
                if (encoding == "base64") {
                    std::string raw;
                    // The raw text is decoded strictly. A failed base64 or UTF-8 decode gives an
                    // empty password but leaves the logon type unchanged and the record accepted.
                    if (TiXmlText* text = FirstTextNode(passElement)) {
                        raw = text->Value();
                    }
                    const std::optional<std::string> decoded = ks::platform::Base64DecodeStrict(raw);
                    pass = decoded ? ConvertFromUtf8(*decoded) : wxString();
                }
                else if (!encoding.empty()) {
                    // A form this client cannot read: ask at connect time.
                    pass.clear();
                    server.SetLogonType(ASK);
                }
            }
        }
        // For logon types other than NORMAL and ACCOUNT, the password passed here is empty.
        if (!server.SetUser(user, pass)) {
            return false;
        }
        if (storedLogonType == ACCOUNT) {
            const wxString account = GetTextElement(node, "Account");
            // An ACCOUNT record without an Account element, or with one SetAccount refuses, is
            // invalid.
            if (account.empty() || !server.SetAccount(account)) {
                return false;
            }
        }
    }

    if (!server.SetTimezoneOffset(GetTextElementInt(node, "TimezoneOffset", 0))) {
        return false;
    }

    const wxString pasvMode = GetTextElement(node, "PasvMode");
    if (pasvMode == "MODE_PASSIVE") {
        server.SetPasvMode(MODE_PASSIVE);
    }
    else if (pasvMode == "MODE_ACTIVE") {
        server.SetPasvMode(MODE_ACTIVE);
    }
    else {
        server.SetPasvMode(MODE_DEFAULT);
    }

    // A missing element gives 0, and the value is passed on without a check here.
    server.SetMaximumMultipleConnections(GetTextElementInt(node, "MaximumMultipleConnections", 0));

    const wxString encodingType = GetTextElement(node, "EncodingType");
    if (encodingType == "UTF-8") {
        server.SetEncodingType(ENCODING_UTF8);
    }
    else if (encodingType == "Custom") {
        const wxString customEncoding = GetTextElement(node, "CustomEncoding");
        // "Custom" needs a non-empty CustomEncoding that SetEncodingType accepts. Any other or
        // missing text selects Auto.
        if (customEncoding.empty() || !server.SetEncodingType(ENCODING_CUSTOM, customEncoding)) {
            return false;
        }
    }
    else {
        server.SetEncodingType(ENCODING_AUTO);
    }

    // This uses the protocol already set above. For protocols without post-login commands, the
    // element is ignored.
    if (CServer::SupportsPostLoginCommands(server.GetProtocol())) {
        std::vector<wxString> commands;
        if (TiXmlElement* element = node->FirstChildElement("PostLoginCommands")) {
            for (TiXmlElement* command = element->FirstChildElement("Command"); command;
                 command = command->NextSiblingElement("Command")) {
                TiXmlNode* first = command->FirstChild();
                TiXmlText* text = first ? first->ToText() : nullptr;
                // Commands whose first node is not text, or is empty text, are dropped. An empty
                // list is still handed to SetPostLoginCommands, which can refuse it and reject the
                // record.
                if (text && *text->Value()) {
                    commands.push_back(ConvertFromUtf8(text->Value()));
                }
            }
        }
        if (!server.SetPostLoginCommands(commands)) {
            return false;
        }
    }

    // "1" and "01" both give true, while "true" or a missing element gives false.
    server.SetBypassProxy(GetTextElementInt(node, "BypassProxy", 0) == 1);

    wxString name = GetTextElement_Trimmed(node, "Name");
    if (name.empty()) {
        // Records whose name is the element's own text, rather than a Name child, are still read.
        name = GetTextElement_Trimmed(node);
    }
    server.SetName(name);

    return true;
}
