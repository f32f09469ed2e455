// The changes of the "sitemanager" file made outside the Site Manager
// dialog: each one load, change and save under the site manager's lock.

#include "interface/sites/site_manager.h"

#include "engine/utf16.h"
#include "interface/app/message_box.h"
#include "interface/app/xml_helpers.h"
#include "interface/sites/sites_file.h"

#include <wx/intl.h>

#include <tinyxml.h>

#include <cstring>
#include <set>

namespace {

void ShowInvalidPath(const wxString& text)
{
    wxMessageBoxEx(text, _("Invalid site path"));
}

void ShowLoadError(const CSitesFile& file, const wxString& consequence)
{
    // The file's own error text comes first, with the consequence on the next line.
    wxMessageBoxEx(file.GetError() + "\n" + consequence, _("Error loading xml file"), wxICON_ERROR);
}

// `format` takes the file name and the error text.
void ShowWriteError(const CSitesFile& file, const wxString& format)
{
    // When write errors are silenced, a failure is reported only through the caller's return
    // value.
    if (!CSitesFile::WriteErrorsSilenced()) {
        wxMessageBoxEx(wxString::Format(format, file.GetFileName(), file.GetError()), _("Error writing xml file"),
                       wxICON_ERROR);
    }
}

// The site of a path of My Sites; null when the path is malformed or does
// not lead to a "Server". Shows nothing.
TiXmlElement* FindSite(TiXmlElement* servers, const wxString& sitePath, bool& malformed)
{
    std::vector<wxString> segments;
    // Mid(1) drops the root character, so "0/Office/Web" is parsed as "/Office/Web" into
    // {"Office", "Web"}.
    malformed = !CSiteManager::UnescapeSitePath(sitePath.Mid(1), segments);
    if (malformed) {
        return nullptr;
    }
    TiXmlElement* element = CSiteManager::GetElementByPath(servers, segments);
    // A path that ends at a folder or at a bookmark counts as not found.
    return element && !std::strcmp(element->Value(), "Server") ? element : nullptr;
}

// The site of a path of My Sites in the loaded file; null after the box
// of a load error (saying `consequence`) or of a failed lookup, and
// silently for a file without "Servers".
TiXmlElement* LoadSite(CSitesFile& file, const wxString& sitePath, const wxString& consequence)
{
    TiXmlElement* document = file.Load();
    if (!document) {
        ShowLoadError(file, consequence);
        return nullptr;
    }
    TiXmlElement* servers = document->FirstChildElement("Servers");
    if (!servers) {
        return nullptr;
    }
    bool malformed = false;
    TiXmlElement* site = FindSite(servers, sitePath, malformed);
    if (malformed) {
        ShowInvalidPath(_("Site path is malformed."));
    }
    else if (!site) {
        ShowInvalidPath(_("Site does not exist."));
    }
    return site;
}

TiXmlElement* NewBookmark(const wxString& name, const wxString& local_dir, const CServerPath& remote_dir, bool sync)
{
    auto* bookmark = new TiXmlElement("Bookmark");
    AddTextElement(bookmark, "Name", name);
    // Empty directories and a false sync flag leave their elements out entirely rather than
    // writing empty ones.
    if (!local_dir.empty()) {
        AddTextElement(bookmark, "LocalDir", local_dir);
    }
    if (!remote_dir.empty()) {
        AddTextElement(bookmark, "RemoteDir", remote_dir.Serialize());
    }
    if (sync) {
        AddTextElementRaw(bookmark, "SyncBrowsing", "1");
    }
    return bookmark;
}

void RemoveBookmarks(TiXmlElement* site)
{
    // Takes the first remaining bookmark each time instead of walking siblings while removing
    // them. Children other than bookmarks are kept.
    while (TiXmlElement* bookmark = site->FirstChildElement("Bookmark")) {
        site->RemoveChild(bookmark);
    }
}

bool IsMySitesPath(const wxString& sitePath)
{
    // My Sites paths begin with the root character '0'; the functions below refuse every other
    // root.
    return !sitePath.empty() && sitePath[0] == '0';
}

}  // namespace

wxString CSiteManager::AddServer(CServer server)
{
    // The same root character '0' begins the path returned below.
    CSitesFile file('0');
    TiXmlElement* document = file.Load();
    if (!document) {
        ShowLoadError(file, _("The server could not be added."));
        return wxString();
    }
    TiXmlElement* servers = document->FirstChildElement("Servers");
    if (!servers) {
        // A file that was never saved by the Site Manager.
        servers = document->LinkEndChild(new TiXmlElement("Servers"))->ToElement();
    }

    // Only the top level is searched for names in use.
    std::set<wxString> names;
    // Only direct "Server" children count, so names inside folders may repeat the new one.
    for (TiXmlElement* site = servers->FirstChildElement("Server"); site; site = site->NextSiblingElement("Server")) {
        const wxString name = GetTextElement(site, "Name");
        if (!name.empty()) {
            names.insert(name);
        }
    }
    wxString name = _("New site");
    // Appends the first free number from 2 on. With "New site" and "New site 2" taken, the result
    // is "New site 3".
    for (int i = 2; names.count(name); ++i) {
        name = _("New site") + wxString::Format(" %d", i);
    }

    server.SetName(name);
    TiXmlElement* site = servers->LinkEndChild(new TiXmlElement("Server"))->ToElement();
    SetServer(site, server);
    AddTextElement(site, name);

    // On a failed save, the empty string tells the caller that no site was added.
    if (!file.Save()) {
        ShowWriteError(file, _("Could not write \"%s\", any changes to the Site Manager could not be saved: %s"));
        return wxString();
    }
    // The name is escaped so that a slash or backslash in a translated name cannot split the path.
    return "0/" + EscapeSegment(name);
}

