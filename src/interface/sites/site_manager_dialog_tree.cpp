// The Site Manager's operations on the tree: new entries, copies, renaming,
// deleting, the export of a subtree, and copying or moving a subtree (by a
// drag). Nothing reaches the file before OK or Connect.

#include "interface/sites/site_manager_dialog.h"

#include "engine/utf16.h"
#include "interface/app/message_box.h"
#include "interface/app/xml_file.h"
#include "interface/dialogs/conditional_dialog.h"
#include "interface/sites/site_manager_drop_target.h"

#include <tinyxml.h>

#include <wx/dnd.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/xrc/xmlres.h>

#include <deque>
#include <utility>

namespace {

// An empty string on cancel tells Export to stop without writing.
wxString ChooseExportFile(wxWindow* parent)
{
    wxFileDialog chooser(parent, _("Select file for exported sites"), wxString(), wxS("sites.xml"),
                         _("XML files (*.xml)|*.xml"), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    return chooser.ShowModal() == wxID_OK ? chooser.GetPath() : wxString();
}

// A function-local static holds an optional replacement chooser that all dialogs share; while it
// is empty, Export uses the file dialog.
CSiteManagerDialog::ExportFileChooser& ExportChooser()
{
    static CSiteManagerDialog::ExportFileChooser chooser;
    return chooser;
}

}  // namespace

// Installs the new chooser and returns the previous one so the caller can restore it; installing
// an empty one brings back the file dialog.
CSiteManagerDialog::ExportFileChooser CSiteManagerDialog::SetExportFileChooser(ExportFileChooser chooser)
{
    return std::exchange(ExportChooser(), std::move(chooser));
}

// Looks only at direct children, compares case-insensitively as UTF-16 and skips except, so
// "Server" and "server" count as the same name.
bool CSiteManagerDialog::HasChildLabelled(const wxTreeItemId& parent, const wxString& label,
                                          const wxTreeItemId& except) const
{
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = m_tree->GetFirstChild(parent, cookie); child;
         child = m_tree->GetNextChild(parent, cookie)) {
        if (child != except && CompareUtf16NoCase(m_tree->GetItemText(child), label) == 0) {
            return true;
        }
    }
    return false;
}

// Tries the name itself, then "name 3", "name 4" and so on, skipping 2. For example, with "New
// site" and "New site 3" present it returns "New site 4".
wxString CSiteManagerDialog::FindFirstFreeName(const wxTreeItemId& parent, const wxString& name) const
{
    wxString candidate = name;
    for (int number = 3; HasChildLabelled(parent, candidate); ++number) {
        candidate = wxString::Format(wxS("%s %d"), name, number);
    }
    return candidate;
}

// Items the user may not rename, delete or drag away: the null item, the root, "My Sites" and
// everything predefined.
bool CSiteManagerDialog::IsFixedItem(const wxTreeItemId& item) const
{
    return !item || item == m_tree->GetRootItem() || item == m_ownSites || IsPredefinedItem(item);
}

wxTreeItemId CSiteManagerDialog::AppendFolder(const wxTreeItemId& parent, const wxString& label)
{
    const wxTreeItemId item = m_tree->AppendItem(parent, label, imageFolder);
    m_tree->SetItemImage(item, imageFolderOpen, wxTreeItemIcon_Expanded);
    m_tree->SetItemImage(item, imageFolderOpen, wxTreeItemIcon_SelectedExpanded);
    return item;
}

// Sorts the new item among its siblings, scrolls to it, selects it and starts label editing, so
// the user can name it at once.
void CSiteManagerDialog::ShowNewItem(const wxTreeItemId& item)
{
    m_tree->SortChildren(m_tree->GetItemParent(item));
    m_tree->EnsureVisible(item);
    m_tree->SelectItem(item);
    m_tree->EditLabel(item);
}

// Climbs from a selected site or bookmark to the nearest item without data, so a folder is never
// placed under a site. The current item is verified before the selection moves away from it.
void CSiteManagerDialog::OnNewFolder(wxCommandEvent&)
{
    wxTreeItemId parent = m_tree->GetSelection();
    if (!parent || IsPredefinedItem(parent)) {
        return;
    }
    while (GetData(parent)) {
        parent = m_tree->GetItemParent(parent);
    }
    if (!Verify()) {
        return;
    }
    ShowNewItem(AppendFolder(parent, FindFirstFreeName(parent, _("New folder"))));
}

