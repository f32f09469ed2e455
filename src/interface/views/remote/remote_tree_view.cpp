/*
 * Keeps a tree of remote directories in step with the listings that reach the tab and with the
 * engine's directory cache, and never lists a directory by itself. Tab notifications arrive in
 * ShowListing, which builds the chain of items down to the listing's path with MakeParent and then
 * merges the children with UpdateChildren or rebuilds them with FillItem; expanding an item asks
 * ListExpand, which reads only the cache. While m_updating is set, the expansion and selection
 * handlers ignore changes the code makes itself, and m_expandOnListing holds an activated item
 * until its listing arrives and opens it. Filter and sort changes walk the whole tree again in
 * ReapplyFilters. Folder icons are composed once into a four-image list whose order matches the
 * image_* indices.
 */
#include "interface/views/remote/remote_tree_view.h"

#include "engine/kestrelon_engine.h"
#include "engine/listing/directory_listing.h"
#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/app/theme_provider.h"
#include "interface/filters/filter_manager.h"
#include "interface/tab/state.h"
#include "interface/views/name_order.h"
#include "interface/views/remote/remote_tree_view_drop_target.h"

#include <wx/artprov.h>
#include <wx/imaglist.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <deque>
#include <vector>

// Pairs with wxDECLARE_ABSTRACT_CLASS in the class so that wx run-time type checks know the class.
wxIMPLEMENT_ABSTRACT_CLASS(CRemoteTreeView, wxTreeCtrlEx);

// The full path of a top item; other items carry none.
class CRemoteTreeView::CItemData final : public wxTreeItemData
{
public:
    explicit CItemData(const CServerPath& path)
        : m_path(path)
    {
    }

    // Set only on top items; GetPathOfItem starts from it and adds the labels of the items below.
    CServerPath m_path;
};

namespace {

// True when the listing is sure, or when one of its unsure bits is one of these four directory
// changes; a listing whose only unsure bits are other bits gives false, and ShowListing then
// leaves the tree alone.
bool ShowsDirectoryChanges(unsigned int flags)
{
    const unsigned int unsure = flags & LISTING_UNSURE_MASK;
    return !unsure || (unsure & (LISTING_DIR_ADDED | LISTING_DIR_REMOVED | LISTING_DIR_CHANGED | LISTING_INCONSISTENT));
}

// Draws `top` over `base` from the top left corner, by the alpha channel or
// mask of `top`.
void BlendOnto(wxImage& base, wxImage top)
{
    // An image that failed to load leaves the base unchanged.
    if (!top.IsOk()) {
        return;
    }
    // wx builds the alpha from the image's mask if it has one, otherwise makes it fully opaque, so
    // the blend below always has an alpha to read.
    if (!top.HasAlpha()) {
        top.InitAlpha();
    }
    // Only the overlapping area is touched, so pixels are never read or written outside either
    // image.
    const int width = std::min(base.GetWidth(), top.GetWidth());
    const int height = std::min(base.GetHeight(), top.GetHeight());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned int alpha = top.GetAlpha(x, y);
            auto mix = [alpha](unsigned char under, unsigned char over) {
                // Example: alpha 128, under 0, over 255 gives (255*128 + 0)/255 = 128; alpha 255
                // gives `over`, and alpha 0 gives `under`. The product is at most 255*255, which
                // fits in unsigned int.
                return static_cast<unsigned char>((over * alpha + under * (255 - alpha)) / 255);
            };
            base.SetRGB(x, y, mix(base.GetRed(x, y), top.GetRed(x, y)), mix(base.GetGreen(x, y), top.GetGreen(x, y)),
                        mix(base.GetBlue(x, y), top.GetBlue(x, y)));
        }
    }
}

// Every filter check in this file on a listing entry goes through here, so entries are always
// judged with the same arguments, including the entry's own time.
bool EntryFiltered(const CFilterManager& filter, const CDirentry& entry, const wxString& path)
{
    return filter.FilenameFiltered(entry.name, path, true, -1, false, 0, entry.time);
}

}  // namespace

