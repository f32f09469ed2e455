/*
 * Keeps the local directory tree: a Desktop root with Home, Documents and Computer, whose children
 * are the mount points in path order. Directories are read lazily: an unread item holds one
 * empty-text placeholder child, which may remember a subdirectory name, so the expand button
 * shows; expanding replaces it through DisplayDir. The tree follows the tab's directory through
 * ShowDir and sets it when the user selects an item, with m_quietSelection marking the tree's own
 * selection changes so they are not sent back. Resync merges expanded items with the disk, and
 * mount changes and volume labels reach the GUI thread from the mount watcher and the label
 * thread.
 */
#include "interface/views/local/local_tree_view.h"

#include "engine/local/local_file_system.h"
#include "interface/app/gui_thread_events.h"
#include "interface/app/message_box.h"
#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/app/startup_profile.h"
#include "interface/filters/filter_manager.h"
#include "interface/tab/state.h"
#include "interface/views/local/local_tree_item_data.h"
#include "interface/views/local/local_tree_view_drop_target.h"
#include "interface/views/local/volume_label_thread.h"
#include "interface/views/name_order.h"
#include "platform/mount_watcher.h"
#include "platform/xdg_dirs.h"

#include <wx/intl.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <algorithm>
#include <deque>

#include <sys/stat.h>

namespace {

// Appends '/' unless it is already there; an empty path becomes "/".
wxString WithSeparator(wxString path)
{
    if (path.empty() || path.Last() != '/') {
        path += '/';
    }
    return path;
}

// The folder when it exists, else the home directory.
wxString FolderOrHome(const std::string& folder)
{
    // stat must succeed and report a directory; the home directory is used without such a check.
    struct stat st{};
    if (!folder.empty() && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        return WithSeparator(wxString::FromUTF8(folder));
    }
    return WithSeparator(wxString::FromUTF8(ks::platform::HomeDir()));
}

// Orders names as the tree's children are sorted, ties by the exact text.
int CompareForTree(const wxString& a, const wxString& b, int mode)
{
    // Breaking ties by the exact text gives a strict order even for names CompareNames calls
    // equal. Resync's merge needs this to pair names with children.
    const int r = CompareNames(a, b, mode);
    return r ? r : a.compare(b);
}

}  // namespace

// Computer's drive items come from DisplayDrives before it is expanded; the commands and the drop
// target are set up last.
CLocalTreeView::CLocalTreeView(wxWindow* parent, wxWindowID id, CState& state, CQueueView* queueView)
    : wxTreeCtrlEx(parent, id, wxDefaultPosition, wxDefaultSize,
                   wxTR_EDIT_LABELS | wxTR_LINES_AT_ROOT | wxTR_HAS_BUTTONS | wxBORDER_NONE | wxTAB_TRAVERSAL)
    , CSystemImageList(16)
    , CStateEventHandler(&state)
    , m_pQueueView(queueView)
{
    AddStartupProfileRecord(wxS("CLocalTreeView::CLocalTreeView"));
    SetImageList(GetSystemImageList());
    m_folderIcon = GetIconIndex(dir);
    m_openFolderIcon = GetIconIndex(opened_dir);

    state.RegisterHandler(this, STATECHANGE_LOCAL_DIR);
    state.RegisterHandler(this, STATECHANGE_APPLYFILTER);

    SetNameSortMode(NameSortModeFromOption(COptions::Get()->GetIntOption(OPTION_FILELIST_NAMESORT)));
    RegisterOption(OPTION_FILELIST_NAMESORT);

    Bind(wxEVT_TREE_ITEM_EXPANDING, &CLocalTreeView::OnItemExpanding, this);
    Bind(wxEVT_TREE_SEL_CHANGED, &CLocalTreeView::OnSelectionChanged, this);
    Bind(EVT_VOLUME_LABEL_READY, &CLocalTreeView::OnVolumesEnumerated, this);
    Bind(EVT_VOLUME_SCAN_FINISHED, &CLocalTreeView::OnVolumesEnumerated, this);

    m_desktopItem = AddRoot(_("Desktop"), GetThemeIconIndex(wxS("user-desktop")), -1,
                            new CLocalTreePathData(FolderOrHome(ks::platform::DesktopDir())));
    m_homeItem = AddSpecialItem(m_desktopItem, _("Home"), wxS("user-home"),
                                WithSeparator(wxString::FromUTF8(ks::platform::HomeDir())));
    m_documentsItem = AddSpecialItem(m_desktopItem, _("Documents"), wxS("folder-documents"),
                                     FolderOrHome(ks::platform::DocumentsDir()));
    m_computerItem = AddSpecialItem(m_desktopItem, _("Computer"), wxS("computer"), wxS("/"));

    DisplayDrives();
    Expand(m_desktopItem);
    Expand(m_computerItem);

    BindCommands();
    SetDropTarget(new CLocalTreeViewDropTarget(this));
}