void CSiteManagerDialog::OnNewSite(wxCommandEvent&)
{
    wxTreeItemId parent = m_tree->GetSelection();
    if (!parent || IsPredefinedItem(parent)) {
        return;
    }
    while (GetData(parent)) {
        parent = m_tree->GetItemParent(parent);
    }
    if (!Verify()) {
        return;
    }
    InsertSite(parent, CServer(), false);
}

// connected_item becomes 0 when connected is set and -1 otherwise; the tree owns the new data from
// AppendItem on.
void CSiteManagerDialog::InsertSite(const wxTreeItemId& parent, const CServer& server, bool connected)
{
    auto* data = new CSiteManagerItemData_Site(server);
    data->connected_item = connected ? 0 : -1;
    ShowNewItem(m_tree->AppendItem(parent, FindFirstFreeName(parent, _("New site")), imageSite, imageSite, data));
}

// With a bookmark selected, the new bookmark goes under its parent site, so bookmarks are never
// nested.
void CSiteManagerDialog::OnNewBookmark(wxCommandEvent&)
{
    wxTreeItemId item = m_tree->GetSelection();
    CSiteManagerItemData* data = GetData(item);
    if (!data || IsPredefinedItem(item)) {
        return;
    }
    if (data->type == CSiteManagerItemData::BOOKMARK) {
        item = m_tree->GetItemParent(item);
    }
    if (!Verify()) {
        return;
    }
    InsertBookmark(item);
}

void CSiteManagerDialog::InsertBookmark(const wxTreeItemId& site)
{
    auto* data = new CSiteManagerItemData(CSiteManagerItemData::BOOKMARK);
    ShowNewItem(
        m_tree->AppendItem(site, FindFirstFreeName(site, _("New bookmark")), imageBookmark, imageBookmark, data));
}

// Verifies and stores the current item first, so the copy carries the values shown in the
// controls. Copies of predefined sites go to "My Sites". Labels try "Copy of X", then "Copy (3) of
// X", "Copy (4) of X" and so on.
void CSiteManagerDialog::OnCopy(wxCommandEvent&)
{
    const wxTreeItemId item = m_tree->GetSelection();
    CSiteManagerItemData* data = GetData(item);
    if (!data || !Verify() || !StoreSelectedItem()) {
        return;
    }
    const bool predefined = IsPredefinedItem(item);
    if (predefined && data->type == CSiteManagerItemData::BOOKMARK) {
        // Its copy would land in "My Sites", where no bookmark can stand.
        wxBell();
        return;
    }
    const wxTreeItemId parent = predefined ? m_ownSites : m_tree->GetItemParent(item);
    const wxString label = m_tree->GetItemText(item);
    wxString newLabel = wxString::Format(_("Copy of %s"), label);
    for (int number = 3; HasChildLabelled(parent, newLabel); ++number) {
        newLabel = wxString::Format(_("Copy (%d) of %s"), number, label);
    }

    wxTreeItemId copy;
    if (data->type == CSiteManagerItemData::SITE) {
        // The site's data is duplicated with connected_item reset, and its children, which can
        // only be bookmarks, are copied one level deep.
        auto* site = new CSiteManagerItemData_Site(*static_cast<CSiteManagerItemData_Site*>(data));
        site->connected_item = -1;
        copy = m_tree->AppendItem(parent, newLabel, imageSite, imageSite, site);
        wxTreeItemIdValue cookie;
        for (wxTreeItemId child = m_tree->GetFirstChild(item, cookie); child;
             child = m_tree->GetNextChild(item, cookie)) {
            m_tree->AppendItem(copy, m_tree->GetItemText(child), imageBookmark, imageBookmark,
                               new CSiteManagerItemData(*GetData(child)));
        }
        if (m_tree->IsExpanded(item)) {
            m_tree->Expand(copy);
        }
    }
    else {
        copy = m_tree->AppendItem(parent, newLabel, imageBookmark, imageBookmark, new CSiteManagerItemData(*data));
    }
    ShowNewItem(copy);
}

void CSiteManagerDialog::OnRename(wxCommandEvent&)
{
    const wxTreeItemId item = m_tree->GetSelection();
    if (!IsFixedItem(item)) {
        m_tree->EditLabel(item);
    }
}

void CSiteManagerDialog::OnChar(wxKeyEvent& event)
{
    if (event.GetKeyCode() == WXK_F2) {
        wxCommandEvent rename;
        OnRename(rename);
        return;
    }
    wxDialogEx::OnChar(event);
}

