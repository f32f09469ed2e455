#pragma once

// The file list page: sort modes, the threshold of the comparison of
// modification times, and what a double click on a file or a directory does.

#include "interface/settings/options_page.h"

class COptionsPageFilelists final : public COptionsPage
{
public:
    wxString GetResourceName() const override { return wxS("ID_SETTINGS_FILELISTS"); }
    bool LoadPage() override;
    bool SavePage() override;
    bool Validate() override;
};