CRemoteTreeView::CRemoteTreeView(wxWindow* parent, wxWindowID id, CState& state, CQueueView* queueView)
    : wxTreeCtrlEx(parent, id, wxDefaultPosition, wxDefaultSize,
                   wxTAB_TRAVERSAL | wxTR_EDIT_LABELS | wxTR_LINES_AT_ROOT | wxTR_HAS_BUTTONS | wxNO_BORDER |
                       wxTR_HIDE_ROOT)
    , CSystemImageList(16)
    , CStateEventHandler(&state)
    , m_pQueueView(queueView)
{
    // These are the three notifications that OnStateChange handles; all others reach its default
    // case.
    state.RegisterHandler(this, STATECHANGE_REMOTE_DIR);
    state.RegisterHandler(this, STATECHANGE_REMOTE_DIR_MODIFIED);
    state.RegisterHandler(this, STATECHANGE_APPLYFILTER);

    // The list has to exist before the first item gets an image index.
    CreateFolderImages();

    SetNameSortMode(NameSortModeFromOption(COptions::Get()->GetIntOption(OPTION_FILELIST_NAMESORT)));
    // Registering makes later changes of the option reach OnOptionsChanged.
    RegisterOption(OPTION_FILELIST_NAMESORT);

    // Hidden by wxTR_HIDE_ROOT; the top paths hang under it, and GetPathOfItem stops at it.
    AddRoot(wxString());

    // The window takes ownership of the drop target.
    SetDropTarget(new CRemoteTreeViewDropTarget(this));

    Bind(wxEVT_TREE_ITEM_EXPANDING, &CRemoteTreeView::OnItemExpanding, this);
    Bind(wxEVT_TREE_SEL_CHANGED, &CRemoteTreeView::OnSelectionChanged, this);
    Bind(wxEVT_TREE_ITEM_ACTIVATED, &CRemoteTreeView::OnItemActivated, this);
    Bind(wxEVT_TREE_BEGIN_DRAG, &CRemoteTreeView::OnBeginDrag, this);
    Bind(wxEVT_TREE_ITEM_MENU, &CRemoteTreeView::OnContextMenu, this);
    Bind(wxEVT_TREE_BEGIN_LABEL_EDIT, &CRemoteTreeView::OnBeginLabelEdit, this);
    Bind(wxEVT_TREE_END_LABEL_EDIT, &CRemoteTreeView::OnEndLabelEdit, this);
    Bind(wxEVT_CHAR, &CRemoteTreeView::OnChar, this);
    Bind(wxEVT_MENU, &CRemoteTreeView::OnMenuChmod, this, XRCID("ID_CHMOD"));
    Bind(wxEVT_MENU, &CRemoteTreeView::OnMenuDownload, this, XRCID("ID_DOWNLOAD"));
    Bind(wxEVT_MENU, &CRemoteTreeView::OnMenuDownload, this, XRCID("ID_ADDTOQUEUE"));
    Bind(wxEVT_MENU, &CRemoteTreeView::OnMenuDelete, this, XRCID("ID_DELETE"));
    Bind(wxEVT_MENU, &CRemoteTreeView::OnMenuRename, this, XRCID("ID_RENAME"));
    Bind(wxEVT_MENU, &CRemoteTreeView::OnMenuMkdir, this, XRCID("ID_MKDIR"));
    Bind(wxEVT_MENU, &CRemoteTreeView::OnMenuMkdirChgDir, this, XRCID("ID_MKDIR_CHGDIR"));
    Bind(wxEVT_MENU, &CRemoteTreeView::OnMenuGetUrl, this, XRCID("ID_GETURL"));

    // Stays disabled until ShowListing gets a listing.
    Disable();
}

CRemoteTreeView::~CRemoteTreeView()
{
    // The control does not own the list; it is detached here before the unique_ptr member frees
    // it, so the control never holds a freed list while it is torn down.
    SetImageList(nullptr);
}

void CRemoteTreeView::OnStateChange(CState* state, t_statechange_notifications notification, const wxString&,
                                    const void*)
{
    switch (notification) {
    case STATECHANGE_REMOTE_DIR:
        // A new current directory: the selection may move and the item's parents are expanded.
        ShowListing(state->GetRemoteDir(), false);
        break;
    case STATECHANGE_REMOTE_DIR_MODIFIED:
        // Same directory, changed contents: the user's selection and expansion are kept.
        ShowListing(state->GetRemoteDir(), true);
        break;
    case STATECHANGE_APPLYFILTER:
        // False: only visibility is checked again, without sorting again.
        ReapplyFilters(false);
        break;
    default:
        break;
    }
}