// Editing an item other than the selected one first verifies the selected item, so invalid data
// cannot be left behind by starting an edit elsewhere.
bool CSiteManagerDialog::LabelEditAllowed(const wxTreeItemId& item)
{
    if (item != m_tree->GetSelection() && !Verify()) {
        return false;
    }
    return !IsFixedItem(item);
}

void CSiteManagerDialog::OnBeginLabelEdit(wxTreeEvent& event)
{
    if (!LabelEditAllowed(event.GetItem())) {
        event.Veto();
    }
}

void CSiteManagerDialog::OnEndLabelEdit(wxTreeEvent& event)
{
    if (event.IsEditCancelled()) {
        return;
    }
    const wxTreeItemId item = event.GetItem();
    if (!LabelEditAllowed(item)) {
        event.Veto();
        return;
    }
    const wxString label = event.GetLabel();
    // The sites file drops a nameless entry with everything below it.
    if (wxString(label).Trim(true).Trim(false).empty()) {
        wxBell();
        event.Veto();
        return;
    }
    const wxTreeItemId parent = m_tree->GetItemParent(item);
    if (parent && HasChildLabelled(parent, label, item)) {
        wxMessageBoxEx(_("Name already exists"), _("Cannot rename entry"), wxICON_EXCLAMATION, this);
        event.Veto();
        return;
    }
    // Sorted with the new label in place.
    m_tree->SetItemText(item, label);
    if (parent) {
        m_tree->SortChildren(parent);
    }
}

// GetChildrenCount with recursion counts all descendants, so the parent collapses only when item
// is its sole descendant, e.g. a folder holding one site without bookmarks.
void CSiteManagerDialog::CollapseIfOnlyChild(const wxTreeItemId& item)
{
    const wxTreeItemId parent = m_tree->GetItemParent(item);
    if (parent && m_tree->GetChildrenCount(parent, true) == 1) {
        m_tree->Collapse(parent);
    }
}

// The confirmation can be turned off through CConditionalDialog. m_isDeleting is set only while
// the item is deleted and its parent selected; ShowItemProperties then refreshes the right-hand
// side for the new selection.
void CSiteManagerDialog::OnDelete(wxCommandEvent&)
{
    const wxTreeItemId item = m_tree->GetSelection();
    if (IsFixedItem(item)) {
        return;
    }
    CConditionalDialog question(this, CConditionalDialog::sitemanager_confirmdelete, true);
    question.SetTitle(_("Delete Site Manager entry"));
    question.AddText(_("Do you really want to delete selected entry?"));
    if (!question.Run()) {
        return;
    }
    const wxTreeItemId parent = m_tree->GetItemParent(item);
    CollapseIfOnlyChild(item);
    m_isDeleting = true;
    m_tree->Delete(item);
    m_tree->SelectItem(parent);
    m_isDeleting = false;
    ShowItemProperties();
}

// Remembers the clicked item for Export; the menu is deleted once PopupMenu returns.
void CSiteManagerDialog::OnItemMenu(wxTreeEvent& event)
{
    m_contextMenuItem = event.GetItem();
    wxMenu* menu = wxXmlResource::Get()->LoadMenu(wxS("ID_MENU_SITEMANAGER"));
    if (!menu) {
        return;
    }
    PopupMenu(menu);
    delete menu;
}

void CSiteManagerDialog::OnExport(wxCommandEvent&)
{
    Export();
}

// Writes the subtree under the item remembered by the context menu into a new file below one
// "Servers" element, and reports a failed save with the file name and error.
void CSiteManagerDialog::Export()
{
    if (!m_contextMenuItem) {
        return;
    }
    const wxString name = ExportChooser() ? ExportChooser()(this) : ChooseExportFile(this);
    if (name.empty()) {
        return;
    }
    CXmlFile file(name);
    TiXmlElement* document = file.CreateEmpty();
    TiXmlElement* servers = document->LinkEndChild(new TiXmlElement("Servers"))->ToElement();
    WriteItem(servers, m_contextMenuItem, false);
    if (!file.Save(false)) {
        wxMessageBoxEx(wxString::Format(_("Could not write \"%s\", the selected sites could not be exported: %s"),
                                        file.GetFileName(), file.GetError()),
                       _("Error writing xml file"), wxICON_ERROR, this);
    }
}

