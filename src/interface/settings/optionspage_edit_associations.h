#pragma once

// The file-type associations page: the user's own list of extensions and
// the commands that open them, and whether the system's associations count
// as well.

#include "interface/settings/options_page.h"

class COptionsPageEditAssociations final : public COptionsPage
{
public:
    wxString GetResourceName() const override { return wxS("ID_SETTINGS_EDIT_ASSOCIATIONS"); }
    bool LoadPage() override;
    bool SavePage() override;
    // Every non-empty line: an extension, then a command whose program exists.
    bool Validate() override;
};
