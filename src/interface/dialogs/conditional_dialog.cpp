/*
 * Builds a notice or a Yes/No dialog in code and shows it unless the user has switched it off. The
 * constructor lays out the icon, an empty text grid, the check box and the buttons. AddText fills
 * the grid, so callers add their text before Run. Run checks the one-time option at the dialog's
 * id, fits, wraps and shows the dialog, and then stores the check box choice.
 */
#include "interface/dialogs/conditional_dialog.h"

#include "interface/app/dialog_ex.h"
#include "interface/app/kestrelon_app.h"
#include "interface/app/options.h"
#include "interface/app/wrap_engine.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

namespace {
// A fixed id lets Run find the check box again after the modal loop.
constexpr int kCheckId = 6000;
}  // namespace

wxBEGIN_EVENT_TABLE(CConditionalDialog, wxDialog)
    EVT_BUTTON(wxID_ANY, CConditionalDialog::OnButton)
wxEND_EVENT_TABLE()

CConditionalDialog::CConditionalDialog(wxWindow* parent, DialogType id, bool yesno, bool checked)
    : wxDialog(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, wxS("dialog"))
    , m_dialogId(id)
{
    auto* mainSizer = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    mainSizer->Add(row);
    row->AddSpacer(5);
    auto* column = new wxBoxSizer(wxVERTICAL);
    row->Add(column, 0, wxALL, 5);
    // One column, with 5 pixels between rows and 6 between columns; AddText fills it later.
    m_textSizer = new wxFlexGridSizer(1, 5, 6);
    column->Add(m_textSizer, 0, wxTOP, 5);

    auto* check = new wxCheckBox(this, kCheckId, _("&Don't show this dialog again."), wxDefaultPosition,
                                 wxDefaultSize, 0, wxDefaultValidator, wxS("check"));
    check->SetValue(checked);
    column->Add(check, 0, wxTOP | wxBOTTOM, 5);

    auto* buttons = new wxStdDialogButtonSizer();
    mainSizer->Add(buttons, 0, wxEXPAND | wxALL, 5);

    auto* icon = new wxStaticBitmap(
        this, wxID_ANY, wxArtProvider::GetBitmap(yesno ? wxART_QUESTION : wxART_INFORMATION, wxART_OTHER),
        wxDefaultPosition, wxDefaultSize, 0, wxS("staticBitmap"));
    // Inserted at index 0, so the icon sits left of the spacer and the text column.
    row->Insert(0, icon, 0, wxLEFT | wxTOP | wxBOTTOM, 10);

    if (yesno) {
        auto* yes = new wxButton(this, wxID_YES, wxString(), wxDefaultPosition, wxDefaultSize, 0,
                                 wxDefaultValidator, wxS("button"));
        yes->SetDefault();
        buttons->AddButton(yes);
        buttons->AddButton(new wxButton(this, wxID_NO, wxString(), wxDefaultPosition, wxDefaultSize, 0,
                                        wxDefaultValidator, wxS("button")));
        // Escape answers No, so a dismissed question counts as declining.
        SetEscapeId(wxID_NO);
    }
    else {
        auto* ok = new wxButton(this, wxID_OK, wxString(), wxDefaultPosition, wxDefaultSize, 0,
                                wxDefaultValidator, wxS("button"));
        ok->SetDefault();
        buttons->AddButton(ok);
        SetEscapeId(wxID_OK);
    }
    buttons->Realize();
    SetSizer(mainSizer);
}

void CConditionalDialog::AddText(const wxString& text)
{
    m_textSizer->Add(new wxStaticText(this, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, 0,
                                      wxS("staticText")));
}

bool CConditionalDialog::Run()
{
    COptions* options = COptions::Get();
    wxString dialogs = options->GetStringOption(OPTION_ONETIME_DIALOGS);
    const size_t id = static_cast<size_t>(m_dialogId);
    // The character at the dialog's id is "1" when the dialog is switched off; a text too short to
    // reach the id means the dialog is shown.
    if (id < dialogs.size() && dialogs[id] == '1') {
        return true;
    }

    GetSizer()->Fit(this);
    auto* app = dynamic_cast<CKestrelonApp*>(wxApp::GetInstance());
    // Uses the application's wrap engine when there is one, and otherwise a temporary engine, with
    // ratio 3.
    if (app && app->GetWrapEngine()) {
        app->GetWrapEngine()->WrapWindowToRatio(this, 3);
    }
    else {
        CWrapEngine engine;
        engine.WrapWindowToRatio(this, 3);
    }
    CentreOnParent();

    int result;
    {
        // The counter exists only while ShowModal runs.
        wxDialogEx::ShownDialogCount count;
        result = ShowModal();
    }

    if (static_cast<wxCheckBox*>(FindWindow(kCheckId))->GetValue()) {
        // Padding with "0" keeps the ids in between shown: id 4 on "01" gives "01001".
        while (dialogs.size() <= id) {
            dialogs += '0';
        }
        dialogs[id] = '1';
        options->SetStringOption(OPTION_ONETIME_DIALOGS, dialogs);
    }
    // Switching off is stored even when the answer is No; the answer is still returned as given.
    return result == wxID_OK || result == wxID_YES;
}

void CConditionalDialog::OnButton(wxCommandEvent& event)
{
    // Every button ends the dialog with its own id, which Run turns into true only for OK and Yes.
    EndModal(event.GetId());
}
