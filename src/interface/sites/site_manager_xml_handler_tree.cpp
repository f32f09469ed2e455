/*
 * m_item follows the walk: each folder or site becomes the parent of what comes next, and LevelUp
 * climbs back to its parent. m_expand holds one flag for each open folder or site, and LevelUp
 * applies that flag to the level it closes. m_lastSelection holds the path names not yet matched.
 * m_mismatchDepth counts the open levels since the path stopped matching, so nothing below a
 * mismatch can be selected.
 */
#include "interface/sites/site_manager_xml_handler_tree.h"

#include "interface/app/options.h"
#include "interface/sites/site_manager.h"

CSiteManagerXmlHandler_Tree::CSiteManagerXmlHandler_Tree(wxTreeCtrlEx* tree, const wxTreeItemId& root,
                                                         const wxString& lastSelection, bool predefined)
    : m_tree(tree)
    , m_item(root)
    , m_predefined(predefined)
    , m_kiosk(COptions::Get()->GetIntOption(OPTION_DEFAULT_KIOSKMODE) != 0)
{
    // A last selection that cannot be unescaped selects nothing.
    if (!CSiteManager::UnescapeSitePath(lastSelection, m_lastSelection)) {
        m_lastSelection.clear();
    }
}

CSiteManagerXmlHandler_Tree::~CSiteManagerXmlHandler_Tree()
{
    // After a walk that closes every level it opens, m_item is the root again, so the top level is
    // sorted and expanded here.
    m_tree->SortChildren(m_item);
    m_tree->Expand(m_item);
}

bool CSiteManagerXmlHandler_Tree::AddFolder(const wxString& name, bool expanded)
{
    // Image 0 is used for a closed folder and image 1 for an open one. Sites use 2 and bookmarks
    // use 3.
    const wxTreeItemId item = m_tree->AppendItem(m_item, name, 0);
    m_tree->SetItemImage(item, 1, wxTreeItemIcon_Expanded);
    m_tree->SetItemImage(item, 1, wxTreeItemIcon_SelectedExpanded);
    m_item = item;
    m_folders.push_back(item);
    m_expand.push_back(expanded);
    Match(item);
    return true;
}

bool CSiteManagerXmlHandler_Tree::AddSite(std::unique_ptr<CSiteManagerItemData_Site> data)
{
    // Predefined sites are left as the file gives them.
    if (m_kiosk && !m_predefined && data->server.GetLogonType() == NORMAL) {
        data->server.SetLogonType(ASK);
        data->server.SetUser(data->server.GetUser());
    }
    const wxString name = data->server.GetName();
    // The tree item takes the site data, so the handler gives up ownership.
    const wxTreeItemId item = m_tree->AppendItem(m_item, name, 2, 2, data.release());
    m_item = item;
    // Sites push a flag too, so that a site's LevelUp pops its own entry and not its folder's.
    m_expand.push_back(true);
    Match(item);
    return true;
}

bool CSiteManagerXmlHandler_Tree::AddBookmark(const wxString& name, std::unique_ptr<CSiteManagerItemData> data)
{
    const wxTreeItemId item = m_tree->AppendItem(m_item, name, 3, 3, data.release());
    // A bookmark opens no level, so it can only match the next name. On a match, the rest of the
    // path is cleared and the bookmark is selected.
    if (m_mismatchDepth == 0 && !m_lastSelection.empty() && m_lastSelection.front() == name) {
        m_lastSelection.clear();
        Select(item);
    }
    return true;
}

bool CSiteManagerXmlHandler_Tree::LevelUp()
{
    if (m_mismatchDepth) {
        // The level being closed either failed to match or lay below a failure.
        --m_mismatchDepth;
    }
    if (!m_expand.empty()) {
        const bool expand = m_expand.back();
        m_expand.pop_back();
        if (expand) {
            m_tree->Expand(m_item);
        }
    }
    // By the time a level closes, all of its children have been appended, so each folder is sorted
    // exactly once.
    m_tree->SortChildren(m_item);
    const wxTreeItemId parent = m_tree->GetItemParent(m_item);
    if (!parent) {
        // The walk has climbed above an item without a parent, so it stops.
        return false;
    }
    m_item = parent;
    return true;
}

void CSiteManagerXmlHandler_Tree::Match(const wxTreeItemId& item)
{
    // Below a mismatch, or once the path is used up, each new level counts as a mismatch so that
    // its LevelUp stays balanced.
    if (m_mismatchDepth || m_lastSelection.empty()) {
        ++m_mismatchDepth;
        return;
    }
    if (m_lastSelection.front() != m_tree->GetItemText(item)) {
        ++m_mismatchDepth;
        return;
    }
    // With a last selection of "Work/srv", the list is ["Work", "srv"]. Folder "Work" leaves
    // ["srv"], and site "srv" empties the list and is selected.
    m_lastSelection.erase(m_lastSelection.begin());
    if (m_lastSelection.empty()) {
        Select(item);
    }
}

void CSiteManagerXmlHandler_Tree::Select(const wxTreeItemId& item)
{
    m_tree->SelectItemQuietly(item);
}
