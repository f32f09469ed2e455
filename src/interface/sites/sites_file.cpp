/*
 * The lock is taken in the constructor, before anything is read. Together with the root digit, it
 * decides once whether Save may write. Load and Save each copy the error of their last step into
 * m_error.
 */
#include "interface/sites/sites_file.h"

#include "interface/app/options.h"
#include "interface/app/settings_locations.h"

CSitesFile::CSitesFile(wxChar root)
    : m_mutex(MUTEX_SITEMANAGER)
    , m_readOnly(root != '0' || !m_mutex.IsLocked())
{
    // Root "0" means My Sites in the settings directory. Any other root means the predefined file,
    // which may be unnamed.
    const wxString name = root == '0' ? GetSettingsFileName("sitemanager") : PredefinedFileName();
    if (!name.empty()) {
        m_file.SetFileName(name);
    }
}

TiXmlElement* CSitesFile::Load()
{
    TiXmlElement* root = m_file.Load(m_readOnly);
    m_error = m_file.GetError();
    return root;
}

bool CSitesFile::Save()
{
    if (m_readOnly) {
        // Without the lock, the lock's own error is what gets reported.
        m_error = m_mutex.GetError();
        return false;
    }
    const bool saved = m_file.Save(false);
    m_error = m_file.GetError();
    return saved;
}

wxString CSitesFile::PredefinedFileName()
{
    const CLocalPath dir = GetDefaultsDirectory();
    return dir.empty() ? wxString() : dir.GetPath() + "ksdefaults.xml";
}

bool CSitesFile::WriteErrorsSilenced()
{
    COptions* options = COptions::Get();
    // Before the options exist, write errors are reported.
    return options && options->GetIntOption(OPTION_DEFAULT_KIOSKMODE) == 2;
}
