#pragma once

// The Site Manager: the user's sites ("My Sites") as a tree of folders,
// sites and site bookmarks beside the read-only predefined sites, the
// selected entry's settings on the right, and the operations that change the
// tree. Edits live in the tree's item data until OK or Connect writes the
// whole tree back to the "sitemanager" file.
//
// While it is open the dialog holds the lock of kind MUTEX_SITEMANAGERGLOBAL,
// so a second client learns that the Site Manager is open and does not
// overwrite it (it may still open an unsaved one).
//
// The file reading and writing, the last selection and the ways out are in
// site_manager_dialog.cpp; the right-hand controls in
// site_manager_dialog_properties.cpp; the tree operations in
// site_manager_dialog_tree.cpp.

#include "engine/server.h"
#include "interface/app/dialog_ex.h"
#include "interface/app/ipc_mutex.h"
#include "interface/sites/site_manager_item_data_site.h"
#include "interface/sites/site_manager_unshown_entries.h"

#include "interface/views/tree_ctrl_ex.h"

#include <functional>
#include <memory>
#include <vector>

class CWindowStateManager;
class TiXmlElement;
class wxNotebook;

// A site that a connection tab uses. The main window passes the list; the
// dialog fills `path_after` with the site's path as saved, so the tab
// follows a renamed or moved site.
struct t_siteLink
{
    CServer server;
    wxString path_before;  // empty for a server being added as a new site
    wxString path_after;
};

class CSiteManagerDialog final : public wxDialogEx
{
    friend class CSiteManagerDropTarget;

public:
    CSiteManagerDialog();
    ~CSiteManagerDialog() override;

    // False when the user declined to open a Site Manager that another
    // client has open, or when the layout lacks the tree. `serverToAdd`, when
    // given, becomes a new site linked to the first entry of the list.
    bool Create(wxWindow* parent, std::vector<t_siteLink>* connectedSites, const CServer* serverToAdd = nullptr);

    // The selected site, or the site of the selected bookmark with the
    // bookmark's directories; false for a folder or no selection.
    bool GetSelectedSite(CSiteManagerItemData_Site& data) const;

    // The file chooser of the export: returns the chosen name, empty when the
    // user cancelled. Tests answer it; an empty function restores the
    // framework's chooser. Returns the previous one.
    using ExportFileChooser = std::function<wxString(wxWindow* parent)>;
    static ExportFileChooser SetExportFileChooser(ExportFileChooser chooser);

    // Tree operations, also reached through the buttons, the drag and the
    // context menu.
    wxString FindFirstFreeName(const wxTreeItemId& parent, const wxString& name) const;
    bool CopyOrMoveSubtree(const wxTreeItemId& source, const wxTreeItemId& target, bool copy);
    wxString BuildSitePath(const wxTreeItemId& item, bool stopAtSite = true) const;
    bool IsPredefinedItem(wxTreeItemId item) const;
    wxTreeCtrlEx* GetTree() const { return m_tree; }
    const wxTreeItemId& GetOwnRoot() const { return m_ownSites; }
    const wxTreeItemId& GetPredefinedRoot() const { return m_predefinedSites; }

    // True when the controls of the selected entry may be stored; else shows
    // why and focuses the control in question.
    bool Verify();
    bool StoreSelectedItem();
    void ShowItemProperties();

    static ServerProtocol ProtocolFromChoices(int protocolIndex, int encryptionIndex);

private:
    enum Image
    {
        imageFolder = 0,
        imageFolderOpen = 1,
        imageSite = 2,
        imageBookmark = 3
    };

    bool CreateControls(wxWindow* parent);
    void CreateImageList();
    void SetFirstPageWidth();
    void CreateBookmarkNotebook();

    // Reading and writing the file.
    bool LoadTree();
    bool LoadPredefinedSites();
    wxString LastSelectionBelow(wxChar root, const wxTreeItemId& rootItem) const;
    void SaveTree();
    // `save`: writing the sites file; the connected sites learn their saved
    // paths and the entries the tree cannot show go back into their folders.
    void WriteItem(TiXmlElement* parent, const wxTreeItemId& item, bool save);
    void StoreLastSelection();
    void MarkConnectedSite(int index);
    bool EndWith(int result);

