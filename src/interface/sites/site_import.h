#pragma once

// Merges imported sites into "sitemanager": an exported "Servers" element
// of this version, or the "Sites" element of an older version's site list.
// Existing entries are never changed: an imported site whose name is taken
// gets the first free name "<name> <n>" from 2 up, an imported folder is
// merged into the folder of its name. GUI thread only.

#include <wx/string.h>

class TiXmlElement;

class CSiteImport final
{
public:
    CSiteImport() = delete;

    // Each holds the site manager's lock from the load through the save
    // and returns whether the file was saved (failures after a box).
    static bool ImportSites(TiXmlElement* servers);
    static bool ImportLegacySites(TiXmlElement* sites);

    // The recursive merges into `target`.
    static void MergeSites(TiXmlElement* imported, TiXmlElement* target);
    static void MergeLegacySites(TiXmlElement* imported, TiXmlElement* target);

    // The "Folder" child of that name (a new one when there is none); null
    // when a "Server" child bears the name. Names compare ignoring case.
    static TiXmlElement* GetFolderWithName(TiXmlElement* target, const wxString& name);
    // Whether a "Server" or "Folder" child bears the name.
    static bool HasEntryWithName(TiXmlElement* target, const wxString& name);
};
