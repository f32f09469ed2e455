/*
 * Builds the successful-transfers list on the failed-transfers view with a time column, and keeps
 * its autoclear flag in step with the stored option: read once when constructed, flipped from the
 * context menu and written back at each toggle.
 */
#include "interface/queue/queue_view_successful.h"

#include "interface/app/option_table.h"
#include "interface/app/options.h"

#include <wx/menu.h>
#include <wx/xrc/xmlres.h>

#include <memory>

CQueueViewSuccessful::CQueueViewSuccessful(CQueue* parent, int index)
    : CQueueViewFailed(parent, index, _("Successful transfers"))
{
    SetUpColumns({colTime});
    COptions* options = COptions::Get();
    // With no options object, autoclear starts off.
    m_clearOnSuccess = options && options->GetIntOption(OPTION_QUEUE_SUCCESSFUL_AUTOCLEAR) != 0;
    Bind(wxEVT_MENU, &CQueueViewSuccessful::OnMenuToggleAutoClear, this, XRCID("ID_AUTOCLEAR"));
}

void CQueueViewSuccessful::OnListContextMenu(wxContextMenuEvent&)
{
    std::unique_ptr<wxMenu> menu(wxXmlResource::Get()->LoadMenu(wxS("ID_MENU_QUEUE_SUCCESSFUL")));
    if (!menu) {
        return;
    }
    const bool selected = HasSelection();
    menu->Enable(XRCID("ID_REMOVE"), selected);
    menu->Enable(XRCID("ID_REQUEUE"), selected);
    // Requeue all needs at least one server, whatever is selected.
    menu->Enable(XRCID("ID_REQUEUEALL"), !m_servers.empty());
    menu->Check(XRCID("ID_AUTOCLEAR"), m_clearOnSuccess);
    PopupMenu(menu.get());
}

void CQueueViewSuccessful::OnMenuToggleAutoClear(wxCommandEvent&)
{
    m_clearOnSuccess = !m_clearOnSuccess;
    // Without an options object the toggle changes only this view's flag.
    if (COptions* options = COptions::Get()) {
        options->SetIntOption(OPTION_QUEUE_SUCCESSFUL_AUTOCLEAR, m_clearOnSuccess ? 1 : 0);
    }
}
