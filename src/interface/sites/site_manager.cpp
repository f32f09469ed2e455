// The walk over a sites file, reading one site, and the lookups by site
// path.

#include "interface/sites/site_manager.h"

#include "interface/app/message_box.h"
#include "interface/app/settings_locations.h"
#include "interface/app/xml_helpers.h"
#include "interface/sites/site_manager_xml_handler.h"
#include "interface/sites/site_manager_xml_handler_stats.h"
#include "interface/sites/sites_file.h"

#include <wx/intl.h>

#include <tinyxml.h>

#include <cstring>

namespace {

// The tag name must match exactly, including case.
bool IsElement(TiXmlElement* element, const char* name)
{
    return !std::strcmp(element->Value(), name);
}

void ShowInvalidPath(const wxString& text)
{
    wxMessageBoxEx(text, _("Invalid site path"));
}

void ShowLoadError(const wxString& text)
{
    wxMessageBoxEx(text, _("Error loading xml file"), wxICON_ERROR);
}

// "LocalDir", "RemoteDir" (an unparsable text gives the empty path) and
// "SyncBrowsing", which counts only with both directories.
void ReadDirectories(TiXmlElement* element, CSiteManagerItemData& data)
{
    data.local_dir = GetTextElement(element, "LocalDir");
    // The path is cleared first, so text that fails to deserialize leaves it empty rather than
    // keeping an old value.
    data.remote_dir.clear();
    data.remote_dir.Deserialize(GetTextElement(element, "RemoteDir"));
    data.sync = !data.local_dir.empty() && !data.remote_dir.empty() &&
                GetTextElementBool(element, "SyncBrowsing", false);
}

// A bookmark of a site; null when it has no name or no directory.
std::unique_ptr<CSiteManagerItemData> ReadBookmark(TiXmlElement* bookmark, wxString& name)
{
    name = GetTextElement_Trimmed(bookmark, "Name");
    if (name.empty()) {
        return nullptr;
    }
    auto data = std::make_unique<CSiteManagerItemData>(CSiteManagerItemData::BOOKMARK);
    ReadDirectories(bookmark, *data);
    // A bookmark with just one of the two directories is still kept.
    if (data->local_dir.empty() && data->remote_dir.empty()) {
        return nullptr;
    }
    return data;
}

bool HasRootDigit(const wxString& sitePath)
{
    // Only the first character is checked; FindElement parses the rest.
    return !sitePath.empty() && (sitePath[0] == '0' || sitePath[0] == '1');
}

// The element a site path leads to in the file of its root digit. Null on
// failure, after the box of a missing defaults directory, a load error or
// a malformed path; a missing "Servers" or element says so only with
// `complainMissing`.
TiXmlElement* FindElement(CSitesFile& file, const wxString& sitePath, std::vector<wxString>& segments,
                          bool complainMissing)
{
    if (!file.Exists()) {
        ShowInvalidPath(_("Site does not exist."));
        return nullptr;
    }
    TiXmlElement* document = file.Load();
    if (!document) {
        ShowLoadError(file.GetError());
        return nullptr;
    }
    TiXmlElement* servers = document->FirstChildElement("Servers");
    // The root digit is skipped with Mid(1). When Servers is missing, the path is not parsed at
    // all, and the result is null.
    if (servers && !CSiteManager::UnescapeSitePath(sitePath.Mid(1), segments)) {
        ShowInvalidPath(_("Site path is malformed."));
        return nullptr;
    }
    TiXmlElement* element = servers ? CSiteManager::GetElementByPath(servers, segments) : nullptr;
    if (!element && complainMissing) {
        ShowInvalidPath(_("Site does not exist."));
    }
    return element;
}

bool WalkFile(const wxString& fileName, CSiteManagerXmlHandler& handler, bool showError)
{
    // An empty file name returns false without any box.
    if (fileName.empty()) {
        return false;
    }
    CXmlFile file(fileName);
    // Walks only read: a backup is taken but never copied back here.
    TiXmlElement* document = file.Load(true);
    if (!document) {
        if (showError) {
            ShowLoadError(file.GetError());
        }
        return false;
    }
    TiXmlElement* servers = document->FirstChildElement("Servers");
    // A file without a Servers element counts as a failure.
    return servers && CSiteManager::Load(servers, handler);
}

}  // namespace

