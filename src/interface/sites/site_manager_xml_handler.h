#pragma once

// Receives the walk over a sites file (CSiteManager::Load) in document
// order: a folder begins, a site, the bookmarks of that site, and one
// LevelUp() at the end of every folder and of every site. A false AddFolder()
// or LevelUp() stops the walk; the results of AddSite() and AddBookmark() are
// not looked at.

#include <wx/string.h>

#include <memory>

class CSiteManagerItemData;
class CSiteManagerItemData_Site;

class CSiteManagerXmlHandler
{
public:
    virtual ~CSiteManagerXmlHandler() = default;

    virtual bool AddFolder(const wxString& name, bool expanded) = 0;
    virtual bool AddSite(std::unique_ptr<CSiteManagerItemData_Site> data) = 0;
    // A bookmark of the site reported last.
    virtual bool AddBookmark(const wxString& name, std::unique_ptr<CSiteManagerItemData> data) = 0;
    // The folder or site begun last ends.
    virtual bool LevelUp() { return true; }
};