bool CSiteManager::AddBookmark(const wxString& sitePath, const wxString& name, const wxString& local_dir,
                               const CServerPath& remote_dir, bool sync)
{
    // A bookmark with neither directory leads nowhere and is refused without a message, as is any
    // path outside My Sites.
    if ((local_dir.empty() && remote_dir.empty()) || !IsMySitesPath(sitePath)) {
        return false;
    }

    CSitesFile file('0');
    TiXmlElement* site = LoadSite(file, sitePath, _("The bookmark could not be added."));
    if (!site) {
        return false;
    }

    // Bookmarks with empty names are skipped both for the duplicate check and for placement.
    TiXmlElement* insertBefore = nullptr;
    for (TiXmlElement* bookmark = site->FirstChildElement("Bookmark"); bookmark;
         bookmark = bookmark->NextSiblingElement("Bookmark")) {
        const wxString existing = GetTextElement_Trimmed(bookmark, "Name");
        if (existing.empty()) {
            continue;
        }
        // The scan goes on past the insertion point, so a duplicate anywhere in the list is still
        // found.
        if (existing == name) {
            wxMessageBoxEx(_("Name of bookmark already exists."), _("New bookmark"), wxICON_EXCLAMATION);
            return false;
        }
        // Keeps the list ordered by name. With existing "a" and "c", a new "b" is put before "c";
        // when no existing name is larger, the new one goes last.
        if (!insertBefore && CompareUtf16(existing, name) > 0) {
            insertBefore = bookmark;
        }
    }

    TiXmlElement* bookmark = NewBookmark(name, local_dir, remote_dir, sync);
    if (insertBefore) {
        // InsertBeforeChild inserts a copy, so the original element is freed here, whereas
        // LinkEndChild below takes ownership of it.
        site->InsertBeforeChild(insertBefore, *bookmark);
        delete bookmark;
    }
    else {
        site->LinkEndChild(bookmark);
    }

    if (!file.Save()) {
        ShowWriteError(file, _("Could not write \"%s\", the bookmark could not be added: %s"));
        return false;
    }
    return true;
}

bool CSiteManager::ClearBookmarks(const wxString& sitePath)
{
    if (!IsMySitesPath(sitePath)) {
        return false;
    }

    CSitesFile file('0');
    TiXmlElement* site = LoadSite(file, sitePath, _("The bookmarks could not be cleared."));
    if (!site) {
        return false;
    }

    // Only the bookmarks are removed; the site's own settings stay.
    RemoveBookmarks(site);
    if (!file.Save()) {
        ShowWriteError(file, _("Could not write \"%s\", any changes to the Site Manager could not be saved: %s"));
        return false;
    }
    return true;
}

CSiteManager::ReplaceResult CSiteManager::ReplaceBookmarks(const wxString& sitePath,
                                                           const std::vector<CSiteBookmark>& bookmarks,
                                                           wxString* error)
{
    // Unlike the functions above, this one shows no message boxes; it reports through its result
    // and the optional error text.
    if (!IsMySitesPath(sitePath)) {
        return ReplaceResult::site_missing;
    }

    CSitesFile file('0');
    TiXmlElement* document = file.Load();
    if (!document) {
        if (error) {
            *error = file.GetError();
        }
        return ReplaceResult::load_failed;
    }
    TiXmlElement* servers = document->FirstChildElement("Servers");
    bool malformed = false;
    // A malformed path, a file without "Servers" and a failed lookup all come out as site_missing.
    TiXmlElement* site = servers ? FindSite(servers, sitePath, malformed) : nullptr;
    if (!site) {
        return ReplaceResult::site_missing;
    }

    RemoveBookmarks(site);
    // The new bookmarks are appended in the given order, not sorted as AddBookmark sorts them.
    for (const CSiteBookmark& bookmark : bookmarks) {
        site->LinkEndChild(NewBookmark(bookmark.name, bookmark.local_dir, bookmark.remote_dir, bookmark.sync));
    }
    if (!file.Save()) {
        if (error) {
            *error = file.GetError();
        }
        return ReplaceResult::write_failed;
    }
    return ReplaceResult::replaced;
}
