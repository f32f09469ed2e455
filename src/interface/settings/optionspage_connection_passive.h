#pragma once

// The passive-mode page: what to do with an unroutable address in a
// passive-mode reply.

#include "interface/settings/options_page.h"

class COptionsPageConnectionPassive final : public COptionsPage
{
public:
    wxString GetResourceName() const override { return wxS("ID_SETTINGS_CONNECTION_PASSIVE"); }
    bool LoadPage() override;
    bool SavePage() override;
};
