/*
 * Shows the update-check dialog for a CUpdater. ShowModal refuses to open when the build has no
 * version number, then loads the dialog and its four state panels from resources. LayoutPanels
 * gives all four panels the size of the largest one. OnUpdateState hides every panel, shows the
 * one that matches the updater's state and, while downloading, starts a timer that refreshes the
 * percentage. The dialog registers as an updater handler only for the duration of the modal loop,
 * and starts the check just before that loop.
 */
#include "interface/update/update_dialog.h"

#include "interface/app/message_box.h"
#include "interface/app/theme_provider.h"
#include "interface/edit/open_in_file_manager.h"
#include "interface/update/update_service.h"
#include "interface/update/updater.h"

#include <wx/animate.h>
#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

namespace {

// This is the time in milliseconds between progress refreshes while downloading.
constexpr int kProgressInterval = 500;

template<typename T = wxWindow>
T* Child(wxWindow* parent, const char* name)
{
    // The search covers only the parent's descendants, and the result is null when the control is
    // missing or of another type.
    return dynamic_cast<T*>(wxWindow::FindWindowById(XRCID(name), parent));
}

void ShowChild(wxWindow* parent, const char* name, bool show)
{
    if (wxWindow* w = Child(parent, name)) {
        w->Show(show);
    }
}

}  // namespace

CUpdateDialog::CUpdateDialog(wxWindow* parent, CUpdater& updater)
    : m_parent(parent)
    , m_updater(updater)
    , m_timer(this)
{
}

// Removing the handler and stopping the timer here stops updater notifications and timer events
// from reaching a destroyed dialog.
CUpdateDialog::~CUpdateDialog()
{
    m_timer.Stop();
    m_updater.RemoveHandler(*this);
}

int CUpdateDialog::ShowModal()
{
    const wxString version = CUpdateService::Get().version;
    // The version must start with a digit: "3.6.1" passes, while an empty version or "custom"
    // makes the dialog refuse to open.
    if (version.empty() || version[0] < '0' || version[0] > '9') {
        wxMessageBoxEx(_("Executable contains no version info, cannot check for updates."),
                       _("Check for updates failed"), wxICON_ERROR, m_parent);
        return wxID_CANCEL;
    }

    if (!Load(m_parent, "ID_UPDATE_DIALOG")) {
        return wxID_CANCEL;
    }
    wxPanel* content = Child<wxPanel>(this, "ID_CONTENT");
    if (!content) {
        return wxID_CANCEL;
    }
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    content->SetSizer(sizer);
    wxXmlResource& resources = *wxXmlResource::Get();
    // The order matters, because OnUpdateState picks panels by index: 0 for checking, 1 for
    // failure, 2 for a new version and 3 for latest. A panel that fails to load is skipped, so the
    // count check below aborts.
    for (wxPanel* panel : {resources.LoadPanel(content, "ID_CHECKING_PANEL"), resources.LoadPanel(content, "ID_FAILURE_PANEL"),
                           resources.LoadPanel(content, "ID_NEWVERSION_PANEL"), resources.LoadPanel(content, "ID_LATEST_PANEL")}) {
        if (panel) {
            sizer->Add(panel, 1, wxEXPAND);
            m_panels.push_back(panel);
        }
    }
    if (m_panels.size() != 4) {
        return wxID_CANCEL;
    }

    // Without a theme provider, the throbbers stay without an animation.
    if (CThemeProvider* theme = CThemeProvider::Get()) {
        const wxAnimation throbber = theme->CreateAnimation("ART_THROBBER", wxSize(16, 16));
        for (const char* name : {"ID_WAIT_CHECK", "ID_WAIT_DOWNLOAD"}) {
            if (auto* control = Child<wxAnimationCtrl>(this, name)) {
                if (throbber.IsOk()) {
                    control->SetAnimation(throbber);
                    control->SetInitialSize(throbber.GetSize());
                    control->Play();
                }
            }
        }
    }

    Bind(wxEVT_BUTTON, &CUpdateDialog::OnInstall, this, XRCID("ID_INSTALL"));
    Bind(wxEVT_TIMER, &CUpdateDialog::OnTimer, this, m_timer.GetId());
    Bind(wxEVT_HYPERLINK, &CUpdateDialog::OnShowDetails, this, XRCID("ID_SHOW_DETAILS"));
    Bind(wxEVT_HYPERLINK, &CUpdateDialog::OnRetry, this, XRCID("ID_RETRY"));
    Bind(wxEVT_HYPERLINK, &CUpdateDialog::OnRetry, this, XRCID("ID_DOWNLOAD_RETRY"));
    Bind(wxEVT_BUTTON, &CUpdateDialog::OnDebugLog, this, XRCID("ID_DEBUGLOG"));

    LayoutPanels();
    ShowChild(this, "ID_DETAILS", false);
    // The dialog first shows the updater's current state, before any check runs.
    OnUpdateState(m_updater.GetState(), m_updater.AvailableBuild());

    // The handler is registered before CheckOrRetry so that the dialog sees the state changes the
    // check causes.
    m_updater.AddHandler(*this);
    m_updater.CheckOrRetry();
    const int result = wxDialogEx::ShowModal();
    m_updater.RemoveHandler(*this);
    m_timer.Stop();
    return result;
}