void CRemoteTreeView::OnOptionsChanged(const changed_options_t& options)
{
    if (options.test(OPTION_FILELIST_NAMESORT)) {
        SetNameSortMode(NameSortModeFromOption(COptions::Get()->GetIntOption(OPTION_FILELIST_NAMESORT)));
        // Children were sorted by the old mode; the merge in UpdateChildren relies on the current
        // order, so everything is sorted again.
        ReapplyFilters(true);
    }
}

// ---- Images

void CRemoteTreeView::CreateFolderImages()
{
    const wxSize size = CThemeProvider::GetIconSize(0);
    // Mask on, with room for the four images added below.
    m_pFolderImages = std::make_unique<wxImageList>(size.x, size.y, true, 4);
    const int dirIndex = GetIconIndex(dir, wxString(), false);
    const int openIndex = GetIconIndex(opened_dir, wxString(), false);
    // The order of these four Adds gives indices 0 to 3, which must match image_listed,
    // image_unlisted, image_listed_open and image_unlisted_open.
    m_pFolderImages->Add(CreateIcon(dirIndex, wxString()));
    m_pFolderImages->Add(CreateIcon(dirIndex, wxS("ART_UNKNOWN")));
    m_pFolderImages->Add(CreateIcon(openIndex, wxString()));
    m_pFolderImages->Add(CreateIcon(openIndex, wxS("ART_UNKNOWN")));
    SetImageList(m_pFolderImages.get());
}

wxBitmap CRemoteTreeView::CreateIcon(int index, const wxString& overlay)
{
    // Composed pixel by pixel: the folder over the tree's background, then
    // the overlay over both, each by its own transparency.
    const wxSize size = CThemeProvider::GetIconSize(0);
    // The background is filled first, so the result is opaque and looks right on this tree's
    // colour.
    wxImage icon(size);
    const wxColour background = GetBackgroundColour();
    icon.SetRGB(wxRect(size), background.Red(), background.Green(), background.Blue());

    // Without a system list or a valid index, the icon is only the background plus the overlay.
    if (wxImageList* system = GetSystemImageList(); system && index >= 0) {
        BlendOnto(icon, system->GetBitmap(index).ConvertToImage());
    }
    if (!overlay.empty()) {
        const wxBitmap art = wxArtProvider::GetBitmap(overlay, wxART_OTHER, size);
        if (art.IsOk()) {
            BlendOnto(icon, art.ConvertToImage());
        }
    }
    return wxBitmap(icon, 32);
}

void CRemoteTreeView::SetFolderImages(const wxTreeItemId& item, bool unlisted)
{
    // Expanded items keep the closed image; only selection shows the open folder.
    const int normal = unlisted ? image_unlisted : image_listed;
    const int selected = unlisted ? image_unlisted_open : image_listed_open;
    // When the normal image already matches, the other three do too, because all four are always
    // set together here, so nothing is set again.
    if (GetItemImage(item, wxTreeItemIcon_Normal) == normal) {
        return;
    }
    SetItemImage(item, normal, wxTreeItemIcon_Normal);
    SetItemImage(item, selected, wxTreeItemIcon_Selected);
    SetItemImage(item, normal, wxTreeItemIcon_Expanded);
    SetItemImage(item, selected, wxTreeItemIcon_SelectedExpanded);
}

// ---- Items and paths

CServerPath CRemoteTreeView::GetPathOfItem(const wxTreeItemId& item) const
{
    std::vector<wxString> labels;
    wxTreeItemId current = item;
    const wxTreeItemId root = GetRootItem();
    // Labels are collected bottom up until an item with data, a top item, is met. Example: "b"
    // under "a" under top "/" collects [b, a], and then "/" + "a" + "b" gives "/a/b".
    while (current.IsOk() && current != root) {
        if (auto* data = static_cast<CItemData*>(GetItemData(current))) {
            CServerPath path = data->m_path;
            for (auto it = labels.rbegin(); it != labels.rend(); ++it) {
                if (!path.AddSegment(*it)) {
                    // A label that cannot be a segment makes the whole path empty, which callers
                    // treat as no path.
                    return CServerPath();
                }
            }
            return path;
        }
        labels.push_back(GetItemText(current));
        current = GetItemParent(current);
    }
    // Reached the root without a top item: empty path.
    return CServerPath();
}

