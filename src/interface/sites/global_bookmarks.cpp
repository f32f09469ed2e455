// The global bookmarks file "bookmarks": bookmarks directly below the root,
// each with "Name", "LocalDir", "RemoteDir" and "SyncBrowsing".

#include "interface/sites/bookmarks_dialog.h"

#include "engine/utf16.h"
#include "interface/app/ipc_mutex.h"
#include "interface/app/message_box.h"
#include "interface/app/settings_locations.h"
#include "interface/app/xml_file.h"
#include "interface/app/xml_helpers.h"
#include "interface/sites/bookmark_item_data.h"

#include <wx/intl.h>
#include <wx/treectrl.h>

#include <tinyxml.h>

namespace {

// The bookmarks file loaded under its lock, held for the object's life.
// Without the lock the file is read but not written.
class BookmarksFile
{
public:
    // The global bookmarks mutex is taken before the file object exists, so the file is read with
    // the lock held whenever it could be got.
    BookmarksFile()
        : m_mutex(MUTEX_GLOBALBOOKMARKS)
        , m_file(GetSettingsFileName("bookmarks"))
    {
    }

    // The argument to Load is true exactly when the lock could not be got.
    TiXmlElement* Load() { return m_file.Load(!m_mutex.IsLocked()); }

    bool Save()
    {
        // Without the lock nothing is written, and the mutex's error becomes the save error.
        if (!m_mutex.IsLocked()) {
            m_error = m_mutex.GetError();
            return false;
        }
        const bool saved = m_file.Save(false);
        m_error = m_file.GetError();
        return saved;
    }

    const wxString& GetLoadError() const { return m_file.GetError(); }
    const wxString& GetSaveError() const { return m_error; }
    const wxString& GetFileName() const { return m_file.GetFileName(); }

private:
    CInterProcessMutex m_mutex;
    CXmlFile m_file;
    wxString m_error;
};

// The root, or null after the load error's box.
TiXmlElement* LoadOrComplain(BookmarksFile& file)
{
    TiXmlElement* root = file.Load();
    if (!root) {
        wxMessageBoxEx(file.GetLoadError(), _("Error loading xml file"), wxICON_ERROR);
    }
    return root;
}

// The directories of a bookmark; false when it is unusable: a remote text
// that does not parse, or no directory at all. Sync counts only with a
// local directory and a remote text.
bool ReadUsable(TiXmlElement* bookmark, wxString& local_dir, CServerPath& remote_dir, bool& sync)
{
    local_dir = GetTextElement(bookmark, "LocalDir");
    const wxString remote = GetTextElement(bookmark, "RemoteDir");
    // Cleared first, so a bookmark without a remote text gives an empty path and not the caller's
    // old value.
    remote_dir.clear();
    if (!remote.empty() && !remote_dir.Deserialize(remote)) {
        return false;
    }
    // Example: an empty LocalDir and no RemoteDir is unusable; a LocalDir of "/home/x" alone is
    // usable, with sync false.
    if (local_dir.empty() && remote_dir.empty()) {
        return false;
    }
    // SyncBrowsing counts as false when the element is missing.
    sync = !local_dir.empty() && !remote.empty() && GetTextElementBool(bookmark, "SyncBrowsing", false);
    return true;
}

}  // namespace

bool CBookmarksDialog::AddBookmark(const wxString& name, const wxString& local_dir, const CServerPath& remote_dir,
                                   bool sync)
{
    // The same rules ReadUsable applies on reading: at least one directory, and sync only with
    // both.
    if (local_dir.empty() && remote_dir.empty()) {
        return false;
    }
    if ((local_dir.empty() || remote_dir.empty()) && sync) {
        return false;
    }

    // The file object holds the lock from load through save, so no other instance writes in
    // between.
    BookmarksFile file;
    TiXmlElement* root = file.Load();
    if (!root) {
        wxMessageBoxEx(file.GetLoadError() + "\n\n" + _("The bookmark could not be added."),
                       _("Error loading xml file"), wxICON_ERROR);
        return false;
    }

    // The bookmarks stay in order by name. The new one goes before the first whose name sorts
    // after it, compared case-sensitively, or at the end. Example: with "alpha" and "gamma",
    // "beta" goes before "gamma".
    TiXmlElement* insertBefore = nullptr;
    for (TiXmlElement* bookmark = root->FirstChildElement("Bookmark"); bookmark;
         bookmark = bookmark->NextSiblingElement("Bookmark")) {
        const wxString existing = GetTextElement(bookmark, "Name");
        // Duplicates are found case-insensitively, so "Work" and "work" clash, although the
        // ordering compares case-sensitively.
        if (CompareUtf16NoCase(existing, name) == 0) {
            wxMessageBoxEx(_("Name of bookmark already exists."), _("New bookmark"), wxICON_EXCLAMATION);
            return false;
        }
        if (!insertBefore && CompareUtf16(existing, name) > 0) {
            insertBefore = bookmark;
        }
    }

    // Built on the stack; TinyXML's insert calls add a copy of it to the document.
    TiXmlElement bookmark("Bookmark");
    AddTextElement(&bookmark, "Name", name);
    if (!local_dir.empty()) {
        AddTextElement(&bookmark, "LocalDir", local_dir);
    }
    if (!remote_dir.empty()) {
        AddTextElement(&bookmark, "RemoteDir", remote_dir.Serialize());
    }
    if (sync) {
        AddTextElementRaw(&bookmark, "SyncBrowsing", "1");
    }
    if (insertBefore) {
        root->InsertBeforeChild(insertBefore, bookmark);
    }
    else {
        root->InsertEndChild(bookmark);
    }

    if (!file.Save()) {
        wxMessageBoxEx(wxString::Format(_("Could not write \"%s\", the bookmark could not be added: %s"),
                                        file.GetFileName(), file.GetSaveError()),
                       _("Error writing xml file"), wxICON_ERROR);
        return false;
    }
    return true;
}

