#pragma once

// One sites file opened for a lookup or an edit: "sitemanager" (My Sites,
// root digit "0") or the predefined sites (root digit "1", never written).
// The site manager's lock is held for the object's whole life, so a caller
// keeps it from the load until after the save and its messages. Without the
// lock the file is read but not written.

#include "interface/app/ipc_mutex.h"
#include "interface/app/xml_file.h"

#include <wx/string.h>

class TiXmlElement;

class CSitesFile final
{
public:
    explicit CSitesFile(wxChar root);

    // False for the predefined sites when there is no defaults directory.
    bool Exists() const { return !m_file.GetFileName().empty(); }

    // The document's root element, or null (GetError() says why).
    TiXmlElement* Load();
    // False, with GetError() set, when the lock is not held or the write
    // failed; the file on disk is then as it was. Only for My Sites.
    bool Save();

    const wxString& GetError() const { return m_error; }
    const wxString& GetFileName() const { return m_file.GetFileName(); }

    // The name of the predefined sites file; empty without a defaults
    // directory.
    static wxString PredefinedFileName();
    // Kiosk mode 2: failed writes of the sites file are not reported.
    static bool WriteErrorsSilenced();

private:
    CInterProcessMutex m_mutex;
    CXmlFile m_file;
    bool m_readOnly;
    wxString m_error;
};
