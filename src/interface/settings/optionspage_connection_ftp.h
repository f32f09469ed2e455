#pragma once

// The FTP page: passive or active mode, the fallback between them, and
// keep-alive commands.

#include "interface/settings/options_page.h"

class COptionsPageConnectionFTP final : public COptionsPage
{
public:
    wxString GetResourceName() const override { return wxS("ID_SETTINGS_CONNECTION_FTP"); }
    bool LoadPage() override;
    bool SavePage() override;
};