void CUpdateDialog::LayoutPanels()
{
    wxPanel* content = Child<wxPanel>(this, "ID_CONTENT");
    for (wxPanel* panel : m_panels) {
        // All panels are shown so that Fit measures every one of them.
        panel->Show();
    }
    GetSizer()->Fit(this);
    // The canvas is the dialog area outside the content panel. For example, a 400x300 client area
    // with a 360x200 content panel gives a canvas of 40x100.
    const wxSize canvas = GetClientSize() - content->GetSize();

    std::vector<wxWindow*> windows(m_panels.begin(), m_panels.end());
    WrapToRatio(windows, 1.33, "Update", canvas);

    wxSize largest;
    for (wxPanel* panel : m_panels) {
        largest.IncTo(panel->GetSizer()->GetMinSize());
    }
    for (wxPanel* panel : m_panels) {
        // Every panel gets the largest size, so switching panels never resizes the dialog.
        panel->SetMinSize(largest);
    }
    content->SetMinSize(largest);
    for (size_t i = 1; i < m_panels.size(); ++i) {
        m_panels[i]->Hide();
    }
    GetSizer()->Fit(this);
    Layout();
}

void CUpdateDialog::OnUpdateState(UpdateCheckState state, const t_build& build)
{
    // The timer is stopped on every state change and restarted below only for the downloading
    // state.
    m_timer.Stop();
    for (wxPanel* panel : m_panels) {
        panel->Hide();
    }
    // This returns early when the panels were never loaded, leaving nothing shown.
    if (m_panels.size() != 4) {
        return;
    }

    wxPanel* shown = nullptr;
    switch (state) {
    case UpdateCheckState::idle:
        shown = m_panels[3];
        break;
    case UpdateCheckState::failed:
        if (auto* details = Child<wxTextCtrl>(this, "ID_DETAILS")) {
            details->ChangeValue(m_updater.GetLog());
        }
        shown = m_panels[1];
        break;
    case UpdateCheckState::checking:
        shown = m_panels[0];
        break;
    case UpdateCheckState::new_version:
    case UpdateCheckState::downloading:
    case UpdateCheckState::ready: {
        if (auto* version = Child<wxStaticText>(this, "ID_VERSION")) {
            version->SetLabel(build.version_);
        }
        wxString news = m_updater.GetChangelog();
        // Text before the heading "<version> (2" is dropped. A position of 0 already starts at
        // that heading, and when the heading is not found (-1) the whole changelog is kept.
        const int heading = news.Find(build.version_ + " (2");
        if (heading > 0) {
            news = news.Mid(static_cast<size_t>(heading));
        }
        ShowChild(this, "ID_NEWS_LABEL", !news.empty());
        ShowChild(this, "ID_NEWS", !news.empty());
        if (auto* newsCtrl = Child<wxTextCtrl>(this, "ID_NEWS")) {
            // Unchanged text keeps its scroll position.
            if (newsCtrl->GetValue() != news) {
                newsCtrl->ChangeValue(news);
            }
        }

        const bool downloading = state == UpdateCheckState::downloading;
        const bool ready = state == UpdateCheckState::ready;
        const bool newVersion = state == UpdateCheckState::new_version;
        const bool hasInstaller = !build.url_.empty();
        ShowChild(this, "ID_DOWNLOAD_LABEL", downloading);
        ShowChild(this, "ID_WAIT_DOWNLOAD", downloading);
        ShowChild(this, "ID_DOWNLOAD_PROGRESS", downloading);
        ShowChild(this, "ID_DOWNLOADED", ready);
        ShowChild(this, "ID_INSTALL", ready);
        // For a new version, the failure text and retry link appear only when the build has an
        // installer URL, and the plain website text only when it has none.
        ShowChild(this, "ID_DOWNLOAD_FAIL", newVersion && hasInstaller);
        ShowChild(this, "ID_DOWNLOAD_RETRY", newVersion && hasInstaller);
        ShowChild(this, "ID_NEWVERSION_WEBSITE_TEXT", newVersion && !hasInstaller);
        ShowChild(this, "ID_NEWVERSION_WEBSITE_TEXT_DLFAIL", newVersion && hasInstaller);
        ShowChild(this, "ID_NEWVERSION_WEBSITE_LINK", newVersion);
        if (downloading) {
            m_timer.Start(kProgressInterval);
            // This call shows the first percentage at once instead of after one timer interval.
            UpdateProgress();
        }
        shown = m_panels[2];
        break;
    }
    }
    if (shown) {
        shown->Show();
        shown->Layout();
    }
    Layout();
}