// Both of these hold `this`: the label thread was given it and the watcher's callback captures it.
// They are therefore released while the view is still whole.
CLocalTreeView::~CLocalTreeView()
{
    // The framework's tree deletes its items after this part is gone.
    Unbind(wxEVT_TREE_DELETE_ITEM, &CLocalTreeView::OnDeleteItem, this);
    m_pLabelThread.reset();
    m_pMountWatcher.reset();
}

wxTreeItemId CLocalTreeView::AddSpecialItem(const wxTreeItemId& parent, const wxString& text, const wxString& icon,
                                            const wxString& path)
{
    const int image = GetThemeIconIndex(icon);
    return AppendItem(parent, text, image, image, new CLocalTreePathData(path));
}

// The open-folder icon is used when the item is selected, and when it is selected and expanded.
wxTreeItemId CLocalTreeView::AppendDirItem(const wxTreeItemId& parent, const wxString& name, const wxString& path)
{
    const wxTreeItemId item = AppendItem(parent, name, m_folderIcon, m_openFolderIcon, new CLocalTreePathData(path));
    SetItemImage(item, m_openFolderIcon, wxTreeItemIcon_SelectedExpanded);
    return item;
}

void CLocalTreeView::OnStateChange(CState* state, t_statechange_notifications notification, const wxString&,
                                   const void*)
{
    // A filter change can hide or reveal directories, so the tree is resynced.
    if (notification == STATECHANGE_LOCAL_DIR) {
        ShowDir(state->GetLocalDir().GetPath());
    }
    else if (notification == STATECHANGE_APPLYFILTER) {
        Resync();
    }
}

void CLocalTreeView::OnOptionsChanged(const changed_options_t& options)
{
    if (!options.test(OPTION_FILELIST_NAMESORT)) {
        return;
    }
    SetNameSortMode(NameSortModeFromOption(COptions::Get()->GetIntOption(OPTION_FILELIST_NAMESORT)));
    // Resync walks the children in the new order.
    SortRecursively(m_computerItem);
    Resync();
}

// An item's children are sorted only when it has a non-placeholder child. Computer's children are
// never sorted here, because AddDrive keeps its mounts in path order. Every child is then visited.
void CLocalTreeView::SortRecursively(const wxTreeItemId& item)
{
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = GetFirstChild(item, cookie); child.IsOk(); child = GetNextChild(item, cookie)) {
        if (item != m_computerItem && !IsPlaceholder(child)) {
            SortChildren(item);
            break;
        }
    }
    for (wxTreeItemId child = GetFirstChild(item, cookie); child.IsOk(); child = GetNextChild(item, cookie)) {
        SortRecursively(child);
    }
}

// ---- Items and paths

wxString CLocalTreeView::GetPathOfItem(const wxTreeItemId& item) const
{
    // Invalid items and items without path data, such as placeholders, give "/".
    if (!item.IsOk()) {
        return wxS("/");
    }
    const auto* data = dynamic_cast<CLocalTreePathData*>(GetItemData(item));
    return data ? data->m_path : wxString(wxS("/"));
}

bool CLocalTreeView::IsPlaceholder(const wxTreeItemId& item) const
{
    // Placeholders are the items with empty text.
    return item.IsOk() && GetItemText(item).empty();
}

wxTreeItemId CLocalTreeView::FindChildByName(const wxTreeItemId& parent, const wxString& name) const
{
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = GetFirstChild(parent, cookie); child.IsOk(); child = GetNextChild(parent, cookie)) {
        if (GetItemText(child) == name) {
            return child;
        }
    }
    return wxTreeItemId();
}

// A fresh CFilterManager is asked for every name.
bool CLocalTreeView::Filtered(const wxString& name, const wxString& path, int mode, const CTimestamp& time) const
{
    CFilterManager filters;
    return filters.FilenameFiltered(name, path, true, -1, true, mode, time);
}

