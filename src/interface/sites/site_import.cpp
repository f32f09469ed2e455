/*
 * Merges imported site trees into the user's site manager file. Import loads that file, makes sure
 * it has a Servers element, runs one of two recursive merges and saves, showing a box if the load
 * or save fails. Each merge handles folders first, putting each into a folder of the same name in
 * the target or the next numbered name when a site holds that name. Servers then follow under
 * names made unique among the target's sites and folders. Current-format servers are copied as
 * XML, while older-format sites are read attribute by attribute into a server record and written
 * back through SetServer.
 */
#include "interface/sites/site_import.h"

#include "engine/server.h"
#include "engine/utf16.h"
#include "interface/app/message_box.h"
#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/app/xml_helpers.h"
#include "interface/sites/legacy_password.h"
#include "interface/sites/sites_file.h"

#include <tinyxml.h>

#include <functional>

namespace {

bool KioskModeOn()
{
    COptions* options = COptions::Get();
    // Any non-zero kiosk mode counts here, unlike the recent-servers file, which only checks for
    // mode 2.
    return options && options->GetIntOption(OPTION_DEFAULT_KIOSKMODE) != 0;
}

bool HasChildWithName(TiXmlElement* target, const char* element, const wxString& name)
{
    for (TiXmlElement* child = target->FirstChildElement(element); child;
         child = child->NextSiblingElement(element)) {
        // Each child's trimmed own text is compared without regard to case.
        if (CompareUtf16NoCase(GetTextElement_Trimmed(child), name) == 0) {
            return true;
        }
    }
    return false;
}

// The folder to merge an imported folder of that name into: the first of
// "<name>", "<name> 2", ... that no site of the target bears.
TiXmlElement* FindOrAddFolder(TiXmlElement* target, const wxString& name)
{
    TiXmlElement* folder = CSiteImport::GetFolderWithName(target, name);
    // GetFolderWithName returns null only when a site bears the name; otherwise it finds or
    // creates the folder. If a site is named "Work", "Work 2" is tried next, and so on, so the
    // loop ends at the first name no site bears.
    for (int number = 2; !folder; ++number) {
        folder = CSiteImport::GetFolderWithName(target, wxString::Format(wxS("%s %d"), name, number));
    }
    return folder;
}

wxString FreeName(TiXmlElement* target, const wxString& name)
{
    wxString candidate = name;
    // Sites and folders both block a name. With "Home" taken by a site and "Home 2" by a folder,
    // the result is "Home 3".
    for (int number = 2; CSiteImport::HasEntryWithName(target, candidate); ++number) {
        candidate = wxString::Format(wxS("%s %d"), name, number);
    }
    return candidate;
}

void RemoveChildren(TiXmlElement* element, const char* name)
{
    // The first child is fetched again on each pass because the previous one has just been
    // removed.
    while (TiXmlElement* child = element->FirstChildElement(name)) {
        element->RemoveChild(child);
    }
}

// Kiosk mode keeps no password: the copy loses its password and account,
// and a normal or account logon becomes "ask for password".
void ApplyKioskMode(TiXmlElement* server)
{
    RemoveChildren(server, "Pass");
    RemoveChildren(server, "Account");
    const int logon = GetTextElementInt(server, "Logontype");
    // Other logon types, anonymous and ask among them, are left as they are.
    if (logon == NORMAL || logon == ACCOUNT) {
        AddTextElementInt(server, "Logontype", ASK, true);
    }
}

// A site of the older form passing every rule of that format; false for one
// that is skipped.
bool ReadLegacySite(TiXmlElement* site, CServer& server)
{
    const wxString host = GetTextAttribute(site, "Host");
    const int port = GetAttributeInt(site, "Port");
    const int type = GetAttributeInt(site, "ServerType");
    const int logon = GetAttributeInt(site, "Logontype");
    // A single out-of-range attribute skips the whole site: port 1 to 65535, ServerType 0 to 4,
    // Logontype 0 to 2.
    if (GetTextAttribute(site, "Name").empty() || host.empty() || port < 1 || port > 65535 || type < 0 ||
        type > 4 || logon < 0 || logon > 2) {
        return false;
    }
    // Both tables are indexed by the checked attributes, and ServerType 2 and 4 both give FTPES.
    static const ServerProtocol protocols[] = {FTP, FTPS, FTPES, SFTP, FTPES};
    static const LogonType logons[] = {ANONYMOUS, NORMAL, ACCOUNT};
    LogonType logonType = logons[logon];
    // DontSavePass turns only a normal logon into ask, and ask then decodes no password. An
    // account logon with DontSavePass keeps its stored password.
    if (logonType == NORMAL && GetTextAttribute(site, "DontSavePass") == wxS("1")) {
        logonType = ASK;
    }
    const wxString user = GetTextAttribute(site, "User");
    // Only an anonymous site may lack a user.
    if (logonType != ANONYMOUS && user.empty()) {
        return false;
    }
    wxString pass;
    if (logonType == NORMAL || logonType == ACCOUNT) {
        const char* stored = site->Attribute("Pass");
        // A missing Pass attribute is passed on as empty text, and a failed decode skips the site.
        const std::optional<wxString> decoded = DecodeLegacyPassword(stored ? stored : "");
        if (!decoded) {
            return false;
        }
        pass = *decoded;
    }

    server.SetProtocol(protocols[type]);
    server.SetHost(host, static_cast<unsigned int>(port));
    server.SetLogonType(logonType);
    if (logonType != ANONYMOUS) {
        server.SetUser(user, pass);
    }
    if (logonType == ACCOUNT) {
        server.SetAccount(GetTextAttribute(site, "Account"));
    }
    return true;
}

bool Import(TiXmlElement* imported, const std::function<void(TiXmlElement*, TiXmlElement*)>& merge)
{
    // The file opened is the one for root digit '0', the same digit that begins site paths into
    // it.
    CSitesFile file('0');
    TiXmlElement* root = file.Load();
    if (!root) {
        wxMessageBoxEx(wxString::Format(_("Could not load \"%s\", please make sure the file is valid and can be "
                                          "accessed.\nAny changes made in the Site Manager will not be saved."),
                                        file.GetFileName()),
                       _("Error loading xml file"), wxICON_ERROR);
        return false;
    }
    TiXmlElement* servers = root->FirstChildElement("Servers");
    // A missing Servers element is created so the merge always has a target.
    if (!servers) {
        servers = root->LinkEndChild(new TiXmlElement("Servers"))->ToElement();
    }
    merge(imported, servers);
    // When the save fails, the merged tree is lost along with the box.
    if (!file.Save()) {
        wxMessageBoxEx(wxString::Format(_("Could not write \"%s\":"), file.GetFileName()) + "\n" + file.GetError(),
                       _("Error writing xml file"), wxICON_ERROR);
        return false;
    }
    return true;
}

}  // namespace

