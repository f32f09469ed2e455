/*
 * Keeps a directory as one normalised text ending in "/", built by a single left-to-right scan in
 * SetPath; every other operation relies on that form. Parent and last-segment queries find the
 * separator before the trailing one. SetPath and MakeParent assign a new text rather than editing
 * the shared one.
 */
#include "engine/local/local_path.h"

#include "engine/local/local_file_name.h"

#include <wx/intl.h>

#include <cerrno>
#include <vector>

#include <sys/stat.h>

CLocalPath::CLocalPath(const wxString& path, wxString* file)
{
    SetPath(path, file);
}

void CLocalPath::clear()
{
    // A fresh text: copies that share the old one keep it.
    m_path = CRefcountObject<wxString>();
}

bool CLocalPath::SetPath(const wxString& path, wxString* file)
{
    if (file) {
        file->clear();
    }
    // Only absolute texts can be set; relative ones go through ChangePath.
    // A NUL would cut the name short in every system call.
    if (path.empty() || path[0] != path_separator || path.find(wxUniChar(0)) != wxString::npos) {
        clear();
        return false;
    }

    enum
    {
        segment_start,
        dot,
        dotdot,
        name
    } state = segment_start;

    // `out` starts as "/" and the scan starts at index 1, so the input's leading separator is
    // taken once.
    wxString out(path_separator);
    out.reserve(path.length() + 1);
    // Where each segment of `out` starts; the bottom entry is the root's end.
    std::vector<size_t> starts{1};

    auto endSegment = [&]() {
        if (state == dot) {
            // A lone "." is dropped by cutting `out` back to the start of the current segment.
            out.Truncate(starts.back());
        }
        else if (state == dotdot) {
            // ".." at the root stays at the root.
            if (starts.size() > 1) {
                starts.pop_back();
            }
            out.Truncate(starts.back());
        }
    };

    // Example: "/a/./b/../c" becomes "/a/c/": the "." is cut, ".." drops "b" together with its
    // start, and the last name gets a separator appended. Doubled separators add nothing, because
    // the segment before them is not a name.
    for (size_t i = 1; i < path.length(); ++i) {
        const wxUniChar c = path[i];
        if (c == path_separator) {
            endSegment();
            if (state == name) {
                out += path_separator;
                starts.push_back(out.length());
            }
            state = segment_start;
            continue;
        }
        out += c;
        if (c == '.' && state == segment_start) {
            state = dot;
        }
        else if (c == '.' && state == dot) {
            state = dotdot;
        }
        else {
            // A third dot, or any other character, makes an ordinary name, so "..." and ".x" stay.
            state = name;
        }
    }

    endSegment();
    if (state == name) {
        // With `file`, "/a/b.txt" gives "b.txt" and the path "/a/". An input that ends in a
        // separator leaves `file` empty.
        if (file) {
            *file = out.Mid(starts.back());
            out.Truncate(starts.back());
        }
        else {
            out += path_separator;
        }
    }

    m_path = CRefcountObject<wxString>(out);
    return true;
}

bool CLocalPath::ChangePath(const wxString& path)
{
    if (path.empty()) {
        return false;
    }
    if (path[0] == path_separator) {
        return SetPath(path);
    }
    if (empty()) {
        return false;
    }
    // The current path ends in a separator, so plain appending works: "/a/" plus "sub/../x"
    // normalises to "/a/x/".
    return SetPath(GetPath() + path);
}

size_t CLocalPath::LastSegmentStart() const
{
    const wxString& path = GetPath();
    if (path.length() < 2) {
        return wxString::npos;
    }
    // Searching from length-2 skips the trailing separator. Example: "/a/b/" (length 5) searches
    // from index 3 and finds 2.
    return path.rfind(path_separator, path.length() - 2);
}

bool CLocalPath::HasParent() const
{
    return LastSegmentStart() != wxString::npos;
}

CLocalPath CLocalPath::GetParent(wxString* lastSegment) const
{
    CLocalPath parent(*this);
    if (!parent.MakeParent(lastSegment)) {
        return CLocalPath();
    }
    return parent;
}

bool CLocalPath::MakeParent(wxString* lastSegment)
{
    const size_t start = LastSegmentStart();
    if (start == wxString::npos) {
        return false;
    }
    // For "/a/b/", start 2 gives the segment "b" between the two separators, and the parent is
    // Left(3), "/a/".
    if (lastSegment) {
        *lastSegment = GetPath().Mid(start + 1, GetPath().length() - start - 2);
    }
    m_path = CRefcountObject<wxString>(GetPath().Left(start + 1));
    return true;
}

wxString CLocalPath::GetLastSegment() const
{
    const size_t start = LastSegmentStart();
    if (start == wxString::npos) {
        return wxString();
    }
    return GetPath().Mid(start + 1, GetPath().length() - start - 2);
}

bool CLocalPath::AddSegment(const wxString& segment)
{
    if (empty() || segment.empty() || segment == "." || segment == ".." ||
        segment.find(path_separator) != wxString::npos || segment.find(wxUniChar(0)) != wxString::npos) {
        return false;
    }
    wxString& path = m_path.Get();
    path += segment;
    path += path_separator;
    return true;
}

bool CLocalPath::IsSubdirOf(const CLocalPath& other) const
{
    // Both texts end in "/", so the prefix test respects segment boundaries: "/ab/" is not below
    // "/a/".
    return !empty() && !other.empty() && GetPath().StartsWith(other.GetPath());
}

bool CLocalPath::Exists(wxString* error) const
{
    if (empty()) {
        return false;
    }
    wxString path = GetPath();
    // The trailing separator is removed for stat and for the message, except on "/" itself.
    if (path.length() > 1) {
        path.RemoveLast();
    }

    std::string name;
    struct stat st;
    int result = -1;
    // A name that cannot be encoded is reported like a missing one. errno is copied right after
    // stat, before anything else can change it.
    int err = ENOENT;
    if (EncodeFileName(path, name)) {
        result = stat(name.c_str(), &st);
        err = errno;
    }
    if (result != 0) {
        if (error) {
            if (err == ENOMEDIUM) {
                *error = wxString::Format(_("Cannot access '%s', no media inserted or drive not ready."), path);
            }
            else {
                *error = wxString::Format(_("'%s' does not exist or cannot be accessed."), path);
            }
        }
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (error) {
            *error = wxString::Format(_("'%s' is not a directory."), path);
        }
        return false;
    }
    return true;
}