// Logging is silenced while reading. Returns false only when the listing can't start; `each` gets
// name, mode and time for every entry and ends the walk by returning false.
bool CLocalTreeView::ReadSubdirs(const wxString& dirname,
                                 const std::function<bool(const wxString&, int, const CTimestamp&)>& each)
{
    wxLogNull noLog;
    CLocalFileSystem fs;
    if (!fs.BeginFindFiles(dirname, true)) {
        return false;
    }
    wxString name;
    bool isLink = false;
    bool isDir = false;
    int64_t size = -1;
    CTimestamp time;
    int mode = 0;
    while (fs.GetNextFile(name, isLink, isDir, &size, &time, &mode) && each(name, mode, time)) {
    }
    return true;
}

// Deleting the selected item changes the selection; the flag keeps that change from altering the
// tab's directory.
void CLocalTreeView::DeleteQuietly(const wxTreeItemId& item)
{
    m_quietSelection = true;
    Delete(item);
    m_quietSelection = false;
}

// ---- Reading directories

void CLocalTreeView::DisplayDir(const wxTreeItemId& parent, const wxString& dirname, const wxString& knownSubdir)
{
    // `knownSubdir` is added even when it is filtered or missing on disk, so a path being shown
    // always gets its item.
    std::vector<wxString> names;
    bool knownFound = false;
    const bool read = ReadSubdirs(dirname, [&](const wxString& name, int mode, const CTimestamp& time) {
        if (!knownSubdir.empty() && name == knownSubdir) {
            knownFound = true;
            names.push_back(name);
        }
        else if (!Filtered(name, dirname, mode, time)) {
            names.push_back(name);
        }
        return true;
    });
    // If the directory can't be read and there is a known subdir, only that item is added, if
    // missing, and the other children stay. Without a known subdir the children are cleared.
    if (!read) {
        if (!knownSubdir.empty()) {
            if (!FindChildByName(parent, knownSubdir).IsOk()) {
                const wxTreeItemId item = AppendDirItem(parent, knownSubdir, dirname + knownSubdir + wxS("/"));
                UpdatePlaceholder(item, dirname + knownSubdir + wxS("/"));
            }
        }
        else {
            m_quietSelection = true;
            DeleteChildren(parent);
            m_quietSelection = false;
        }
        return;
    }

    // The children are rebuilt from scratch, each new item gets its placeholder, and then they are
    // sorted.
    m_quietSelection = true;
    DeleteChildren(parent);
    m_quietSelection = false;

    if (!knownSubdir.empty() && !knownFound) {
        names.push_back(knownSubdir);
    }
    for (const wxString& name : names) {
        const wxString path = dirname + name + wxS("/");
        UpdatePlaceholder(AppendDirItem(parent, name, path), path);
    }
    SortChildren(parent);
}

// Returns the first unfiltered subdirectory name, or empty when there is none or the directory
// can't be read. Reading stops at the first hit.
wxString CLocalTreeView::HasSubdir(const wxString& dirname)
{
    wxString found;
    ReadSubdirs(dirname, [&](const wxString& name, int mode, const CTimestamp& time) {
        if (Filtered(name, dirname, mode, time)) {
            return true;
        }
        found = name;
        return false;
    });
    return found;
}

// Returns false when the item already has real children, i.e. it was read, and true otherwise. A
// placeholder whose remembered subdirectory is still an unfiltered directory is kept as is.
// Otherwise HasSubdir looks for another, which either replaces the placeholder's data or goes into
// a new placeholder. If there is none, the placeholder is removed and the item shows no expand
// button.
bool CLocalTreeView::UpdatePlaceholder(const wxTreeItemId& item, const wxString& dirname)
{
    wxTreeItemIdValue cookie;
    const wxTreeItemId child = GetFirstChild(item, cookie);
    if (child.IsOk() && !IsPlaceholder(child)) {
        return false;
    }
    if (child.IsOk()) {
        if (const auto* known = dynamic_cast<CTreeItemData*>(GetItemData(child))) {
            const wxString path = WithSeparator(dirname) + known->m_knownSubdir;
            bool isLink = false;
            int64_t size = -1;
            CTimestamp time;
            int mode = 0;
            if (CLocalFileSystem::GetFileInfo(path, isLink, &size, &time, &mode) == CLocalFileSystem::dir &&
                !Filtered(known->m_knownSubdir, dirname, mode, time)) {
                return true;
            }
        }
    }
    const wxString subdir = HasSubdir(dirname);
    if (!subdir.empty()) {
        if (child.IsOk()) {
            delete GetItemData(child);
            SetItemData(child, new CTreeItemData(subdir));
        }
        else {
            AppendItem(item, wxString(), -1, -1, new CTreeItemData(subdir));
        }
    }
    else if (child.IsOk()) {
        DeleteQuietly(child);
    }
    return true;
}