    // The right-hand controls.
    ServerProtocol ProtocolFromChoices() const;
    void ShowProtocol(ServerProtocol protocol);
    void SetButtonStates(const wxTreeItemId& item, CSiteManagerItemData* data);
    void ShowSite(const CSiteManagerItemData_Site& site, bool predefined);
    void ShowBookmark(const CSiteManagerItemData& bookmark, bool predefined);
    void ResetSiteControls();
    void ShowNotebook(bool site);
    bool UpdateServer(CSiteManagerItemData_Site& site, const wxString& name);
    bool StoreBookmark(CSiteManagerItemData& bookmark, const CServer& siteServer);
    bool VerifySite();
    bool VerifyBookmark(const wxTreeItemId& item);
    bool Refuse(const char* control, const wxString& message);
    void EnableLogonFields(LogonType type);

    // Tree items.
    CSiteManagerItemData* GetData(const wxTreeItemId& item) const;
    CSiteManagerItemData_Site* GetSiteData(const wxTreeItemId& item) const;
    wxTreeItemId AppendFolder(const wxTreeItemId& parent, const wxString& label);
    void InsertSite(const wxTreeItemId& parent, const CServer& server, bool connected);
    void InsertBookmark(const wxTreeItemId& site);
    void ShowNewItem(const wxTreeItemId& item);
    bool IsFixedItem(const wxTreeItemId& item) const;
    bool HasChildLabelled(const wxTreeItemId& parent, const wxString& label,
                          const wxTreeItemId& except = wxTreeItemId()) const;
    bool LabelEditAllowed(const wxTreeItemId& item);
    bool IsDropAllowed(const wxTreeItemId& source, const wxTreeItemId& target, bool copy) const;
    void CollapseIfOnlyChild(const wxTreeItemId& item);
    void Export();

    // Event handlers.
    void OnOK(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnConnect(wxCommandEvent& event);
    void OnItemActivated(wxTreeEvent& event);
    void OnSelChanging(wxTreeEvent& event);
    void OnSelChanged(wxTreeEvent& event);
    void OnItemDeleted(wxTreeEvent& event);
    void OnProtocolChanged(wxCommandEvent& event);
    void OnLogonTypeChanged(wxCommandEvent& event);
    void OnLimitMultiple(wxCommandEvent& event);
    void OnCharsetChanged(wxCommandEvent& event);
    void OnBrowse(wxCommandEvent& event);
    void OnBookmarkBrowse(wxCommandEvent& event);
    void OnNewFolder(wxCommandEvent& event);
    void OnNewSite(wxCommandEvent& event);
    void OnNewBookmark(wxCommandEvent& event);
    void OnCopy(wxCommandEvent& event);
    void OnRename(wxCommandEvent& event);
    void OnDelete(wxCommandEvent& event);
    void OnBeginLabelEdit(wxTreeEvent& event);
    void OnEndLabelEdit(wxTreeEvent& event);
    void OnBeginDrag(wxTreeEvent& event);
    void OnItemMenu(wxTreeEvent& event);
    void OnExport(wxCommandEvent& event);
    void OnChar(wxKeyEvent& event) override;

    std::unique_ptr<CInterProcessMutex> m_guard;
    wxTreeItemId m_predefinedSites;
    wxTreeItemId m_ownSites;
    wxTreeItemId m_dragSource;
    wxTreeItemId m_contextMenuItem;
    std::unique_ptr<CWindowStateManager> m_windowState;
    wxNotebook* m_siteNotebook{};
    wxNotebook* m_bookmarkNotebook{};
    std::vector<t_siteLink>* m_connectedSites{};
    bool m_isDeleting{};
    wxTreeCtrlEx* m_tree{};
    // What the file holds and the tree does not show, kept from loading on
    // (and taken again at saving), each with its folder item.
    CSiteManagerUnshownEntries m_unshown;

    wxDECLARE_EVENT_TABLE();
};
