#pragma once

// The debug page: the debug menu, raw directory listings in the message log
// and the engine's debug level.

#include "interface/settings/options_page.h"

class COptionsPageDebug final : public COptionsPage
{
public:
    wxString GetResourceName() const override { return wxS("ID_SETTINGS_DEBUG"); }
    bool LoadPage() override;
    bool SavePage() override;
};