void CLocalTreeView::OnItemExpanding(wxTreeEvent& event)
{
    const wxTreeItemId item = event.GetItem();
    wxTreeItemIdValue cookie;
    const wxTreeItemId child = GetFirstChild(item, cookie);
    // Only an unread item is read. An item without children gives an invalid child, which isn't a
    // placeholder, so nothing is read for it.
    if (!IsPlaceholder(child)) {
        return;
    }
    DisplayDir(item, GetPathOfItem(item));
}

// ---- Following the tab's directory

void CLocalTreeView::OnSelectionChanged(wxTreeEvent& event)
{
    // Selections made by the tree itself don't change the tab's directory.
    if (m_quietSelection) {
        event.Skip();
        return;
    }
    const wxTreeItemId item = event.GetItem();
    if (!item.IsOk()) {
        return;
    }
    wxString error;
    if (m_pState->SetLocalDir(GetPathOfItem(item), &error, true)) {
        return;
    }
    if (!error.empty()) {
        wxMessageBoxEx(error, _("Failed to change directory"), wxICON_INFORMATION);
    }
    else {
        wxBell();
    }
    // After a failed change, the previous item is selected again, quietly.
    SelectItemQuietly(event.GetOldItem());
}

void CLocalTreeView::ShowDir(const wxString& dir)
{
    // Showing the same directory again only resyncs.
    if (dir == m_shownDir) {
        Resync();
        return;
    }
    // m_shownDir is set before the lookup, so even a path outside every mount counts as shown and
    // clears the selection.
    m_shownDir = dir;

    wxString shown;
    wxArrayString rest;
    const wxTreeItemId nearest = FindNearestItem(dir, shown, rest);
    if (!nearest.IsOk()) {
        SelectItemQuietly(wxTreeItemId());
        return;
    }
    if (rest.empty()) {
        SelectItemQuietly(nearest);
        return;
    }
    SelectItemQuietly(AddPathItems(nearest, shown, rest));
}

// Takes the mount with the longest path that starts `dir`: for "/home/u/docs/" with "/" and
// "/home/" mounted, that is "/home/". "/homes/x/" doesn't start with "/home/". Existing items are
// then followed: with "u" present but not "docs", the result is "u", with `shown` "/home/u/" and
// `rest` ["docs"].
wxTreeItemId CLocalTreeView::FindNearestItem(const wxString& dir, wxString& shown, wxArrayString& rest) const
{
    // The mount point that is the longest prefix of the path.
    wxTreeItemId item;
    size_t longest = 0;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = GetFirstChild(m_computerItem, cookie); child.IsOk();
         child = GetNextChild(m_computerItem, cookie)) {
        const wxString path = GetPathOfItem(child);
        if (dir.StartsWith(path) && (!item.IsOk() || path.size() > longest)) {
            item = child;
            longest = path.size();
        }
    }
    if (!item.IsOk()) {
        return item;
    }
    shown = GetPathOfItem(item);
    // '\0' turns escaping off. The trailing '/' leaves a last empty segment, which ends the walk.
    const wxArrayString segments = wxSplit(dir.Mid(shown.size()), '/', '\0');
    size_t i = 0;
    for (; i < segments.size() && !segments[i].empty(); ++i) {
        const wxTreeItemId child = FindChildByName(item, segments[i]);
        if (!child.IsOk()) {
            break;
        }
        item = child;
        shown += segments[i] + wxS("/");
    }
    for (; i < segments.size(); ++i) {
        if (!segments[i].empty()) {
            rest.push_back(segments[i]);
        }
    }
    return item;
}

// DisplayDir reads each level with the next segment as its known subdir, so that item exists even
// when it is filtered or the directory is unreadable. An invalid item comes back if it still can't
// be found.
wxTreeItemId CLocalTreeView::AddPathItems(wxTreeItemId item, wxString path, const wxArrayString& segments)
{
    for (const wxString& segment : segments) {
        DisplayDir(item, path, segment);
        item = FindChildByName(item, segment);
        if (!item.IsOk()) {
            return item;
        }
        path += segment + wxS("/");
    }
    return item;
}

// ---- Keeping in line with the disk