bool CSiteManager::Load(TiXmlElement* element, CSiteManagerXmlHandler& handler)
{
    // Children are handled in file order, and elements that are neither folders nor servers are
    // ignored.
    for (TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (IsElement(child, "Folder")) {
            const wxString name = GetTextElement_Trimmed(child);
            // An unnamed folder is skipped with all its contents, without being walked.
            if (name.empty()) {
                continue;
            }
            // Any value other than "0", a missing attribute included, counts as expanded.
            if (!handler.AddFolder(name, GetTextAttribute(child, "expanded") != "0")) {
                return false;
            }
            Load(child, handler);
            if (!handler.LevelUp()) {
                return false;
            }
        }
        else if (IsElement(child, "Server")) {
            // An unreadable or nameless server is skipped together with its bookmarks.
            std::unique_ptr<CSiteManagerItemData_Site> site = ReadServerElement(child);
            if (!site) {
                continue;
            }
            // AddSite opens a level that the bookmarks go into, and LevelUp closes it, so this
            // order must be kept.
            handler.AddSite(std::move(site));
            for (TiXmlElement* bookmark = child->FirstChildElement("Bookmark"); bookmark;
                 bookmark = bookmark->NextSiblingElement("Bookmark")) {
                wxString name;
                if (std::unique_ptr<CSiteManagerItemData> data = ReadBookmark(bookmark, name)) {
                    handler.AddBookmark(name, std::move(data));
                }
            }
            if (!handler.LevelUp()) {
                return false;
            }
        }
    }
    return true;
}

bool CSiteManager::LoadMySites(CSiteManagerXmlHandler& handler)
{
    // The user's own file reports load errors in a box, while the predefined file fails silently.
    return WalkFile(GetSettingsFileName("sitemanager"), handler, true);
}

bool CSiteManager::LoadPredefined(CSiteManagerXmlHandler& handler)
{
    return WalkFile(CSitesFile::PredefinedFileName(), handler, false);
}

std::unique_ptr<CSiteManagerItemData_Site> CSiteManager::ReadServerElement(TiXmlElement* element)
{
    CServer server;
    // A server without a name is treated as unreadable.
    if (!GetServer(element, server) || server.GetName().empty()) {
        return nullptr;
    }
    auto data = std::make_unique<CSiteManagerItemData_Site>(server);
    data->comments = GetTextElement(element, "Comments");
    ReadDirectories(element, *data);
    return data;
}

std::unique_ptr<CSiteManagerItemData_Site> CSiteManager::GetSiteByPath(const wxString& sitePath)
{
    if (!HasRootDigit(sitePath)) {
        ShowInvalidPath(_("Site path has to begin with 0 or 1."));
        return nullptr;
    }

    CSitesFile file(sitePath[0]);
    std::vector<wxString> segments;
    TiXmlElement* element = FindElement(file, sitePath, segments, true);
    if (!element) {
        return nullptr;
    }
    TiXmlElement* bookmark = nullptr;
    // A path that ends at a bookmark returns its site, with the bookmark's directories in place of
    // the site's.
    if (IsElement(element, "Bookmark")) {
        bookmark = element;
        element = bookmark->Parent()->ToElement();
        // The last segment is dropped so that BuildPath yields the site's own path.
        segments.pop_back();
    }
    std::unique_ptr<CSiteManagerItemData_Site> data = ReadServerElement(element);
    if (!data) {
        ShowInvalidPath(_("Could not read server item."));
        return nullptr;
    }
    if (bookmark) {
        // ReadDirectories replaces the local and remote directories and the sync flag together.
        ReadDirectories(bookmark, *data);
    }
    data->path = BuildPath(sitePath[0], segments);
    return data;
}

bool CSiteManager::GetBookmarks(const wxString& sitePath, std::vector<wxString>& bookmarks)
{
    if (!HasRootDigit(sitePath)) {
        return false;
    }

    CSitesFile file(sitePath[0]);
    std::vector<wxString> segments;
    // FindElement is called without complaining, so a missing site only returns false here.
    TiXmlElement* element = FindElement(file, sitePath, segments, false);
    if (element && IsElement(element, "Bookmark")) {
        element = element->Parent()->ToElement();
    }
    // A path to a folder also gives false.
    if (!element || !IsElement(element, "Server")) {
        return false;
    }

    for (TiXmlElement* bookmark = element->FirstChildElement("Bookmark"); bookmark;
         bookmark = bookmark->NextSiblingElement("Bookmark")) {
        wxString name;
        // Only bookmarks with a name and a directory are listed, and they are appended without
        // clearing `bookmarks` first.
        if (ReadBookmark(bookmark, name)) {
            bookmarks.push_back(name);
        }
    }
    return true;
}

bool CSiteManager::HasSites()
{
    CInterProcessMutex mutex(MUTEX_SITEMANAGER);
    CSiteManagerXmlHandler_Stats stats;
    // The walk runs while the site manager mutex is held. Its return value is ignored, so only the
    // sites counted before any failure decide the result.
    LoadMySites(stats);
    return stats.sites_ > 0;
}
