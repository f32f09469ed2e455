// Site paths: escaping the names of folders, sites and bookmarks, parsing
// a path back into names and finding the element the names lead to.

#include "interface/sites/site_manager.h"

#include "interface/app/xml_helpers.h"

#include <tinyxml.h>

#include <cstring>

wxString CSiteManager::EscapeSegment(wxString segment)
{
    // Backslashes are doubled before slashes are escaped, so the added escapes are not doubled
    // again: "a\b/c" becomes "a\\b\/c".
    segment.Replace("\\", "\\\\");
    segment.Replace("/", "\\/");
    return segment;
}

bool CSiteManager::UnescapeSitePath(const wxString& path, std::vector<wxString>& result)
{
    result.clear();

    wxString name;
    bool pendingBackslash = false;
    for (const wxUniChar c : path) {
        if (c == '\\') {
            if (pendingBackslash) {
                name += '\\';
                pendingBackslash = false;
            }
            else {
                pendingBackslash = true;
            }
        }
        else if (c == '/') {
            if (pendingBackslash) {
                name += '/';
                pendingBackslash = false;
            }
            else if (!name.empty()) {
                result.push_back(name);
                name.clear();
            }
        }
        else {
            // A backslash before an ordinary character is dropped and stays
            // pending for the next backslash or slash.
            name += c;
        }
    }
    // A backslash still pending at the end makes the path malformed.
    if (pendingBackslash) {
        return false;
    }
    if (!name.empty()) {
        result.push_back(name);
    }
    // A path with no names, such as "" or "/", fails as well.
    return !result.empty();
}

wxString CSiteManager::BuildPath(wxChar root, const std::vector<wxString>& segments)
{
    wxString path(root);
    for (const wxString& segment : segments) {
        // BuildPath('0', {"a/b"}) gives "0/a\/b", which UnescapeSitePath reads back once the root
        // character is dropped.
        path += "/" + EscapeSegment(segment);
    }
    return path;
}

TiXmlElement* CSiteManager::GetElementByPath(TiXmlElement* servers, const std::vector<wxString>& segments)
{
    // With no segments, the "Servers" element itself is returned.
    TiXmlElement* element = servers;
    for (const wxString& segment : segments) {
        TiXmlElement* match = nullptr;
        for (TiXmlElement* child = element->FirstChildElement(); child && !match;
             child = child->NextSiblingElement()) {
            const char* kind = child->Value();
            if (std::strcmp(kind, "Server") && std::strcmp(kind, "Folder") && std::strcmp(kind, "Bookmark")) {
                continue;
            }
            // Sites and bookmarks are named by a "Name" child; an entry without one is named by
            // its own trimmed text.
            wxString name = GetTextElement_Trimmed(child, "Name");
            if (name.empty()) {
                name = GetTextElement_Trimmed(child);
            }
            // The first matching child wins, so of two entries with the same name only the earlier
            // one can be reached.
            if (!name.empty() && name == segment) {
                match = child;
            }
        }
        if (!match) {
            return nullptr;
        }
        element = match;
    }
    return element;
}
