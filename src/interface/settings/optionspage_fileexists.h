#pragma once

// The file-exists page: what downloads and uploads do by default when the
// target file exists.

#include "interface/settings/options_page.h"

class COptionsPageFileExists final : public COptionsPage
{
public:
    wxString GetResourceName() const override { return wxS("ID_SETTINGS_FILEEXISTS"); }
    bool LoadPage() override;
    bool SavePage() override;
};
