#pragma once

// The entries of a "Servers" element that the Site Manager cannot show: a
// site whose record it cannot read (a protocol or server type of a newer
// version, an empty host, no name) and a folder without a name, each with
// everything below it. The dialog writes "Servers" anew from its tree, so
// it takes them out of the file before and puts them back afterwards, each
// into the folder it was in or, when the user renamed or deleted that
// folder, the deepest one of its path that is still there.

#include <wx/string.h>

#include <memory>
#include <vector>

class TiXmlElement;
class TiXmlNode;

class CSiteManagerUnshownEntries final
{
public:
    CSiteManagerUnshownEntries();
    ~CSiteManagerUnshownEntries();

    // Keeps copies of the entries below `servers` that the Site Manager
    // cannot show; may be called for several "Servers" elements.
    void Collect(TiXmlElement* servers);
    // Hands the kept entries over to the newly written `servers`.
    void Restore(TiXmlElement* servers);

private:
    struct Entry
    {
        std::vector<wxString> folders;
        std::unique_ptr<TiXmlNode> element;
    };

    void CollectBelow(TiXmlElement* parent, std::vector<wxString>& folders);

    std::vector<Entry> m_entries;
};
