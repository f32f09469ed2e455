// "recentservers": a "RecentServers" element below the root holding one
// "Server" record per entry, newest first.

#include "interface/sites/recent_servers_file.h"

#include "interface/app/ipc_mutex.h"
#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/app/settings_locations.h"
#include "interface/app/xml_file.h"
#include "interface/app/xml_helpers.h"

#include <tinyxml.h>

#include <algorithm>

namespace {

wxString FileName()
{
    return GetSettingsFileName("recentservers");
}

}  // namespace

std::list<CServer> RecentServersFile::Load(bool lock)
{
    // The mutex is created unlocked. Only Load(true) locks it, while Add calls Load(false) because
    // it already holds the same mutex.
    CInterProcessMutex mutex(MUTEX_MOSTRECENTSERVERS, false);
    // Without the lock (it could not be taken) the file is read but not
    // rewritten.
    const bool mayWrite = !lock || mutex.Lock();

    std::list<CServer> servers;
    CXmlFile file(FileName());
    TiXmlElement* root = file.Load(!mayWrite);
    TiXmlElement* list = root ? root->FirstChildElement("RecentServers") : nullptr;
    if (!list) {
        return servers;
    }

    bool modified = false;
    TiXmlElement* entry = list->FirstChildElement("Server");
    while (entry) {
        // The next sibling is taken before the current entry may be removed.
        TiXmlElement* next = entry->NextSiblingElement("Server");
        CServer server;
        // Only kept servers count toward the limit, and exact duplicates are neither kept nor
        // removed. With a duplicate at file position 3, entries through position 11 can be kept
        // before later ones are dropped.
        if (servers.size() >= kMaxEntries || !GetServer(entry, server)) {
            list->RemoveChild(entry);
            modified = true;
        }
        else if (std::find(servers.begin(), servers.end(), server) == servers.end()) {
            servers.push_back(server);
        }
        entry = next;
    }

    if (modified && mayWrite) {
        file.Save(false);
    }
    return servers;
}

void RecentServersFile::Add(const CServer& server)
{
    CInterProcessMutex mutex(MUTEX_MOSTRECENTSERVERS);
    if (!mutex.IsLocked()) {
        return;
    }

    // Load(false) is used because this call already holds the lock, and Load may already rewrite
    // the file to drop bad entries.
    std::list<CServer> servers = Load(false);
    // EqualsNoPass means a changed password replaces the old entry instead of adding a second one.
    const auto same = std::find_if(servers.begin(), servers.end(),
                                   [&](const CServer& entry) { return entry.EqualsNoPass(server); });
    if (same != servers.end()) {
        servers.erase(same);
    }
    servers.push_front(server);
    // Load returns at most ten and one was added, so a single pop is enough.
    if (servers.size() > kMaxEntries) {
        servers.pop_back();
    }

    COptions* options = COptions::Get();
    // In kiosk mode 2 the updated list is discarded unwritten.
    if (options && options->GetIntOption(OPTION_DEFAULT_KIOSKMODE) == 2) {
        return;
    }

    CXmlFile file(FileName());
    // The old contents are discarded, and the whole list is rewritten from `servers` in order,
    // newest first.
    TiXmlElement* root = file.CreateEmpty();
    TiXmlElement* list = root->FirstChildElement("RecentServers");
    if (!list) {
        list = root->LinkEndChild(new TiXmlElement("RecentServers"))->ToElement();
    }
    for (const CServer& entry : servers) {
        TiXmlElement* element = list->LinkEndChild(new TiXmlElement("Server"))->ToElement();
        SetServer(element, entry);
    }
    file.Save(true);
}

void RecentServersFile::Clear()
{
    CInterProcessMutex mutex(MUTEX_MOSTRECENTSERVERS);
    if (!mutex.IsLocked()) {
        return;
    }
    CXmlFile file(FileName());
    // Clear saves the same empty document that Add starts from.
    file.CreateEmpty();
    file.Save(true);
}
