/*
 * Loads and saves the debug page's three controls through one binding table, so a new control on
 * this page needs only a new row in kBindings.
 */
#include "interface/settings/optionspage_debug.h"

#include "engine/option_index.h"
#include "interface/app/option_table.h"

namespace {

const std::initializer_list<COptionsPage::Binding> kBindings = {
    {"ID_DEBUGMENU", COptionsPage::Mapping::check, OPTION_DEBUG_MENU},
    {"ID_RAWLISTING", COptionsPage::Mapping::check, OPTION_LOGGING_RAWLISTING},
    {"ID_DEBUGLEVEL", COptionsPage::Mapping::choice, OPTION_LOGGING_DEBUGLEVEL},
};

}  // namespace

bool COptionsPageDebug::LoadPage()
{
    bool failure = false;
    // LoadBindings takes failure by reference, and LoadPage reports false when any binding sets
    // it.
    LoadBindings(kBindings, failure);
    return !failure;
}

bool COptionsPageDebug::SavePage()
{
    SaveBindings(kBindings);
    return true;
}
