#pragma once

// The directory tree of a tab's remote side. It shows what the listings
// that reach the tab and the engine's directory cache know, arranged by
// path, and never lists a directory to fill itself: a directory whose
// listing is cached shows its subdirectories (a placeholder child stands for
// ones not shown yet), one that is not cached carries the not-listed mark
// and opens only once it is listed. Selecting an item lists that directory
// in the tab; the tab's current directory stays selected. The root is
// hidden; its children are the top paths ("/", drives), which carry their
// full path as item data, every other item only its name.
//
// Its context menu and keys act on one directory (make directory, rename
// in place, permissions, copy URL; downloads and deletes of whole
// directories wait for the tab's walk of directory trees and stay
// disabled); directories are dragged out, and local files and remote
// entries of the same server are dropped onto items. GUI thread only.

#include "engine/option_change_event_handler.h"
#include "engine/server_path.h"
#include "interface/tab/state_event_handler.h"
#include "interface/views/system_image_list.h"
#include "interface/views/tree_ctrl_ex.h"

#include <memory>

class CDirectoryListing;
class CFilterManager;
class CQueueView;
class CState;
class wxImageList;

class CRemoteTreeView final : public wxTreeCtrlEx,
                              public CSystemImageList,
                              public CStateEventHandler,
                              public COptionChangeEventHandler
{
    friend class CRemoteTreeViewDropTarget;

public:
    // `queueView` may be null: then local files dropped onto the tree are
    // refused with the bell.
    CRemoteTreeView(wxWindow* parent, wxWindowID id, CState& state, CQueueView* queueView);
    ~CRemoteTreeView() override;

    void OnStateChange(CState* state, t_statechange_notifications notification, const wxString& data,
                       const void* data2) override;
    void OnOptionsChanged(const changed_options_t& options) override;

    // The item's full remote path; empty for the root and items outside a
    // top item.
    CServerPath GetPathOfItem(const wxTreeItemId& item) const;
    // The item of the path, made with every missing item above it; with
    // `expand` the parents are expanded.
    wxTreeItemId MakeParent(CServerPath path, bool expand);
    // Whether the item may open: its listing is cached (its children are
    // then brought up to date), or it has real children from before.
    bool ListExpand(const wxTreeItemId& item);
    // The item's children become the listing's visible subdirectories.
    void FillItem(const wxTreeItemId& item, const CDirectoryListing& listing);
    // Merges the item's children with the listing from the end: gone
    // directories leave (except one holding the selection while
    // `selectionMoves` is false), new ones come, kept ones keep their
    // subtrees.
    void UpdateChildren(const wxTreeItemId& item, const CDirectoryListing& listing, bool selectionMoves);
    // Runs the filters over the whole tree again, level by level; with
    // `resort` the children are sorted again as well.
    void ReapplyFilters(bool resort);

    // Whether the listing has a subdirectory that the filters let through.
    static bool HasVisibleSubdirs(const CDirectoryListing& listing, const CFilterManager& filter);

    // Image indices of the tree's own list.
    enum : int
    {
        image_listed = 0,
        image_unlisted = 1,
        image_listed_open = 2,
        image_unlisted_open = 3
    };

private:
    class CItemData;

    void ShowListing(std::shared_ptr<const CDirectoryListing> listing, bool modified);
    void SetFolderImages(const wxTreeItemId& item, bool unlisted);
    wxBitmap CreateIcon(int index, const wxString& overlay);
    void CreateFolderImages();
    // The cached listing of the path (reply 0 of the engine's cache).
    bool CacheLookup(const CServerPath& path, CDirectoryListing& listing) const;
    // A child for a directory named `name` of `parentPath`, with its images
    // and a placeholder when its cached listing has visible subdirectories.
    void AppendDirectory(const wxTreeItemId& parent, const CServerPath& parentPath, const wxString& name,
                         const CFilterManager& filter);
    bool IsPlaceholder(const wxTreeItemId& item) const;
    // Whether the selection is the item or lies below it.
    bool SelectionIsAtOrBelow(const wxTreeItemId& item) const;
    wxTreeItemId GetChildByLabel(const wxTreeItemId& parent, const wxString& label) const;
    CServerPath SelectionPath() const;

    // Commands.
    CServerPath MenuMkdir();
    void OnContextMenu(wxTreeEvent& event);
    void OnMenuRename(wxCommandEvent& event);
    void OnMenuChmod(wxCommandEvent& event);
    void OnMenuDownload(wxCommandEvent& event);
    void OnMenuDelete(wxCommandEvent& event);
    void OnMenuMkdir(wxCommandEvent& event);
    void OnMenuMkdirChgDir(wxCommandEvent& event);
    void OnMenuGetUrl(wxCommandEvent& event);
    void OnChar(wxKeyEvent& event);
    void OnBeginLabelEdit(wxTreeEvent& event);
    void OnEndLabelEdit(wxTreeEvent& event);
    void OnBeginDrag(wxTreeEvent& event);

    void OnItemExpanding(wxTreeEvent& event);
    void OnSelectionChanged(wxTreeEvent& event);
    void OnItemActivated(wxTreeEvent& event);

    CQueueView* m_pQueueView;
    std::unique_ptr<wxImageList> m_pFolderImages;
    bool m_updating{};
    wxTreeItemId m_expandOnListing;
    wxTreeItemId m_dropHighlightItem;
    wxTreeItemId m_menuItem;

    wxDECLARE_ABSTRACT_CLASS(CRemoteTreeView);
};
