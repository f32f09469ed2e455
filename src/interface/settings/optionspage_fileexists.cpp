/*
 * Loads and saves the default download and upload actions as choice indices. Any index outside the
 * eight valid ones becomes 0, on loading and on saving alike.
 */
#include "interface/settings/optionspage_fileexists.h"

#include "interface/app/option_table.h"
#include "interface/app/options.h"

#include <wx/xrc/xmlres.h>

namespace {

// Ask, then the seven actions of the file-exists dialog.
constexpr int actionCount = 8;

int ValidAction(int action)
{
    // For example, -1 or 8 becomes 0 (ask) and 7 stays 7, so a bad stored value cannot select a
    // choice entry that does not exist.
    return (action >= 0 && action < actionCount) ? action : 0;
}

}  // namespace

bool COptionsPageFileExists::LoadPage()
{
    bool failure = false;
    SetChoice(XRCID("ID_DOWNLOAD_ACTION"), ValidAction(m_pOptions->GetIntOption(OPTION_FILEEXISTS_DOWNLOAD)), failure);
    SetChoice(XRCID("ID_UPLOAD_ACTION"), ValidAction(m_pOptions->GetIntOption(OPTION_FILEEXISTS_UPLOAD)), failure);
    SetCheckFromOption(XRCID("ID_ASCIIRESUME"), OPTION_ASCIIRESUME, failure);
    return !failure;
}

bool COptionsPageFileExists::SavePage()
{
    m_pOptions->SetIntOption(OPTION_FILEEXISTS_DOWNLOAD, ValidAction(GetChoice(XRCID("ID_DOWNLOAD_ACTION"))));
    m_pOptions->SetIntOption(OPTION_FILEEXISTS_UPLOAD, ValidAction(GetChoice(XRCID("ID_UPLOAD_ACTION"))));
    SetOptionFromCheck(XRCID("ID_ASCIIRESUME"), OPTION_ASCIIRESUME);
    return true;
}
