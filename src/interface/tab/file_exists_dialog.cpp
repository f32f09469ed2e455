/*
 * A modal dialog for one file-exists question. It shows the local and remote files in two numbered
 * panels and, on OK, records which radio button and check boxes are set. Create loads the layout
 * and fills both panels from the stored notification pointer. OnOK and OnCancel store the chosen
 * action and end the modal loop, and ApplyChoices hands the check-box results back afterwards.
 * Checking either restricting box also checks "always".
 */
#include "interface/tab/file_exists_dialog.h"

#include "interface/app/options.h"
#include "interface/app/size_format.h"
#include "interface/app/theme_provider.h"
#include "interface/app/time_format.h"
#include "interface/tab/shorten_path.h"
#include "interface/views/file_type_icon.h"

#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/filename.h>
#include <wx/radiobut.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

namespace {

// The radio buttons and the actions they stand for.
struct RadioAction
{
    const char* control;
    CFileExistsNotification::OverwriteAction action;
};
// OnOK takes the first button found checked, in this table's order, not in the order of the
// control numbers.
const RadioAction kRadioActions[] = {
    {"ID_ACTION1", CFileExistsNotification::action_overwrite},
    {"ID_ACTION2", CFileExistsNotification::action_if_newer},
    {"ID_ACTION7", CFileExistsNotification::action_if_size_differs},
    {"ID_ACTION6", CFileExistsNotification::action_if_size_differs_or_newer},
    {"ID_ACTION3", CFileExistsNotification::action_resume},
    {"ID_ACTION4", CFileExistsNotification::action_rename},
    {"ID_ACTION5", CFileExistsNotification::action_skip},
};

}  // namespace

wxBEGIN_EVENT_TABLE(CFileExistsDlg, wxDialogEx)
    EVT_BUTTON(wxID_OK, CFileExistsDlg::OnOK)
    EVT_BUTTON(wxID_CANCEL, CFileExistsDlg::OnCancel)
    EVT_CHECKBOX(wxID_ANY, CFileExistsDlg::OnCheck)
wxEND_EVENT_TABLE()

CFileExistsDlg::CFileExistsDlg(CFileExistsNotification* request)
    : m_pNotification(request)
{
}

bool CFileExistsDlg::Create(wxWindow* parent)
{
    // Fitted only after the panels hold their texts, so the dialog is sized to the real labels.
    if (!BuildContents(parent)) {
        return false;
    }
    GetSizer()->Fit(this);
    GetSizer()->SetSizeHints(this);
    return true;
}

bool CFileExistsDlg::BuildContents(wxWindow* parent)
{
    if (!Load(parent, wxS("ID_FILEEXISTSDLG"))) {
        return false;
    }
    const CFileExistsNotification& request = *m_pNotification;
    const wxString remote = request.remoteDir.FormatFilename(request.remoteName);
    // Downloads put the local file in panel 1 and uploads in panel 2, and 3 - localSide gives the
    // other: for an upload, local 2 and remote 1.
    const int localSide = request.isDownload ? 1 : 2;
    // The local side's shown text and icon both come from the local name. The remote side shows
    // the full formatted path but takes its icon from the bare remote name.
    ShowFile(localSide, request.localName, request.localSize, request.localModTime, request.localName);
    ShowFile(3 - localSide, remote, request.remoteSize, request.remoteTime, request.remoteName);

    XRCCTRL(*this, "ID_UPDOWNONLY", wxCheckBox)
        ->SetLabel(request.isDownload ? _("A&pply only to downloads") : _("A&pply only to uploads"));
    return true;
}

