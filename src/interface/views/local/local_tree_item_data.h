#pragma once

// What the local directory tree keeps with its items: a real item its full
// directory path (ending in "/"), a placeholder the name of one
// subdirectory found when it was made.

#include <wx/treebase.h>

class CLocalTreePathData final : public wxTreeItemData
{
public:
    explicit CLocalTreePathData(const wxString& path)
        : m_path(path)
    {
    }
    wxString m_path;
};

class CTreeItemData final : public wxTreeItemData
{
public:
    explicit CTreeItemData(const wxString& knownSubdir)
        : m_knownSubdir(knownSubdir)
    {
    }
    wxString m_knownSubdir;
};
