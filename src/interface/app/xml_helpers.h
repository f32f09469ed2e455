#pragma once

// Reading and writing values inside the client's XML files: one value per
// child element as UTF-8 text, numbers in decimal, flags as "1" and "0",
// attributes, and the server record. Missing elements read as the empty
// text or the given default; nothing here throws or shows a message.

#include <wx/string.h>

#include <cstdint>
#include <string>

class CServer;
class TiXmlElement;

// Appends a child `name` holding `value` (or, with `overwrite`, reuses an
// existing one and replaces its first text node). Null when the text has no
// UTF-8 form.
TiXmlElement* AddTextElement(TiXmlElement* node, const char* name, const wxString& value, bool overwrite = false);
// Replaces the element's own text; `value` must not be empty.
void AddTextElement(TiXmlElement* node, const wxString& value);
TiXmlElement* AddTextElementInt(TiXmlElement* node, const char* name, int value, bool overwrite = false);
// As AddTextElement, with text that is UTF-8 already.
TiXmlElement* AddTextElementRaw(TiXmlElement* node, const char* name, const std::string& value, bool overwrite = false);
void AddTextElementRaw(TiXmlElement* node, const std::string& value);

// Invalid UTF-8 gives the empty text.
wxString ConvertFromUtf8(const std::string& value);
// False when the text has no UTF-8 form (it holds a surrogate code point or
// one past U+10FFFF).
bool ConvertToUtf8(const wxString& value, std::string& utf8);

// The child's text when its first node is text; else empty.
wxString GetTextElement(TiXmlElement* node, const char* name);
// The element's first own text node; else empty.
wxString GetTextElement(TiXmlElement* node);
wxString GetTextElement_Trimmed(TiXmlElement* node, const char* name);
wxString GetTextElement_Trimmed(TiXmlElement* node);

// An optional "-" and decimal digits; anything else (also "+7", "12a", no
// text, a number that does not fit) gives the default. A lone "-" gives 0.
int GetTextElementInt(TiXmlElement* node, const char* name, int defValue = 0);
int64_t GetTextElementLongLong(TiXmlElement* node, const char* name, int64_t defValue = 0);
// Only the first character counts: "0" false, "1" true, else the default.
bool GetTextElementBool(TiXmlElement* node, const char* name, bool defValue = false);

wxString GetTextAttribute(TiXmlElement* node, const char* name);
// Nothing is set when the text has no UTF-8 form.
void SetTextAttribute(TiXmlElement* node, const char* name, const wxString& value);
// The attribute's leading decimal number; 0 when it is missing.
int GetAttributeInt(TiXmlElement* node, const char* name);
void SetIntAttribute(TiXmlElement* node, const char* name, int value);

// The first child (named `element`, or any when null) whose attribute equals
// `value` byte for byte.
TiXmlElement* FindElementWithAttribute(TiXmlElement* node, const char* element, const char* attribute,
                                       const char* value);

// Replaces the element's children by the server record, in its fixed order.
// With kiosk mode on, no password or account is written and a normal or
// account logon is stored as "ask for password". With `noPassword` the
// password is left out whatever kiosk mode says, while logon type, user and
// account are written as without kiosk mode (a record that leaves the
// program, such as dragged data).
void SetServer(TiXmlElement* node, const CServer& server, bool noPassword = false);
// True when the element holds a complete, valid record; a false result
// leaves `server` partly filled.
bool GetServer(TiXmlElement* node, CServer& server);