void CFileExistsDlg::ShowFile(int side, const wxString& name, int64_t size, const CTimestamp& time,
                              const wxString& iconName)
{
    // Control names are built from the side: side 2 gives ID_FILE2_NAME, ID_FILE2_SIZE and so on.
    // Any control the layout lacks is skipped.
    const wxString prefix = wxString::Format(wxS("ID_FILE%d_"), side);
    auto control = [&](const char* suffix) { return FindWindow(wxXmlResource::GetXRCID(prefix + suffix)); };

    if (wxWindow* nameControl = control("NAME")) {
        wxString shown = ShortenPath(name, nameControl);
        // Ampersands are doubled so the label shows them instead of treating them as mnemonic
        // markers.
        shown.Replace(wxS("&"), wxS("&&"));
        nameControl->SetLabel(shown);
    }
    if (wxWindow* sizeControl = control("SIZE")) {
        const bool separator = COptions::Get()->GetIntOption(OPTION_SIZE_USETHOUSANDSEP) != 0;
        // A negative size means unknown.
        sizeControl->SetLabel(size < 0 ? _("Size unknown")
                                       : FormatSizeExplicit(size, true, CSizeFormatBase::SIZE_FORMAT_BYTES, separator, 0));
    }
    if (wxWindow* timeControl = control("TIME")) {
        timeControl->SetLabel(time.IsValid() ? CTimeFormat::Format(time) : _("Date/time unknown"));
    }
    if (auto* icon = dynamic_cast<wxStaticBitmap*>(control("ICON"))) {
        const wxSize edge = CThemeProvider::GetIconSize(2);
        icon->SetInitialSize(edge);
        icon->SetBitmap(FileTypeIcon(wxFileName(iconName).GetFullName(), edge.x));
    }
}

wxString CFileExistsDlg::ShortenPath(const wxString& path, wxWindow* control) const
{
    // The parent's display is measured when there is a parent. A window on no display keeps the
    // full path.
    const int display = wxDisplay::GetFromWindow(GetParent() ? GetParent() : this);
    if (display == wxNOT_FOUND) {
        return path;
    }
    // The limit is three quarters of that display's usable width, so a width of 1920 gives 1440
    // pixels, measured in the control's own font.
    const int limit = static_cast<int>(wxDisplay(static_cast<unsigned int>(display)).GetClientArea().GetWidth() * 0.75);
    wxClientDC dc(control);
    dc.SetFont(control->GetFont());
    return ShortenToWidth(path, limit, [&dc](const wxString& text) { return dc.GetTextExtent(text).x; });
}

bool CFileExistsDlg::ApplyChoices(bool& directionOnly, bool& queueOnly) const
{
    // These are the values OnOK stored; after Cancel they are left as they were before the dialog
    // ran.
    directionOnly = m_directionOnly;
    queueOnly = m_queueOnly;
    return m_always;
}

void CFileExistsDlg::OnOK(wxCommandEvent&)
{
    // Overwrite is the fallback when no listed radio button is found checked.
    m_action = CFileExistsNotification::action_overwrite;
    for (const RadioAction& r : kRadioActions) {
        auto* radio = dynamic_cast<wxRadioButton*>(FindWindow(wxXmlResource::GetXRCID(r.control)));
        if (radio && radio->GetValue()) {
            m_action = r.action;
            break;
        }
    }
    auto checked = [this](const char* id) {
        auto* box = dynamic_cast<wxCheckBox*>(FindWindow(wxXmlResource::GetXRCID(id)));
        return box && box->GetValue();
    };
    m_always = checked("ID_ALWAYS");
    m_directionOnly = checked("ID_UPDOWNONLY");
    m_queueOnly = checked("ID_QUEUEONLY");
    EndModal(wxID_OK);
}

void CFileExistsDlg::OnCancel(wxCommandEvent&)
{
    // Cancel means skipping this file; the check boxes are not read.
    m_action = CFileExistsNotification::action_skip;
    EndModal(wxID_CANCEL);
}

void CFileExistsDlg::OnCheck(wxCommandEvent& event)
{
    // Only checking either box forces "always" on; unchecking them leaves "always" as it is.
    if ((event.GetId() == XRCID("ID_UPDOWNONLY") || event.GetId() == XRCID("ID_QUEUEONLY")) && event.IsChecked()) {
        XRCCTRL(*this, "ID_ALWAYS", wxCheckBox)->SetValue(true);
    }
}
