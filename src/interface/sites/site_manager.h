#pragma once

// The user's saved sites ("My Sites", the settings file "sitemanager") and
// the read-only sites an installation may ship ("Predefined Sites",
// "ksdefaults.xml" in the defaults directory). Nothing is cached: every
// operation loads the file it needs under the file's lock and drops it
// again, so several running clients see each other's changes.
//
// An entry is named by a site path: "0" (My Sites) or "1" (Predefined
// Sites), then "/" and the escaped name of every level below "Servers":
// folders, the site, and optionally one bookmark of the site.
//
// Messages go to the user through wxMessageBoxEx. GUI thread only.

#include "engine/server.h"
#include "engine/server_path.h"
#include "interface/sites/site_manager_item_data_site.h"

#include <wx/string.h>

#include <map>
#include <memory>
#include <vector>

class CSiteManagerXmlHandler;
class TiXmlElement;
class wxMenu;

// One bookmark of a site as ReplaceBookmarks() writes it.
struct CSiteBookmark
{
    wxString name;
    wxString local_dir;
    CServerPath remote_dir;
    bool sync{};
};

class CSiteManager final
{
public:
    CSiteManager() = delete;

    // Walks the "Folder" and "Server" children of a "Servers" or "Folder"
    // element. False when the handler refused a folder or a level change.
    static bool Load(TiXmlElement* element, CSiteManagerXmlHandler& handler);
    // Walks the "sitemanager" file. False when it cannot be loaded (after a
    // box), has no "Servers", or the walk stopped. The caller holds the lock.
    static bool LoadMySites(CSiteManagerXmlHandler& handler);
    // The same for the predefined sites, without any message.
    static bool LoadPredefined(CSiteManagerXmlHandler& handler);

    // The site of a "Server" element; null when its record is unreadable or
    // it has no name.
    static std::unique_ptr<CSiteManagerItemData_Site> ReadServerElement(TiXmlElement* element);

    static wxString EscapeSegment(wxString segment);
    // `path` without its root digit. False when it is malformed (a trailing
    // lone backslash) or holds no name.
    static bool UnescapeSitePath(const wxString& path, std::vector<wxString>& result);
    static wxString BuildPath(wxChar root, const std::vector<wxString>& segments);
    // The "Folder", "Server" or "Bookmark" the names lead to from "Servers".
    static TiXmlElement* GetElementByPath(TiXmlElement* servers, const std::vector<wxString>& segments);

    // The site of a path; for a bookmark's path, the site with the
    // bookmark's directories. Null after a message.
    static std::unique_ptr<CSiteManagerItemData_Site> GetSiteByPath(const wxString& sitePath);
    // Appends the names of the site's bookmarks.
    static bool GetBookmarks(const wxString& sitePath, std::vector<wxString>& bookmarks);

    // Adds the server as a new top-level site named "New site" (or "New site
    // 2", 3 ...); its site path, or empty on failure.
    static wxString AddServer(CServer server);
    // Adds one bookmark to a site of My Sites, keeping the bookmarks sorted.
    // False also when the file could not be written.
    static bool AddBookmark(const wxString& sitePath, const wxString& name, const wxString& local_dir,
                            const CServerPath& remote_dir, bool sync);
    static bool ClearBookmarks(const wxString& sitePath);

    enum class ReplaceResult
    {
        replaced,
        load_failed,   // the file could not be loaded
        site_missing,  // no site of My Sites at that path any more
        write_failed   // the file could not be written; it is as it was
    };
    // Replaces all bookmarks of a site of My Sites by the list, in one
    // change of the file; the site's other elements stay. Shows nothing:
    // the caller tells the user. `error` receives the file's error text.
    static ReplaceResult ReplaceBookmarks(const wxString& sitePath, const std::vector<CSiteBookmark>& bookmarks,
                                          wxString* error = nullptr);

    // The "sitemanager" file holds at least one readable, named site.
    static bool HasSites();

    // A new menu of all sites that the caller owns; never null. Each site's
    // item id leads to the site through GetSiteById() until the next build,
    // GetSiteById() or ClearIdMap().
    static wxMenu* GetSitesMenu();
    // The site of a menu id, or null; forgets every id either way.
    static std::unique_ptr<CSiteManagerItemData_Site> GetSiteById(int id);
    // Forgets the ids of the last menu and gives them back to the framework.
    static void ClearIdMap();

    using IdMap = std::map<int, std::unique_ptr<CSiteManagerItemData_Site>>;

private:
    static wxMenu* GetPredefinedSitesMenu();

    static IdMap m_idMap;
};
