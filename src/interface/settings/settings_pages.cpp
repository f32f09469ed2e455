/*
 * Builds the settings dialog's page table once, on the first call, and hands every caller the same
 * vector. Order matters because the table has no parent links. Each entry's level puts it under
 * the nearest earlier entry one level up. So "Active mode" (2) sits under "FTP" (1), and "FTP"
 * sits under "Connection" (0). No page object exists until something calls an entry's create
 * function. "Updates" is the only entry with an inclusion check.
 */
#include "interface/settings/settings_pages.h"

#include "interface/settings/optionspage_connection.h"
#include "interface/settings/optionspage_connection_active.h"
#include "interface/settings/optionspage_connection_ftp.h"
#include "interface/settings/optionspage_connection_sftp.h"
#include "interface/settings/optionspage_connection_passive.h"
#include "interface/settings/optionspage_dateformatting.h"
#include "interface/settings/optionspage_debug.h"
#include "interface/settings/optionspage_edit.h"
#include "interface/settings/optionspage_edit_associations.h"
#include "interface/settings/optionspage_fileexists.h"
#include "interface/settings/optionspage_filelists.h"
#include "interface/settings/optionspage_filetype.h"
#include "interface/settings/optionspage_ftpproxy.h"
#include "interface/settings/optionspage_interface.h"
#include "interface/settings/optionspage_language.h"
#include "interface/settings/optionspage_logging.h"
#include "interface/settings/optionspage_proxy.h"
#include "interface/settings/optionspage_sizeformatting.h"
#include "interface/settings/optionspage_themes.h"
#include "interface/settings/optionspage_transfer.h"
#include "interface/settings/optionspage_updatecheck.h"
#include "interface/app/option_table.h"
#include "interface/app/options.h"

#include <wx/intl.h>

namespace {

// Each call allocates a fresh page and keeps no pointer to it, so whoever calls an entry's create
// holds the only one.
template <typename Page>
COptionsPage* Make()
{
    return new Page;
}

// The update check can be switched off for good by the defaults file.
bool UpdateCheckAllowed()
{
    // A value of 0 lets the Updates page in; any other value, such as 1, leaves it out of the
    // tree.
    return COptions::Get()->GetIntOption(OPTION_DEFAULT_DISABLEUPDATECHECK) == 0;
}

}  // namespace

const std::vector<SettingsPageEntry>& SettingsPages()
{
    // A function-local static is built once, on first use, and kept for the life of the program.
    // wxTRANSLATE only marks the titles for the message catalogue; they are stored here
    // untranslated.
    static const std::vector<SettingsPageEntry> pages = {
        {0, wxTRANSLATE("Connection"), Make<COptionsPageConnection>},
        {1, wxTRANSLATE("FTP"), Make<COptionsPageConnectionFTP>},
        {2, wxTRANSLATE("Active mode"), Make<COptionsPageConnectionActive>},
        {2, wxTRANSLATE("Passive mode"), Make<COptionsPageConnectionPassive>},
        {2, wxTRANSLATE("FTP Proxy"), Make<COptionsPageFtpProxy>},
        {1, wxTRANSLATE("SFTP"), Make<COptionsPageConnectionSFTP>},
        {1, wxTRANSLATE("Generic proxy"), Make<COptionsPageProxy>},
        {0, wxTRANSLATE("Transfers"), Make<COptionsPageTransfer>},
        {1, wxTRANSLATE("File Types"), Make<COptionsPageFiletype>},
        {1, wxTRANSLATE("File exists action"), Make<COptionsPageFileExists>},
        {0, wxTRANSLATE("Interface"), Make<COptionsPageInterface>},
        {1, wxTRANSLATE("Themes"), Make<COptionsPageThemes>},
        {1, wxTRANSLATE("Date/time format"), Make<COptionsPageDateFormatting>},
        {1, wxTRANSLATE("Filesize format"), Make<COptionsPageSizeFormatting>},
        {1, wxTRANSLATE("File lists"), Make<COptionsPageFilelists>},
        {0, wxTRANSLATE("Language"), Make<COptionsPageLanguage>},
        {0, wxTRANSLATE("File editing"), Make<COptionsPageEdit>},
        {1, wxTRANSLATE("Filetype associations"), Make<COptionsPageEditAssociations>},
        {0, wxTRANSLATE("Updates"), Make<COptionsPageUpdateCheck>, UpdateCheckAllowed},
        {0, wxTRANSLATE("Logging"), Make<COptionsPageLogging>},
        {0, wxTRANSLATE("Debug"), Make<COptionsPageDebug>},
    };
    // The reference stays valid for the whole run, since it points into the static.
    return pages;
}