bool CRemoteTreeView::IsPlaceholder(const wxTreeItemId& item) const
{
    // The data check keeps a top item with an empty label from counting as the placeholder.
    return item.IsOk() && GetItemText(item).empty() && !GetItemData(item);
}

bool CRemoteTreeView::SelectionIsAtOrBelow(const wxTreeItemId& item) const
{
    for (wxTreeItemId current = GetSelection(); current.IsOk(); current = GetItemParent(current)) {
        if (current == item) {
            return true;
        }
    }
    return false;
}

wxTreeItemId CRemoteTreeView::GetChildByLabel(const wxTreeItemId& parent, const wxString& label) const
{
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = GetFirstChild(parent, cookie); child.IsOk(); child = GetNextChild(parent, cookie)) {
        if (GetItemText(child) == label) {
            return child;
        }
    }
    return wxTreeItemId();
}

CServerPath CRemoteTreeView::SelectionPath() const
{
    const wxTreeItemId selection = GetSelection();
    return selection.IsOk() ? GetPathOfItem(selection) : CServerPath();
}

bool CRemoteTreeView::CacheLookup(const CServerPath& path, CDirectoryListing& listing) const
{
    CKestrelonEngine* engine = m_pState ? m_pState->GetEngine() : nullptr;
    // Reply 0 from the engine means the listing was found. A missing engine or an empty path
    // counts as not cached.
    return engine && !path.empty() && engine->CacheLookup(path, listing) == 0;
}

bool CRemoteTreeView::HasVisibleSubdirs(const CDirectoryListing& listing, const CFilterManager& filter)
{
    // Without the flag there is no scan at all.
    if (!(listing.m_flags & LISTING_HAS_DIRS)) {
        return false;
    }
    // With no filter active, the flag alone is enough.
    if (!CFilterManager::HasActiveFilters()) {
        return true;
    }
    const wxString path = listing.m_path.GetPath();
    for (unsigned int i = 0; i < listing.GetCount(); ++i) {
        const CDirentry& entry = listing[i];
        if (entry.is_dir() && !EntryFiltered(filter, entry, path)) {
            return true;
        }
    }
    return false;
}

void CRemoteTreeView::AppendDirectory(const wxTreeItemId& parent, const CServerPath& parentPath,
                                      const wxString& name, const CFilterManager& filter)
{
    CServerPath path = parentPath;
    CDirectoryListing listing;
    // A name that cannot be added as a segment is shown as not listed, like a cache miss.
    const bool cached = path.AddSegment(name) && CacheLookup(path, listing);
    if (!cached) {
        const wxTreeItemId child = AppendItem(parent, name, image_unlisted, image_unlisted_open);
        SetFolderImages(child, true);
        return;
    }
    const wxTreeItemId child = AppendItem(parent, name, image_listed, image_listed_open);
    SetFolderImages(child, false);
    if (HasVisibleSubdirs(listing, filter)) {
        // The empty placeholder child gives the item an expand button; MakeParent and ListExpand
        // replace it with real children.
        AppendItem(child, wxString());
    }
}

void CRemoteTreeView::FillItem(const wxTreeItemId& item, const CDirectoryListing& listing)
{
    // Whole subtrees below are dropped; UpdateChildren is the one that keeps them.
    DeleteChildren(item);
    const CFilterManager filter;
    const wxString path = listing.m_path.GetPath();
    for (unsigned int i = 0; i < listing.GetCount(); ++i) {
        const CDirentry& entry = listing[i];
        if (!entry.is_dir() || EntryFiltered(filter, entry, path)) {
            continue;
        }
        AppendDirectory(item, listing.m_path, entry.name, filter);
    }
    // Children are appended in listing order; sorting restores the order that UpdateChildren's
    // merge relies on.
    SortChildren(item);
}

