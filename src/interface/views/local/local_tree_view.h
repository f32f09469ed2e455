#pragma once

// The directory tree of a tab's local side: "Desktop" (the desktop folder)
// with "Home", "Documents" and "Computer" below it; "Computer" holds the
// machine's mount points, "/" first, each expanding into its directories.
// Directories are read when an item is first opened; an item whose
// subdirectories are not read yet has one placeholder child (empty label),
// which remembers one subdirectory found. The tree follows the tab's local
// directory, building the items on the way to it, and selecting an item
// changes that directory. A refresh brings the open parts in line with the
// disk without collapsing anything. Mount labels are read on a worker
// thread; mounts that appear or vanish are added or removed. Its commands
// (local_tree_view_commands.cpp) upload, create, delete, rename and open
// directories; a directory is dragged out of it, and files are dropped
// onto it (local_tree_view_drop_target.h). GUI thread only.

#include "engine/option_change_event_handler.h"
#include "engine/timestamp.h"
#include "interface/tab/state_event_handler.h"
#include "interface/views/system_image_list.h"
#include "interface/views/tree_ctrl_ex.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CQueueView;
class CState;
class CVolumeDescriptionEnumeratorThread;

namespace ks::platform {
class MountWatcher;
struct MountPoint;
}  // namespace ks::platform

class CLocalTreeView final : public wxTreeCtrlEx,
                             public CSystemImageList,
                             public CStateEventHandler,
                             public COptionChangeEventHandler
{
public:
    // `queueView`: where uploads are queued; without one they beep.
    CLocalTreeView(wxWindow* parent, wxWindowID id, CState& state, CQueueView* queueView = nullptr);
    ~CLocalTreeView() override;

    // Selects the directory's item, making the items on the way.
    void ShowDir(const wxString& dir);
    // The directory an item stands for, ending in "/"; "/" for an invalid
    // item.
    wxString GetPathOfItem(const wxTreeItemId& item) const;

    // Reads the children of `parent` again; `knownSubdir` is shown even when
    // filtered or unreadable.
    void DisplayDir(const wxTreeItemId& parent, const wxString& dirname, const wxString& knownSubdir = wxString());
    // The first subdirectory the filters show, or empty.
    wxString HasSubdir(const wxString& dirname);
    // False when the item has real children; otherwise fixes its
    // placeholder.
    bool UpdatePlaceholder(const wxTreeItemId& item, const wxString& dirname);
    // Brings the open parts of the tree in line with the disk.
    void Resync();

    // Mount points that appeared or vanished.
    void OnVolumeChange(const std::vector<ks::platform::MountPoint>& added, const std::vector<std::string>& removed);
    // Reads the mount table again and follows its changes (the watcher's
    // report, or by hand for a table that reports nothing).
    void RescanMounts();

    wxTreeItemId GetDesktopItem() const { return m_desktopItem; }
    wxTreeItemId GetHomeItem() const { return m_homeItem; }
    wxTreeItemId GetDocumentsItem() const { return m_documentsItem; }
    wxTreeItemId GetComputerItem() const { return m_computerItem; }
    // The child of the item with exactly this label, or invalid.
    wxTreeItemId FindChildByName(const wxTreeItemId& parent, const wxString& name) const;
    // The label thread runs.
    bool LabelsPending() const { return m_pLabelThread != nullptr; }

    void OnStateChange(CState* state, t_statechange_notifications notification, const wxString& data,
                       const void* data2) override;
    void OnOptionsChanged(const changed_options_t& options) override;

    // Asks for the name of a new directory below the menu's item and
    // creates it with all its parents; its full path, or empty.
    wxString CreateDirectoryFromMenu();

private:
    friend class CLocalTreeViewDropTarget;

    // "Desktop", "Home", "Documents" and "Computer": never renamed,
    // deleted or dragged.
    bool IsProtectedItem(const wxTreeItemId& item) const;
    // A directory that may be renamed or deleted: not protected, with a
    // parent, writeable and no mount point.
    bool IsChangeableItem(const wxTreeItemId& item) const;

    void BindCommands();
    void OnContextMenu(wxTreeEvent& event);
    void OnChar(wxKeyEvent& event);
    void OnMenuUpload(wxCommandEvent& event);
    void OnMenuDelete(wxCommandEvent& event);
    void OnMenuRename(wxCommandEvent& event);
    void OnMenuMkdir(wxCommandEvent& event);
    void OnMenuMkdirChgDir(wxCommandEvent& event);
    void OnMenuOpen(wxCommandEvent& event);
    void OnBeginLabelEdit(wxTreeEvent& event);
    void OnEndLabelEdit(wxTreeEvent& event);
    void OnBeginDrag(wxTreeEvent& event);
    void OnDeleteItem(wxTreeEvent& event);

    wxTreeItemId AddSpecialItem(const wxTreeItemId& parent, const wxString& text, const wxString& icon,
                                const wxString& path);
    wxTreeItemId AppendDirItem(const wxTreeItemId& parent, const wxString& name, const wxString& path);
    void DisplayDrives();
    wxTreeItemId AddDrive(const ks::platform::MountPoint& mount, const wxString& label);
    void RemoveDrive(const wxString& path);
    void StartLabelThread(const std::vector<ks::platform::MountPoint>& mounts);
    // The deepest existing item on the path; `rest` gets the segments not
    // yet shown, `shown` the path of the item.
    wxTreeItemId FindNearestItem(const wxString& dir, wxString& shown, wxArrayString& rest) const;
    wxTreeItemId AddPathItems(wxTreeItemId item, wxString path, const wxArrayString& segments);
    bool IsPlaceholder(const wxTreeItemId& item) const;
    bool Filtered(const wxString& name, const wxString& path, int mode, const CTimestamp& time) const;
    // Calls `each` with every subdirectory (name, mode bits, time) until it
    // answers false; false when the directory cannot be read.
    static bool ReadSubdirs(const wxString& dirname,
                            const std::function<bool(const wxString&, int, const CTimestamp&)>& each);
    void DeleteQuietly(const wxTreeItemId& item);
    void SortRecursively(const wxTreeItemId& item);

    void OnItemExpanding(wxTreeEvent& event);
    void OnSelectionChanged(wxTreeEvent& event);
    void OnVolumesEnumerated(wxCommandEvent& event);

    wxTreeItemId m_desktopItem;
    wxTreeItemId m_homeItem;
    wxTreeItemId m_documentsItem;
    wxTreeItemId m_computerItem;
    wxString m_shownDir;
    std::unique_ptr<CVolumeDescriptionEnumeratorThread> m_pLabelThread;
    std::unique_ptr<ks::platform::MountWatcher> m_pMountWatcher;
    int m_folderIcon{-1};
    int m_openFolderIcon{-1};
    CQueueView* m_pQueueView;
    // The item of the last context menu or key.
    wxTreeItemId m_menuItem;
    wxTreeItemId m_dropHighlightItem;
};
