/*
 * Builds the launcher's About dialog. The skin's icon sits to the left of two text lines, with an
 * OK button below on the right.
 */
#include "about_dialog.h"

#include "launcher_texts.h"
#include "skin.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

namespace ks::launcher {

CAboutDlg::CAboutDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, wxString::FromUTF8(texts::kAboutCaption))
{
    auto* lines = new wxBoxSizer(wxVERTICAL);
    lines->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8(texts::kAboutVersionLine)), 0, wxBOTTOM, 6);
    lines->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8(texts::kAboutSecondLine)));

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    wxBitmap icon;
    // wxStaticBitmap takes a bitmap, so the skin's icon is copied into one.
    icon.CopyFromIcon(CSkin::Icon());
    row->Add(new wxStaticBitmap(this, wxID_ANY, icon), 0, wxALL, 10);
    row->Add(lines, 1, wxALL | wxALIGN_CENTER_VERTICAL, 10);

    auto* ok = new wxButton(this, wxID_OK, wxString::FromUTF8(texts::kAboutOk));
    // Making OK the default button lets Enter close the dialog.
    ok->SetDefault();
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(row, 1, wxEXPAND);
    top->Add(ok, 0, wxALIGN_RIGHT | wxALL, 10);
    // Fitting sizes the dialog to its contents before it is centred on the parent.
    SetSizerAndFit(top);
    CentreOnParent();
}

}  // namespace ks::launcher
