/*
 * Binds the file list controls to their options through one table. Only the comparison threshold
 * is checked, since it is typed in as free text.
 */
#include "interface/settings/optionspage_filelists.h"

#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/settings/options_page_checks.h"

#include <wx/intl.h>
#include <wx/xrc/xmlres.h>

namespace {

const std::initializer_list<COptionsPage::Binding> bindings = {
    {"ID_SORTMODE", COptionsPage::Mapping::choice, OPTION_FILELIST_DIRSORT},
    {"ID_NAMESORTMODE", COptionsPage::Mapping::choice, OPTION_FILELIST_NAMESORT},
    {"ID_COMPARISON_THRESHOLD", COptionsPage::Mapping::text, OPTION_COMPARISON_THRESHOLD},
    {"ID_DOUBLECLICK_FILE", COptionsPage::Mapping::choice, OPTION_DOUBLECLICK_ACTION_FILE},
    {"ID_DOUBLECLICK_DIRECTORY", COptionsPage::Mapping::choice, OPTION_DOUBLECLICK_ACTION_DIRECTORY},
};

}  // namespace

bool COptionsPageFilelists::LoadPage()
{
    bool failure = false;
    LoadBindings(bindings, failure);
    return !failure;
}

bool COptionsPageFilelists::SavePage()
{
    SaveBindings(bindings);
    return true;
}

bool COptionsPageFilelists::Validate()
{
    // The threshold is given in minutes and may be as large as 1440, one whole day; any text
    // outside 0 to 1440 fails with this message.
    if (!IsIntegerInRange(GetText(XRCID("ID_COMPARISON_THRESHOLD")), 0, 1440)) {
        return DisplayError(wxS("ID_COMPARISON_THRESHOLD"),
                            _("Comparison threshold needs to be between 0 and 1440 minutes."));
    }
    return true;
}