void CRemoteTreeView::UpdateChildren(const wxTreeItemId& item, const CDirectoryListing& listing,
                                     bool selectionMoves)
{
    SetFolderImages(item, false);

    wxTreeItemIdValue cookie;
    const wxTreeItemId first = GetFirstChild(item, cookie);
    // No children, or only the placeholder: nothing to keep, so the children are rebuilt from
    // scratch.
    if (!first.IsOk() || IsPlaceholder(first)) {
        FillItem(item, listing);
        return;
    }

    const CFilterManager filter;
    const wxString pathText = listing.m_path.GetPath();
    std::vector<wxString> names;
    for (unsigned int i = 0; i < listing.GetCount(); ++i) {
        const CDirentry& entry = listing[i];
        if (entry.is_dir() && !EntryFiltered(filter, entry, pathText)) {
            names.push_back(entry.name);
        }
    }
    const int mode = GetNameSortMode();
    // Same comparison as the control's sort, so the names and the existing children are in
    // matching order for the merge.
    std::sort(names.begin(), names.end(),
              [mode](const wxString& a, const wxString& b) { return CompareNames(a, b, mode) < 0; });

    bool appended = false;
    auto removeChild = [&](const wxTreeItemId& child) {
        // Unless `selectionMoves` is set, a child at or above the selection stays, even if the
        // listing no longer has it.
        if (selectionMoves || !SelectionIsAtOrBelow(child)) {
            Delete(child);
        }
    };

    // Walked from the last child through a list of them: the control finds
    // a previous sibling only by searching all of its parent's children.
    std::vector<wxTreeItemId> children;
    for (wxTreeItemId c = first; c.IsOk(); c = GetNextChild(item, cookie)) {
        children.push_back(c);
    }
    auto child = children.rbegin();
    auto name = names.rbegin();
    // Both sequences run from their largest name downward. Example: children [a, c] and names [b,
    // c]: c equals c and is kept; then a < b, so b is appended; names run out, and the loop after
    // this one removes a.
    while (child != children.rend() && name != names.rend()) {
        const int cmp = CompareNames(GetItemText(*child), *name, mode);
        // The child's name is beyond every remaining name, so the listing no longer has it.
        if (cmp > 0) {
            removeChild(*child);
            ++child;
        }
        else if (cmp < 0) {
            // New items go at the end and are not in `children`, so the walk is not disturbed; the
            // sort below puts them in place.
            AppendDirectory(item, listing.m_path, *name, filter);
            appended = true;
            ++name;
        }
        else {
            CServerPath path = listing.m_path;
            CDirectoryListing childListing;
            // A kept child's marks follow the cache: unlisted when there is no cached listing.
            if (!path.AddSegment(*name) || !CacheLookup(path, childListing)) {
                SetFolderImages(*child, true);
            }
            else {
                // A placeholder is added only when the child has no children yet, so an existing
                // subtree stays.
                if (!ItemHasChildren(*child) && HasVisibleSubdirs(childListing, filter)) {
                    AppendItem(*child, wxString());
                }
                SetFolderImages(*child, false);
            }
            ++child;
            ++name;
        }
    }
    for (; child != children.rend(); ++child) {
        removeChild(*child);
    }
    for (; name != names.rend(); ++name) {
        AppendDirectory(item, listing.m_path, *name, filter);
        appended = true;
    }
    // Removals keep the order, so a sort is needed only after appends.
    if (appended) {
        SortChildren(item);
    }
}