bool CBookmarksDialog::GetGlobalBookmark(const wxString& name, wxString& local_dir, CServerPath& remote_dir,
                                         bool& sync)
{
    BookmarksFile file;
    // A load error is shown once, the loop is skipped and the result is false.
    TiXmlElement* root = LoadOrComplain(file);
    for (TiXmlElement* bookmark = root ? root->FirstChildElement("Bookmark") : nullptr; bookmark;
         bookmark = bookmark->NextSiblingElement("Bookmark")) {
        const wxString existing = GetTextElement(bookmark, "Name");
        // An exact, case-sensitive match. The first match decides even when it is unusable, so a
        // later bookmark with the same name is never reached.
        if (!existing.empty() && existing == name) {
            return ReadUsable(bookmark, local_dir, remote_dir, sync);
        }
    }
    return false;
}

bool CBookmarksDialog::GetGlobalBookmarkNames(std::vector<wxString>& names)
{
    BookmarksFile file;
    TiXmlElement* root = LoadOrComplain(file);
    if (!root) {
        return false;
    }
    for (TiXmlElement* bookmark = root->FirstChildElement("Bookmark"); bookmark;
         bookmark = bookmark->NextSiblingElement("Bookmark")) {
        const wxString name = GetTextElement(bookmark, "Name");
        wxString local_dir;
        CServerPath remote_dir;
        bool sync = false;
        // Only named, usable bookmarks are listed. The result is true even when none is, and names
        // is appended to, not cleared.
        if (!name.empty() && ReadUsable(bookmark, local_dir, remote_dir, sync)) {
            names.push_back(name);
        }
    }
    return true;
}

void CBookmarksDialog::LoadGlobalBookmarks()
{
    BookmarksFile file;
    TiXmlElement* root = LoadOrComplain(file);
    for (TiXmlElement* bookmark = root ? root->FirstChildElement("Bookmark") : nullptr; bookmark;
         bookmark = bookmark->NextSiblingElement("Bookmark")) {
        const wxString name = GetTextElement(bookmark, "Name");
        if (name.empty()) {
            continue;
        }
        wxString local_dir;
        CServerPath remote_dir;
        bool sync = false;
        if (ReadUsable(bookmark, local_dir, remote_dir, sync)) {
            // The tree control takes ownership of the item data.
            m_pTree->AppendItem(m_bookmarks_global, name, 1, 1, new CBookmarkItemData(local_dir, remote_dir, sync));
        }
        else {
            // Named but unusable bookmarks are not shown; their names are kept in
            // m_hidden_global_names.
            m_hidden_global_names.push_back(name);
        }
    }
    // Sorted once all items are appended, because the file's order need not be sorted.
    m_pTree->SortChildren(m_bookmarks_global);
}

void CBookmarksDialog::SaveGlobalBookmarks()
{
    BookmarksFile file;
    TiXmlElement* root = file.Load();
    if (!root) {
        wxMessageBoxEx(file.GetLoadError() + "\n\n" + _("The global bookmarks could not be saved."),
                       _("Error loading xml file"), wxICON_ERROR);
        return;
    }

    // Only the bookmarks the dialog could show are replaced; unusable ones
    // stay for the user to mend by hand.
    TiXmlElement* bookmark = root->FirstChildElement("Bookmark");
    // next is read before RemoveChild deletes the current element.
    while (bookmark) {
        TiXmlElement* next = bookmark->NextSiblingElement("Bookmark");
        wxString local_dir;
        CServerPath remote_dir;
        bool sync = false;
        // The same test LoadGlobalBookmarks uses, so exactly the bookmarks put into the tree are
        // removed and then rewritten from it; unnamed or unusable ones stay where they are.
        if (!GetTextElement(bookmark, "Name").empty() && ReadUsable(bookmark, local_dir, remote_dir, sync)) {
            root->RemoveChild(bookmark);
        }
        bookmark = next;
    }

    wxTreeItemIdValue cookie;
    for (wxTreeItemId item = m_pTree->GetFirstChild(m_bookmarks_global, cookie); item;
         item = m_pTree->GetNextChild(m_bookmarks_global, cookie)) {
        auto* data = static_cast<CBookmarkItemData*>(m_pTree->GetItemData(item));
        // New elements go at the end in the tree's order, after any unusable bookmarks that were
        // kept.
        TiXmlElement* element = root->LinkEndChild(new TiXmlElement("Bookmark"))->ToElement();
        AddTextElement(element, "Name", m_pTree->GetItemText(item));
        if (!data->local_dir.empty()) {
            AddTextElement(element, "LocalDir", data->local_dir);
        }
        if (!data->remote_dir.empty()) {
            AddTextElement(element, "RemoteDir", data->remote_dir.Serialize());
        }
        if (data->sync) {
            AddTextElementRaw(element, "SyncBrowsing", "1");
        }
    }

    // A failed save is only reported; the dialog's changes then are not on disk.
    if (!file.Save()) {
        wxMessageBoxEx(wxString::Format(_("Could not write \"%s\", the global bookmarks could no be saved: %s"),
                                        file.GetFileName(), file.GetSaveError()),
                       _("Error writing xml file"), wxICON_ERROR);
    }
}