bool CSiteImport::ImportSites(TiXmlElement* servers)
{
    return Import(servers, &CSiteImport::MergeSites);
}

bool CSiteImport::ImportLegacySites(TiXmlElement* sites)
{
    return Import(sites, &CSiteImport::MergeLegacySites);
}

void CSiteImport::MergeSites(TiXmlElement* imported, TiXmlElement* target)
{
    // Folders come first, so their names are already taken when the servers below are named. A
    // server named like an imported folder therefore gets a number.
    for (TiXmlElement* folder = imported->FirstChildElement("Folder"); folder;
         folder = folder->NextSiblingElement("Folder")) {
        const wxString name = GetTextElement_Trimmed(folder);
        // An unnamed folder is skipped together with everything inside it.
        if (!name.empty()) {
            MergeSites(folder, FindOrAddFolder(target, name));
        }
    }

    const bool kiosk = KioskModeOn();
    for (TiXmlElement* server = imported->FirstChildElement("Server"); server;
         server = server->NextSiblingElement("Server")) {
        // The Name child is preferred, with the element's own text as a fallback, and a site with
        // neither is skipped.
        wxString name = GetTextElement_Trimmed(server, "Name");
        if (name.empty()) {
            name = GetTextElement_Trimmed(server);
        }
        if (name.empty()) {
            continue;
        }
        // The free name is chosen before the copy is inserted, so the copy cannot collide with
        // itself.
        name = FreeName(target, name);
        // A deep copy: comments, directories, own text and bookmarks come along.
        TiXmlElement* copy = target->InsertEndChild(*server)->ToElement();
        // The final name is written both as the Name child and as the element's own text, so the
        // two cannot disagree.
        AddTextElement(copy, "Name", name, true);
        AddTextElement(copy, name);
        if (kiosk) {
            // Kiosk rules are applied to the copy only after the copy is made.
            ApplyKioskMode(copy);
        }
    }
}

void CSiteImport::MergeLegacySites(TiXmlElement* imported, TiXmlElement* target)
{
    for (TiXmlElement* folder = imported->FirstChildElement("Folder"); folder;
         folder = folder->NextSiblingElement("Folder")) {
        // The older format keeps a folder's name in an attribute rather than in text.
        const wxString name = GetTextAttribute(folder, "Name");
        if (!name.empty()) {
            MergeLegacySites(folder, FindOrAddFolder(target, name));
        }
    }

    for (TiXmlElement* site = imported->FirstChildElement("Site"); site; site = site->NextSiblingElement("Site")) {
        CServer server;
        if (!ReadLegacySite(site, server)) {
            continue;
        }
        // ReadLegacySite has already required a non-empty Name.
        const wxString name = FreeName(target, GetTextAttribute(site, "Name"));
        server.SetName(name);
        TiXmlElement* element = target->LinkEndChild(new TiXmlElement("Server"))->ToElement();
        // As every writer of the file: the password Base64-encoded, none in
        // kiosk mode.
        SetServer(element, server);
        AddTextElement(element, name);
    }
}

TiXmlElement* CSiteImport::GetFolderWithName(TiXmlElement* target, const wxString& name)
{
    // A site bearing the name blocks the folder altogether, and FindOrAddFolder then moves on to a
    // numbered name.
    if (HasChildWithName(target, "Server", name)) {
        return nullptr;
    }
    for (TiXmlElement* folder = target->FirstChildElement("Folder"); folder;
         folder = folder->NextSiblingElement("Folder")) {
        if (CompareUtf16NoCase(GetTextElement_Trimmed(folder), name) == 0) {
            return folder;
        }
    }
    // With no match, a new folder is appended at the end of the target.
    TiXmlElement* folder = target->LinkEndChild(new TiXmlElement("Folder"))->ToElement();
    AddTextElement(folder, name);
    return folder;
}

bool CSiteImport::HasEntryWithName(TiXmlElement* target, const wxString& name)
{
    return HasChildWithName(target, "Server", name) || HasChildWithName(target, "Folder", name);
}