wxTreeItemId CRemoteTreeView::MakeParent(CServerPath path, bool expand)
{
    std::deque<wxString> segments;
    // Example: "/a/b" gives the segments "a" and "b", and the loop ends on the top path "/", which
    // goes first.
    while (path.HasParent()) {
        segments.push_front(path.GetLastSegment());
        path = path.GetParent();
    }
    const wxString top = path.GetPath();
    if (top.empty()) {
        // A path without a top has no item to hang from.
        return wxTreeItemId();
    }
    segments.push_front(top);

    const CFilterManager filter;
    wxTreeItemId parent = GetRootItem();
    for (size_t i = 0; i < segments.size(); ++i) {
        const wxString& segment = segments[i];
        if (i > 0) {
            // At step i the path is that segment's own full path; at step 0 it is the top path
            // itself.
            path.AddSegment(segment);
        }
        wxTreeItemIdValue cookie;
        const wxTreeItemId first = GetFirstChild(parent, cookie);
        // A placeholder must go before real children are added; for items below the root,
        // ListExpand then fills the siblings from the cache.
        if (IsPlaceholder(first)) {
            Delete(first);
            if (parent != GetRootItem()) {
                ListExpand(parent);
            }
        }

        wxTreeItemId item = GetChildByLabel(parent, segment);
        if (!item.IsOk()) {
            CDirectoryListing listing;
            const bool cached = CacheLookup(path, listing);
            // Only a path without a parent is a top item and carries its path as data; the tree
            // deletes item data with its item.
            wxTreeItemData* data = path.HasParent() ? nullptr : new CItemData(path);
            item = AppendItem(parent, segment, cached ? image_listed : image_unlisted,
                              cached ? image_listed_open : image_unlisted_open, data);
            SetFolderImages(item, !cached);
            // Keeps the sorted order that UpdateChildren's merge needs.
            SortChildren(parent);
            if (i + 1 < segments.size()) {
                // A new intermediate item gets its siblings from the cache; the last item is left
                // to the caller, ShowListing.
                FillItem(item, listing);
            }
        }
        // The root is hidden and is never expanded; from step 1 each step expands the item above
        // the current one, so every ancestor of the returned item is opened but not the item
        // itself.
        if (expand && i > 0) {
            Expand(parent);
        }
        parent = item;
    }
    return parent;
}

bool CRemoteTreeView::ListExpand(const wxTreeItemId& item)
{
    const CServerPath path = GetPathOfItem(item);
    // An empty path vetoes the expansion.
    if (path.empty()) {
        return false;
    }
    CDirectoryListing listing;
    if (CacheLookup(path, listing)) {
        UpdateChildren(item, listing, false);
        return true;
    }
    SetFolderImages(item, true);
    const wxTreeItemId last = GetLastChild(item);
    // Not cached: the item may open only if its last child is a real one from before, since the
    // placeholder has an empty label.
    return last.IsOk() && !GetItemText(last).empty();
}

// ---- Listings

void CRemoteTreeView::ShowListing(std::shared_ptr<const CDirectoryListing> listing, bool modified)
{
    // The handlers for expansion and selection return early while this is set, so the tree's own
    // changes here request no listing.
    m_updating = true;
    if (!listing) {
        m_expandOnListing = wxTreeItemId();
        // Disconnected: every item goes, and a new empty root takes the old one's place.
        DeleteAllItems();
        AddRoot(wxString());
        m_updating = false;
        // Focus is about to sit on a disabled window, so a forward navigation event is queued on
        // the parent to move it on.
        if (FindFocus() == this) {
            wxNavigationKeyEvent* event = new wxNavigationKeyEvent();
            event->SetDirection(true);
            event->SetFromTab(true);
            event->SetEventObject(GetParent());
            event->SetCurrentFocus(this);
            GetParent()->GetEventHandler()->QueueEvent(event);
        }
        Disable();
        // The item the menu was opened on no longer exists.
        m_menuItem = wxTreeItemId();
        return;
    }

    Enable();
    // Nothing the tree shows changed, but the tree stays enabled.
    if (!ShowsDirectoryChanges(listing->m_flags)) {
        m_updating = false;
        return;
    }

    const wxTreeItemId item = MakeParent(listing->m_path, !modified);
    if (!item.IsOk()) {
        m_updating = false;
        return;
    }
    // An open item, or one waiting to open after activation, is merged; a closed one drops its
    // children for a placeholder, so no stale subtree is kept.
    if (IsExpanded(item) || item == m_expandOnListing) {
        UpdateChildren(item, *listing, !modified);
        if (item == m_expandOnListing) {
            Expand(item);
        }
    }
    else {
        DeleteChildren(item);
        if (HasVisibleSubdirs(*listing, CFilterManager())) {
            AppendItem(item, wxString());
        }
    }
    // An expand request is used up by the first listing shown.
    m_expandOnListing = wxTreeItemId();
    SetFolderImages(item, false);
    if (!modified) {
        // Only a new current directory moves the selection to its item.
        SelectItemQuietly(item);
    }
    m_updating = false;
}

