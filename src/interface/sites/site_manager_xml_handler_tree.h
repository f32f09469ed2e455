#pragma once

// Fills the Site Manager's tree from a walk over a sites file: folders with
// the expanded state the file gives, sites always expanded, bookmarks below
// their sites, each level sorted. The entry named by the last selection
// (matched name by name, case-sensitively) is selected. In kiosk mode the
// user's own sites that keep a password show as "ask for password" without
// it.

#include "interface/sites/site_manager_xml_handler.h"

#include "interface/views/tree_ctrl_ex.h"

#include <vector>

class CSiteManagerXmlHandler_Tree final : public CSiteManagerXmlHandler
{
public:
    // `lastSelection` is a site path without its root digit.
    CSiteManagerXmlHandler_Tree(wxTreeCtrlEx* tree, const wxTreeItemId& root, const wxString& lastSelection,
                                bool predefined);
    ~CSiteManagerXmlHandler_Tree() override;

    bool AddFolder(const wxString& name, bool expanded) override;
    bool AddSite(std::unique_ptr<CSiteManagerItemData_Site> data) override;
    bool AddBookmark(const wxString& name, std::unique_ptr<CSiteManagerItemData> data) override;
    bool LevelUp() override;

    // The folder items added, in the order of the walk.
    const std::vector<wxTreeItemId>& AddedFolders() const { return m_folders; }

private:
    void Match(const wxTreeItemId& item);
    void Select(const wxTreeItemId& item);

    wxTreeCtrlEx* m_tree;
    wxTreeItemId m_item;
    std::vector<wxString> m_lastSelection;  // the names still to match, first first
    bool m_predefined;
    int m_mismatchDepth{};
    std::vector<bool> m_expand;
    bool m_kiosk;
    std::vector<wxTreeItemId> m_folders;
};