// Bookmarks may only be dropped onto sites, and sites and folders only onto folders; nothing may
// go into itself or one of its own descendants. A move onto the current parent is refused because
// nothing would change, while a copy there is allowed.
bool CSiteManagerDialog::IsDropAllowed(const wxTreeItemId& source, const wxTreeItemId& target, bool copy) const
{
    if (!source || !target || target == source || IsPredefinedItem(target)) {
        return false;
    }
    CSiteManagerItemData* sourceData = GetData(source);
    const bool sourceIsBookmark = sourceData && sourceData->type == CSiteManagerItemData::BOOKMARK;
    CSiteManagerItemData* targetData = GetData(target);
    if (targetData) {
        if (targetData->type == CSiteManagerItemData::BOOKMARK || !sourceIsBookmark) {
            return false;
        }
    }
    else if (sourceIsBookmark) {
        return false;
    }
    for (wxTreeItemId item = target; item; item = m_tree->GetItemParent(item)) {
        if (item == source) {
            return false;
        }
    }
    return copy || m_tree->GetItemParent(source) != target;
}

// Rebuilds the subtree breadth-first from a queue of (original, new parent) pairs, sorting after
// each append. The first item created is the new copy of source. Folder expansion is replayed
// after the loop, once the children exist.
bool CSiteManagerDialog::CopyOrMoveSubtree(const wxTreeItemId& source, const wxTreeItemId& target, bool copy)
{
    if (source == target || IsPredefinedItem(target) || (IsPredefinedItem(source) && !copy)) {
        return false;
    }
    if (!IsDropAllowed(source, target, copy)) {
        return false;
    }
    if (HasChildLabelled(target, m_tree->GetItemText(source))) {
        wxMessageBoxEx(_("An item with the same name as the dragged item already exists at the target location."),
                       _("Failed to copy or move sites"), wxICON_INFORMATION, this);
        return false;
    }

    std::vector<wxTreeItemId> expand;
    wxTreeItemId moved;
    std::deque<std::pair<wxTreeItemId, wxTreeItemId>> work{{source, target}};
    while (!work.empty()) {
        const auto [from, parent] = work.front();
        work.pop_front();
        CSiteManagerItemData* data = GetData(from);
        const wxString label = m_tree->GetItemText(from);
        wxTreeItemId item;
        if (!data) {
            item = AppendFolder(parent, label);
            if (m_tree->IsExpanded(from)) {
                expand.push_back(item);
            }
            // What the tree cannot show moves with its folder; a copy is
            // only what the user sees.
            if (!copy) {
                m_unshown.Move(from, item);
            }
        }
        else if (data->type == CSiteManagerItemData::SITE) {
            auto* site = new CSiteManagerItemData_Site(*static_cast<CSiteManagerItemData_Site*>(data));
            // A moved site stays the one its connection uses; a copy is new.
            if (copy) {
                site->connected_item = -1;
            }
            item = m_tree->AppendItem(parent, label, imageSite, imageSite, site);
        }
        else {
            item = m_tree->AppendItem(parent, label, imageBookmark, imageBookmark, new CSiteManagerItemData(*data));
        }
        if (!moved) {
            moved = item;
        }
        wxTreeItemIdValue cookie;
        // Children are queued under the newly created item; IsDropAllowed has already ruled out a
        // target inside source, so the loop never visits its own new items.
        for (wxTreeItemId child = m_tree->GetFirstChild(from, cookie); child;
             child = m_tree->GetNextChild(from, cookie)) {
            work.emplace_back(child, item);
        }
        m_tree->SortChildren(parent);
    }

    // For a move the original is deleted afterwards, and if that left no selection, the new copy
    // is selected.
    if (!copy) {
        CollapseIfOnlyChild(source);
        m_isDeleting = true;
        m_tree->Delete(source);
        if (!m_tree->GetSelection()) {
            m_tree->SelectItem(moved);
        }
        m_isDeleting = false;
    }
    for (const wxTreeItemId& item : expand) {
        m_tree->Expand(item);
    }
    // The target is expanded so the dropped item can be seen.
    m_tree->Expand(target);
    return true;
}

// Verifies and stores the selection before dragging, so the copied data matches the controls.
// Predefined items can only be copied. m_dragSource names the dragged item while DoDragDrop runs
// and is cleared afterwards.
void CSiteManagerDialog::OnBeginDrag(wxTreeEvent& event)
{
    if (!Verify()) {
        return;
    }
    StoreSelectedItem();
    const wxTreeItemId item = event.GetItem();
    if (!item || item == m_tree->GetRootItem() || item == m_ownSites) {
        return;
    }
    CSiteManagerDialogDataObject object;
    wxDropSource source(object, this);
    m_dragSource = item;
    source.DoDragDrop(IsPredefinedItem(item) ? wxDrag_CopyOnly : wxDrag_DefaultMove);
    m_dragSource = wxTreeItemId();
    ShowItemProperties();
}
