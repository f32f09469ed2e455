/*
 * Maps the passive/active radio pair to OPTION_USEPASV, where any nonzero value means passive. The
 * fallback and keep-alive checkboxes go through the bindings table.
 */
#include "interface/settings/optionspage_connection_ftp.h"

#include "engine/option_index.h"
#include "interface/app/options.h"

#include <wx/xrc/xmlres.h>

namespace {

const std::initializer_list<COptionsPage::Binding> bindings = {
    {"ID_FALLBACK", COptionsPage::Mapping::check, OPTION_ALLOW_TRANSFERMODEFALLBACK},
    {"ID_USEKEEPALIVE", COptionsPage::Mapping::check, OPTION_FTP_SENDKEEPALIVE},
};

}  // namespace

bool COptionsPageConnectionFTP::LoadPage()
{
    bool failure = false;
    const bool passive = m_pOptions->GetIntOption(OPTION_USEPASV) != 0;
    SetRCheck(XRCID("ID_PASSIVE"), passive, failure);
    SetRCheck(XRCID("ID_ACTIVE"), !passive, failure);
    LoadBindings(bindings, failure);
    return !failure;
}

bool COptionsPageConnectionFTP::SavePage()
{
    // Only the passive button is read; when it is unchecked, 0 (active) is stored.
    m_pOptions->SetIntOption(OPTION_USEPASV, GetRCheck(XRCID("ID_PASSIVE")) ? 1 : 0);
    SaveBindings(bindings);
    return true;
}