void CLocalTreeView::Resync()
{
    // Walks from the expanded mounts, comparing each queued item's children with its directory on
    // disk.
    wxLogNull noLog;
    struct t_treeDir
    {
        wxString dirPath;
        wxTreeItemId dirItem;
    };
    std::deque<t_treeDir> work;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId drive = GetFirstChild(m_computerItem, cookie); drive.IsOk();
         drive = GetNextChild(m_computerItem, cookie)) {
        if (IsExpanded(drive)) {
            work.push_back({GetPathOfItem(drive), drive});
        }
    }

    const wxTreeItemId selection = GetSelection();
    // True when the item is the selection or one of its ancestors; such items are kept even when
    // they are gone from disk.
    auto holdsSelection = [this, &selection](wxTreeItemId item) {
        for (wxTreeItemId i = selection; i.IsOk(); i = GetItemParent(i)) {
            if (i == item) {
                return true;
            }
        }
        return false;
    };

    while (!work.empty()) {
        const t_treeDir dir = work.front();
        work.pop_front();

        std::vector<wxTreeItemId> children;
        for (wxTreeItemId child = GetFirstChild(dir.dirItem, cookie); child.IsOk();
             child = GetNextChild(dir.dirItem, cookie)) {
            if (!IsPlaceholder(child)) {
                children.push_back(child);
            }
        }

        std::vector<wxString> names;
        const bool read = ReadSubdirs(dir.dirPath, [&](const wxString& name, int mode, const CTimestamp& time) {
            if (!Filtered(name, dir.dirPath, mode, time)) {
                names.push_back(name);
            }
            return true;
        });
        // If the directory can't be read, its children stay and each one is still visited.
        if (!read) {
            for (const wxTreeItemId& child : children) {
                work.push_back({dir.dirPath + GetItemText(child) + wxS("/"), child});
            }
            continue;
        }
        const int sortMode = GetNameSortMode();
        // The names get the same order as the children, so the two lists can be merged.
        std::sort(names.begin(), names.end(),
                  [sortMode](const wxString& a, const wxString& b) { return CompareForTree(a, b, sortMode) < 0; });

        // The merge runs from the end. Equal names keep the child; a child sorting after the
        // current name is gone from disk; a name sorting after the current child is new. E.g. with
        // children [a, c] and names [a, b]: c against b deletes c, a against b appends b, and a
        // against a matches.
        bool appended = false;
        auto name_it = names.rbegin();
        auto child_it = children.rbegin();
        while (name_it != names.rend() || child_it != children.rend()) {
            int order = 0;
            if (name_it == names.rend()) {
                order = 1;
            }
            else if (child_it == children.rend()) {
                order = -1;
            }
            else {
                order = CompareForTree(GetItemText(*child_it), *name_it, sortMode);
            }
            if (order == 0) {
                const wxString path = dir.dirPath + *name_it + wxS("/");
                // Expanded children, and children that UpdatePlaceholder reports as already read,
                // are queued at the front to be checked in turn.
                if (IsExpanded(*child_it) || !UpdatePlaceholder(*child_it, path)) {
                    work.push_front({path, *child_it});
                }
                ++name_it;
                ++child_it;
            }
            else if (order > 0) {
                // Gone from the disk.
                if (!holdsSelection(*child_it)) {
                    DeleteQuietly(*child_it);
                }
                ++child_it;
            }
            else {
                const wxString path = dir.dirPath + *name_it + wxS("/");
                UpdatePlaceholder(AppendDirItem(dir.dirItem, *name_it, path), path);
                appended = true;
                ++name_it;
            }
        }
        // New items were appended at the end, so the children are sorted again.
        if (appended) {
            SortChildren(dir.dirItem);
        }
    }
}

// ---- Mount points

void CLocalTreeView::DisplayDrives()
{
    AddStartupProfileRecord(wxS("CLocalTreeView::DisplayDrives"));
    // The watcher's callback passes RescanMounts to ks::gui::CallOnGuiThread instead of running it
    // itself. Mounts start without labels, and the label thread adds them later.
    m_pMountWatcher = std::make_unique<ks::platform::MountWatcher>([this] { ks::gui::CallOnGuiThread(*this, [this] { RescanMounts(); }); });
    const std::vector<ks::platform::MountPoint>& mounts = m_pMountWatcher->Mounts();
    for (const ks::platform::MountPoint& mount : mounts) {
        AddDrive(mount, wxString());
    }
    StartLabelThread(mounts);
}