void CUpdateDialog::UpdateProgress()
{
    const uint64_t size = m_updater.AvailableBuild().size_;
    // A size of 0 gives 0%. For example, 3,000,000 of 12,000,000 bytes gives 25%.
    const uint64_t percent = size ? m_updater.BytesDownloaded() * 100 / size : 0;
    if (auto* progress = Child<wxStaticText>(this, "ID_DOWNLOAD_PROGRESS")) {
        progress->SetLabel(wxString::Format(_("(%u%% downloaded)"), static_cast<unsigned int>(percent)));
    }
    Layout();
}

void CUpdateDialog::OnTimer(wxTimerEvent&)
{
    UpdateProgress();
}

void CUpdateDialog::OnInstall(wxCommandEvent&)
{
    // The installer is never run from here: the user gets it shown in the
    // file manager and decides.
    const wxString file = m_updater.DownloadedFile();
    if (file.empty()) {
        return;
    }
    // Only the directory part of the path is opened: "/tmp/u/setup.exe" becomes "/tmp/u/".
    OpenInFileManager(file.BeforeLast('/') + "/");
}

void CUpdateDialog::OnShowDetails(wxHyperlinkEvent&)
{
    ShowChild(this, "ID_SHOW_DETAILS", false);
    ShowChild(this, "ID_DETAILS", true);
    // The failure panel is laid out again because the details control has just become visible.
    m_panels[1]->Layout();
    Layout();
}

void CUpdateDialog::OnRetry(wxHyperlinkEvent&)
{
    // This is the same call that ShowModal makes, and the resulting states reach the dialog as a
    // registered handler.
    m_updater.CheckOrRetry();
}

void CUpdateDialog::OnDebugLog(wxCommandEvent&)
{
    wxMessageBoxEx(m_updater.GetLog(), _("Message"), wxOK | wxCENTRE, this);
}
