#pragma once

// A directory on a server: the server type, which decides the syntax, plus a
// list of segments (outermost first) and an optional prefix (a VMS device, a
// VxWorks device, the second slash of a Cygwin "//server" path, or "." for a
// partially qualified MVS name that acts as a directory). Copies share their
// segments until one of them changes.

#include "engine/refcount.h"
#include "engine/server.h"

#include <wx/string.h>

#include <deque>
#include <optional>

class CServerPathData
{
public:
    std::deque<wxString> m_segments;
    std::optional<wxString> m_prefix;  // never an empty text when present

    bool operator==(const CServerPathData& op) const;
};

class CServerPath
{
public:
    CServerPath() = default;
    explicit CServerPath(const wxString& path, ServerType type = DEFAULT);

    // The empty path; the type stays.
    void clear() { m_data.clear(); }
    bool empty() const { return m_data.empty(); }

    ServerType GetType() const { return m_type; }
    // Refused for a non-empty path whose type is already known.
    bool SetType(ServerType type);

    // An absolute path; a DEFAULT path first detects its type from the text.
    // On failure the path is empty (a detected type stays).
    bool SetPath(const wxString& path);
    // Relative texts apply to the current path. On failure the path is empty.
    bool ChangePath(const wxString& subdir);
    // With `isFile` the last component is a file name, which replaces
    // `subdir` on success.
    bool ChangePath(wxString& subdir, bool isFile);

    wxString GetPath() const;

    bool HasParent() const;
    CServerPath GetParent() const;
    wxString GetLastSegment() const;
    // Appended unchanged as one segment; false on the empty path.
    bool AddSegment(const wxString& segment);

    // Strictly below `parent`: equal paths are not.
    bool IsSubdirOf(const CServerPath& parent, bool ignoreCase) const;
    bool IsParentOf(const CServerPath& child, bool ignoreCase) const;
    // The deepest path both lie in, or the empty path.
    CServerPath GetCommonParent(const CServerPath& other) const;

    // The full name of a file in this directory, as the server writes it.
    wxString FormatFilename(const wxString& filename, bool omitPath = false) const;
    // A subdirectory name as sent with a change of directory: separators
    // inside it escaped where the type escapes them.
    wxString FormatSubdir(const wxString& subdir) const;

    // The stored form: type, prefix length [prefix], then length and text of
    // each segment, all separated by blanks; lengths count UTF-16 code units.
    wxString Serialize() const;
    // On failure the path is empty.
    bool Deserialize(const wxString& text);

    bool operator==(const CServerPath& op) const;
    bool operator!=(const CServerPath& op) const { return !(*this == op); }
    // Non-empty paths first; then prefix, type and segments.
    bool operator<(const CServerPath& op) const;
    // 0 when equal ignoring the case of the segments; used by the directory
    // cache.
    int CmpNoCase(const CServerPath& op) const;

private:
    bool ApplyPath(wxString text, bool isFile, wxString* file);
    bool ApplyMvsPath(wxString& text, bool isFile, bool wasEmpty, wxString& file);
    bool SplitIntoSegments(const wxString& text);
    wxString EscapeSeparators(const wxString& segment) const;
    bool PrefixEquals(const CServerPath& op, bool ignoreCase) const;

    ServerType m_type{DEFAULT};
    CRefcountObjectUninitialized<CServerPathData> m_data;
};
