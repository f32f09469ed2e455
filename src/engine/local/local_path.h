#pragma once

// A local directory held as one normalised absolute text: "/" or
// "/dir/sub/", always ending in "/". Separators, "." and ".." are resolved
// when the path is set, so two ways of writing one directory give one text.
// Comparison is case-sensitive, and "\" is an ordinary character. Copies
// share the text until one of them changes.

#include "engine/refcount.h"

#include <wx/string.h>

class CLocalPath
{
public:
    static constexpr char path_separator = '/';

    CLocalPath() = default;
    explicit CLocalPath(const wxString& path, wxString* file = nullptr);

    // An absolute text. With `file` given, a last segment that is not
    // followed by a separator is cut off and becomes the file name. On
    // failure the path is empty.
    bool SetPath(const wxString& path, wxString* file = nullptr);
    // Absolute texts replace the path, relative ones apply to it. A failure
    // that got as far as parsing leaves the empty path.
    bool ChangePath(const wxString& path);

    const wxString& GetPath() const { return *m_path; }
    bool empty() const { return m_path->empty(); }
    void clear();

    // Every path but "/" has a parent; there is nothing above "/".
    bool HasParent() const;
    bool HasLogicalParent() const { return HasParent(); }
    CLocalPath GetParent(wxString* lastSegment = nullptr) const;
    bool MakeParent(wxString* lastSegment = nullptr);
    wxString GetLastSegment() const;

    // Appends one directory name. Refused (false, nothing changed) on the
    // empty path and for a name that could leave the directory or is no
    // name at all: empty, ".", "..", or holding "/" or NUL.
    bool AddSegment(const wxString& segment);

    // Equal paths count.
    bool IsSubdirOf(const CLocalPath& other) const;
    bool IsWriteable() const { return !empty(); }

    // The path names an existing directory; otherwise `error` (when given)
    // says why.
    bool Exists(wxString* error = nullptr) const;

    bool operator==(const CLocalPath& op) const { return *m_path == *op.m_path; }
    bool operator!=(const CLocalPath& op) const { return !(*this == op); }

private:
    // Index of the separator that starts the last segment, or npos.
    size_t LastSegmentStart() const;

    CRefcountObject<wxString> m_path;
};
