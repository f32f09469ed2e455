/*
 * Shows the stored passive-reply fallback mode as two radio buttons: 0 checks the first and any
 * other value the second. Saving writes back 0 or 1.
 */
#include "interface/settings/optionspage_connection_passive.h"

#include "engine/option_index.h"
#include "interface/app/options.h"

#include <wx/xrc/xmlres.h>

bool COptionsPageConnectionPassive::LoadPage()
{
    bool failure = false;
    const bool fallback = m_pOptions->GetIntOption(OPTION_PASVREPLYFALLBACKMODE) != 0;
    SetRCheck(XRCID("ID_PASSIVE_FALLBACK1"), !fallback, failure);
    SetRCheck(XRCID("ID_PASSIVE_FALLBACK2"), fallback, failure);
    return !failure;
}

bool COptionsPageConnectionPassive::SavePage()
{
    m_pOptions->SetIntOption(OPTION_PASVREPLYFALLBACKMODE, GetRCheck(XRCID("ID_PASSIVE_FALLBACK1")) ? 0 : 1);
    return true;
}