void CLocalTreeView::StartLabelThread(const std::vector<ks::platform::MountPoint>& mounts)
{
    m_pLabelThread = std::make_unique<CVolumeDescriptionEnumeratorThread>(this, mounts);
    // A thread that reports Failed is dropped, and the drives keep their bare paths.
    if (m_pLabelThread->Failed()) {
        m_pLabelThread.reset();
    }
}

wxTreeItemId CLocalTreeView::AddDrive(const ks::platform::MountPoint& mount, const wxString& label)
{
    const wxString path = WithSeparator(wxString::FromUTF8(mount.path));
    const wxString text =
        label.empty() ? wxString::FromUTF8(mount.path) : wxString::FromUTF8(mount.path) + wxS(" (") + label + wxS(")");
    // Mounts under /media/ or /run/media/ get the removable-media icon.
    const bool removable = mount.path.rfind("/media/", 0) == 0 || mount.path.rfind("/run/media/", 0) == 0;
    const int icon = GetThemeIconIndex(removable ? wxS("drive-removable-media") : wxS("drive-harddisk"));

    // After every mount whose path sorts first ("/" first of all).
    wxTreeItemId previous;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = GetFirstChild(m_computerItem, cookie); child.IsOk();
         child = GetNextChild(m_computerItem, cookie)) {
        const wxString childPath = GetPathOfItem(child);
        // A path that is already shown only gets its new text.
        if (childPath == path) {
            SetItemText(child, text);
            return child;
        }
        if (childPath < path) {
            previous = child;
        }
    }
    // Children are kept in plain string order: adding "/boot/" among "/" and "/home/" inserts it
    // after "/". With no smaller path, the item goes first.
    const wxTreeItemId item = previous.IsOk()
                                  ? InsertItem(m_computerItem, previous, text, icon, icon, new CLocalTreePathData(path))
                                  : PrependItem(m_computerItem, text, icon, icon, new CLocalTreePathData(path));
    // An empty child without data makes the mount expandable. UpdatePlaceholder finds no
    // remembered name there and asks HasSubdir.
    AppendItem(item, wxString());
    return item;
}

void CLocalTreeView::RemoveDrive(const wxString& path)
{
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = GetFirstChild(m_computerItem, cookie); child.IsOk();
         child = GetNextChild(m_computerItem, cookie)) {
        // Paths are compared with their trailing '/', which OnVolumeChange adds.
        if (GetPathOfItem(child) == path) {
            DeleteQuietly(child);
            return;
        }
    }
}

void CLocalTreeView::OnVolumeChange(const std::vector<ks::platform::MountPoint>& added,
                                    const std::vector<std::string>& removed)
{
    // Nothing is done before the Computer item exists.
    if (!m_computerItem.IsOk()) {
        return;
    }
    for (const std::string& path : removed) {
        RemoveDrive(WithSeparator(wxString::FromUTF8(path)));
    }
    for (const ks::platform::MountPoint& mount : added) {
        AddDrive(mount, wxString::FromUTF8(ks::platform::ReadMountLabel(mount)));
    }
    // With Computer selected, the tab's local listing is refreshed as well.
    if (GetSelection() == m_computerItem) {
        m_pState->RefreshLocal();
    }
}

void CLocalTreeView::RescanMounts()
{
    if (!m_pMountWatcher) {
        return;
    }
    std::vector<ks::platform::MountPoint> added;
    std::vector<std::string> removed;
    m_pMountWatcher->Rescan(added, removed);
    if (!added.empty() || !removed.empty()) {
        OnVolumeChange(added, removed);
    }
}

void CLocalTreeView::OnVolumesEnumerated(wxCommandEvent& event)
{
    // Events that arrive after the thread was released are ignored.
    if (!m_pLabelThread) {
        return;
    }
    const std::vector<t_volumeLabel> labels = m_pLabelThread->TakeLabels();
    // The last labels are still applied after the finish event releases the thread.
    if (event.GetEventType() == EVT_VOLUME_SCAN_FINISHED) {
        m_pLabelThread.reset();
    }
    wxTreeItemIdValue cookie;
    for (const t_volumeLabel& label : labels) {
        const wxString path = WithSeparator(label.driveName);
        for (wxTreeItemId child = GetFirstChild(m_computerItem, cookie); child.IsOk();
             child = GetNextChild(m_computerItem, cookie)) {
            if (GetPathOfItem(child) == path) {
                // Each label is matched to the mount with the same path and shown as "path
                // (label)"; labels for unknown paths are dropped.
                SetItemText(child, label.driveName + wxS(" (") + label.labelText + wxS(")"));
                break;
            }
        }
    }
}
