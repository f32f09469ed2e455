#include "interface/dialogs/about_dialog.h"

#include "interface/app/message_box.h"
#include "interface/app/xrc_helper.h"
#include "interface/dialogs/web_addresses.h"

#include <wx/clipbrd.h>
#include <wx/hyperlink.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <utility>

wxBEGIN_EVENT_TABLE(CAboutDialog, wxDialogEx)
    EVT_BUTTON(wxID_OK, CAboutDialog::OnOK)
    EVT_BUTTON(XRCID("ID_COPY"), CAboutDialog::OnCopy)
wxEND_EVENT_TABLE()

namespace {

// Shows the value under its label, or hides both when it is empty.
void SetOrHide(const wxWindow& dialog, const char* value, const char* label, const wxString& text)
{
    if (!text.empty()) {
        xrc_call<wxStaticText>(dialog, value, &wxStaticText::SetLabelText, text);
    }
    else {
        xrc_call<wxWindow>(dialog, value, &wxWindow::Hide);
        xrc_call<wxWindow>(dialog, label, &wxWindow::Hide);
    }
}

}  // namespace

CAboutDialog::CAboutDialog(t_buildFacts facts)
    : m_facts(std::move(facts))
{
}

bool CAboutDialog::Create(wxWindow* parent)
{
    if (!Load(parent, wxS("ID_ABOUT"))) {
        return false;
    }

    const wxString website = GetWebsiteAddress();
    // The label escapes ampersands so they show literally instead of marking a mnemonic; the URL
    // gets the raw address.
    xrc_call<wxHyperlinkCtrl>(*this, "ID_URL", &wxHyperlinkCtrl::SetLabel, wxControl::EscapeMnemonics(website));
    xrc_call<wxHyperlinkCtrl>(*this, "ID_URL", &wxHyperlinkCtrl::SetURL, website);
    xrc_call<wxStaticText>(*this, "ID_COPYRIGHT", &wxStaticText::SetLabelText, GetCopyrightNotice());

    if (!SetChildLabel(XRCID("ID_VERSION"), m_facts.VersionText())) {
        return false;
    }
    SetOrHide(*this, "ID_HOST", "ID_HOST_DESC", m_facts.host);
    SetOrHide(*this, "ID_BUILD", "ID_BUILD_DESC", m_facts.buildSystem);
    if (!SetChildLabel(XRCID("ID_BUILDDATE"), m_facts.buildDate) ||
        !SetChildLabel(XRCID("ID_COMPILEDWITH"), m_facts.compiler, 200)) {
        return false;
    }
    // Wrapping works on a copy, so the clipboard report keeps the flags on one line; empty flags
    // skip wrapping, and the empty copy then hides the row.
    wxString flags = m_facts.compilerFlags;
    if (!flags.empty()) {
        WrapText(this, flags, 200);
    }
    SetOrHide(*this, "ID_CFLAGS", "ID_CFLAGS_DESC", flags);

    // Indices 0 to 2 follow the order in which Current reads the dependencies; each of these
    // labels is optional.
    xrc_call<wxStaticText>(*this, "ID_VER_WX", &wxStaticText::SetLabelText, m_facts.dependencyVersions[0]);
    xrc_call<wxStaticText>(*this, "ID_VER_GNUTLS", &wxStaticText::SetLabelText, m_facts.dependencyVersions[1]);
    xrc_call<wxStaticText>(*this, "ID_VER_SQLITE", &wxStaticText::SetLabelText, m_facts.dependencyVersions[2]);

    SetOrHide(*this, "ID_SYSTEM_NAME", "ID_SYSTEM_NAME_DESC", m_facts.systemName);
    // Without a system version, the empty text hides both the value and its label.
    SetOrHide(*this, "ID_SYSTEM_VER", "ID_SYSTEM_VER_DESC",
              m_facts.hasSystemVersion ? m_facts.SystemVersionText() : wxString());
    xrc_call<wxStaticText>(*this, "ID_SYSTEM_PLATFORM", &wxStaticText::SetLabelText, m_facts.PlatformText());

    // Fitting comes after every text is set and every row is hidden, so the size and minimum size
    // follow the final contents.
    GetSizer()->Fit(this);
    GetSizer()->SetSizeHints(this);
    return true;
}

void CAboutDialog::OnOK(wxCommandEvent&)
{
    EndModal(wxID_OK);
}

void CAboutDialog::OnCopy(wxCommandEvent&)
{
    if (!wxTheClipboard->Open()) {
        wxMessageBoxEx(_("Could not open clipboard"), _("Could not copy data"), wxOK | wxICON_EXCLAMATION, this);
        return;
    }
    wxTheClipboard->SetData(new wxTextDataObject(m_facts.Report()));
    // Keeps the report after the client ends where a clipboard manager runs.
    wxTheClipboard->Flush();
    wxTheClipboard->Close();
}