void CRemoteTreeView::ReapplyFilters(bool resort)
{
    struct Work
    {
        wxTreeItemId item;
        CServerPath path;
    };
    // Breadth first from the top items, with each item's path carried along rather than rebuilt
    // from labels.
    std::deque<Work> work;
    wxTreeItemIdValue cookie;
    const wxTreeItemId root = GetRootItem();
    if (!root.IsOk()) {
        return;
    }
    for (wxTreeItemId top = GetFirstChild(root, cookie); top.IsOk(); top = GetNextChild(root, cookie)) {
        CServerPath path = GetPathOfItem(top);
        if (!path.empty()) {
            work.push_back({top, path});
        }
    }

    const CFilterManager filter;
    auto childPath = [](const CServerPath& parent, const wxString& label) {
        CServerPath path = parent;
        // The placeholder's empty label gives an empty path, so it is never queued.
        if (label.empty() || !path.AddSegment(label)) {
            path.clear();
        }
        return path;
    };
    while (!work.empty()) {
        const Work current = work.front();
        work.pop_front();
        if (resort) {
            SortChildren(current.item);
        }
        CDirectoryListing listing;
        if (CacheLookup(current.path, listing)) {
            // A cached listing decides visibility by full entries; the selection is kept.
            UpdateChildren(current.item, listing, false);
            wxTreeItemIdValue c;
            for (wxTreeItemId child = GetFirstChild(current.item, c); child.IsOk();
                 child = GetNextChild(current.item, c)) {
                const CServerPath path = childPath(current.path, GetItemText(child));
                if (!path.empty()) {
                    work.push_back({child, path});
                }
            }
            continue;
        }
        // No listing: only the label is known, so the entry is judged by its name with an empty
        // time.
        const bool active = CFilterManager::HasActiveFilters();
        const wxString pathText = current.path.GetPath();
        // A snapshot, because children are deleted while the loop runs.
        std::vector<wxTreeItemId> children;
        wxTreeItemIdValue c;
        for (wxTreeItemId child = GetFirstChild(current.item, c); child.IsOk();
             child = GetNextChild(current.item, c)) {
            children.push_back(child);
        }
        for (const wxTreeItemId& child : children) {
            const wxString label = GetItemText(child);
            const CServerPath path = childPath(current.path, label);
            if (path.empty()) {
                continue;
            }
            if (active && filter.FilenameFiltered(label, pathText, true, -1, false, 0, CTimestamp()) &&
                !SelectionIsAtOrBelow(child)) {
                Delete(child);
                continue;
            }
            work.push_back({child, path});
        }
    }
}

// ---- Selection and expansion

void CRemoteTreeView::OnItemExpanding(wxTreeEvent& event)
{
    // Changes made by the tree itself must not list directories.
    if (m_updating || !event.GetItem().IsOk()) {
        return;
    }
    if (ListExpand(event.GetItem())) {
        Refresh(false);
    }
    else {
        // The item stays closed; it opens once its listing is cached.
        event.Veto();
    }
}

void CRemoteTreeView::OnSelectionChanged(wxTreeEvent& event)
{
    // An activation counts only as long as its item stays selected.
    if (event.GetItem() != m_expandOnListing) {
        m_expandOnListing = wxTreeItemId();
    }
    // The hidden root is selected by the control itself whenever nothing
    // else is: that is no choice of the user's.
    if (m_updating || !event.GetItem().IsOk() || event.GetItem() == GetRootItem()) {
        return;
    }
    // No directory change is requested while the remote side is busy.
    if (!m_pState->IsRemoteIdle()) {
        wxBell();
        return;
    }
    const CServerPath path = GetPathOfItem(event.GetItem());
    if (path.empty()) {
        return;
    }
    // The listing that comes back arrives through STATECHANGE_REMOTE_DIR in ShowListing, which
    // selects the item.
    m_pState->ChangeRemoteDir(path, wxString(), 0, false);
}

void CRemoteTreeView::OnItemActivated(wxTreeEvent& event)
{
    // ShowListing expands this item when its listing arrives; Skip lets the control's own handling
    // go on.
    m_expandOnListing = GetSelection();
    event.Skip();
}
