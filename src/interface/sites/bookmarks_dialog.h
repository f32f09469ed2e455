#pragma once

// Global bookmarks: named pairs of a local and a remote directory usable
// with any connection, kept in the settings file "bookmarks" and read and
// changed only under its lock. (Site bookmarks belong to CSiteManager.)
//
// The dialog shows the global bookmarks and the current site's bookmarks in
// one tree; its OK writes both lists back. GUI thread only; messages go to
// the user through wxMessageBoxEx.

#include "engine/server_path.h"
#include "interface/app/dialog_ex.h"

#include <wx/string.h>
#include <wx/treebase.h>

#include <vector>

class CServer;
class wxTreeCtrl;
class wxTreeEvent;

class CBookmarksDialog final : public wxDialogEx
{
public:
    // `site_path` is the tab's site path (replaced when the connection is
    // added as a new site); `server` is the tab's server or null.
    CBookmarksDialog(wxWindow* parent, wxString& site_path, const CServer* server);

    // wxID_OK or wxID_CANCEL; 0 when the layout has no tree.
    int Run();

    // Adds a bookmark in sorted place. False when both directories are
    // empty, when sync is asked with one of them empty, when a bookmark of
    // that name exists (ignoring case), or when the file could not be
    // loaded or written (each after a box but the first two).
    static bool AddBookmark(const wxString& name, const wxString& local_dir, const CServerPath& remote_dir,
                            bool sync);

    // The first bookmark of exactly that name that is usable: a remote
    // directory that parses, and at least one directory.
    static bool GetGlobalBookmark(const wxString& name, wxString& local_dir, CServerPath& remote_dir, bool& sync);

    // Appends the names of the usable bookmarks in file order; false only
    // when the file could not be loaded.
    static bool GetGlobalBookmarkNames(std::vector<wxString>& names);

private:
    // The usable global bookmarks into their group; the names of the
    // others are kept, so that no new name takes one of them.
    void LoadGlobalBookmarks();
    void LoadSiteSpecificBookmarks();
    // Replaces the file's usable bookmarks by the group's; the others stay.
    void SaveGlobalBookmarks();
    void SaveSiteSpecificBookmarks();

    void DisplayBookmark();
    bool Verify();
    void UpdateBookmark();

    // A child of `group` other than `except`, or a hidden global bookmark
    // for the global group, bears the name in any letter case.
    bool NameTaken(const wxTreeItemId& group, const wxString& name, const wxTreeItemId& except = {}) const;
    bool IsBookmark(const wxTreeItemId& item) const;
    wxTreeItemId GroupOf(const wxTreeItemId& item) const;
    // The site group without its site: asks to add the connection; false
    // when there is still no site.
    bool EnsureSite();
    void AddAndEdit(const wxTreeItemId& group, const wxString& name, wxTreeItemData* data);

    void OnSelChanging(wxTreeEvent& event);
    void OnSelChanged(wxTreeEvent& event);
    void OnOK(wxCommandEvent& event);
    void OnBrowse(wxCommandEvent& event);
    void OnNewBookmark(wxCommandEvent& event);
    void OnRename(wxCommandEvent& event);
    void OnDelete(wxCommandEvent& event);
    void OnCopy(wxCommandEvent& event);
    void OnBeginLabelEdit(wxTreeEvent& event);
    void OnEndLabelEdit(wxTreeEvent& event);

    wxWindow* m_parent{};
    wxString* m_site_path{};
    const CServer* m_server{};
    wxTreeCtrl* m_pTree{};
    wxTreeItemId m_bookmarks_global;
    wxTreeItemId m_bookmarks_site;
    std::vector<wxString> m_hidden_global_names;

    wxDECLARE_EVENT_TABLE();
};
