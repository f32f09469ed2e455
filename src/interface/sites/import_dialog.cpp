/*
 * Lets the user choose a file, refuses one that lies in the settings directory, and imports from
 * it. If the root has a "Servers" or "Settings" child, or a "Queue" child when there is a queue
 * view, the import dialog offers those categories. Only the boxes of categories present in the
 * file are shown, and the checked ones are imported. Otherwise the file is read again with the
 * root "Kestrelon", and an older "Sites" list is imported after a confirmation. Tests can replace
 * the file chooser through SetFileChooser, which ChooseFile consults first.
 */
#include "interface/sites/import_dialog.h"

#include "interface/app/message_box.h"
#include "interface/app/settings_locations.h"
#include "interface/app/xml_file.h"
#include "interface/queue/queue_view.h"
#include "interface/sites/settings_import.h"
#include "interface/sites/site_import.h"

#include <tinyxml.h>

#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/xrc/xmlres.h>

#include <climits>
#include <cstdlib>
#include <utility>

namespace {

CImportDialog::FileChooser& Chooser()
{
    // Empty until a test sets it, so by default the framework's open dialog is used.
    static CImportDialog::FileChooser chooser;
    return chooser;
}

wxString ChooseFile(wxWindow* parent, const wxString& title)
{
    if (Chooser()) {
        return Chooser()(parent, title);
    }
    wxFileDialog chooser(parent, title, wxString(), wxS("Kestrelon.xml"), _("XML files (*.xml)|*.xml"),
                         wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    chooser.CentreOnParent();
    return chooser.ShowModal() == wxID_OK ? chooser.GetPath() : wxString();
}

// The real path of a directory (links and "." or ".." resolved); empty when
// it does not resolve.
std::string RealPath(const wxString& dir)
{
    char resolved[PATH_MAX];
    // realpath writes into a PATH_MAX buffer; on failure the empty string means the directory does
    // not resolve.
    return realpath(dir.utf8_str().data(), resolved) ? std::string(resolved) : std::string();
}

// Whether the file lies in the settings directory, however the path names it.
bool InSettingsDirectory(const wxString& file)
{
    const std::string chosen = RealPath(wxPathOnly(file));
    const std::string settings = RealPath(wxPathOnly(GetSettingsFileName(wxS("kestrelon"))));
    // A chosen directory that does not resolve never counts as the settings directory, so the
    // import goes on.
    return !chosen.empty() && chosen == settings;
}

}  // namespace

CImportDialog::CImportDialog(wxWindow* mainFrame, CQueueView* queue)
    : m_pMainFrame(mainFrame)
    , m_pQueue(queue)
{
}

CImportDialog::FileChooser CImportDialog::SetFileChooser(FileChooser chooser)
{
    return std::exchange(Chooser(), std::move(chooser));
}

bool CImportDialog::IsChecked(const char* name) const
{
    auto* box = dynamic_cast<wxCheckBox*>(FindWindow(XRCID(name)));
    // A hidden box counts as unchecked, so a category the file lacks is never imported even if its
    // box was set in advance.
    return box && box->IsShown() && box->GetValue();
}

bool CImportDialog::AskCategories(bool sites, bool settings, bool queue)
{
    if (!Load(m_pMainFrame, wxS("ID_IMPORT"))) {
        wxBell();
        return false;
    }
    // Each category's box is shown only when the file has that category.
    FindWindow(XRCID("ID_QUEUE"))->Show(queue);
    FindWindow(XRCID("ID_SITEMANAGER"))->Show(sites);
    FindWindow(XRCID("ID_SETTINGS"))->Show(settings);
    GetSizer()->Fit(this);
    return ShowModal() == wxID_OK;
}

void CImportDialog::Run()
{
    const wxString path = ChooseFile(m_pMainFrame, _("Select file to import settings from"));
    if (path.empty()) {
        return;
    }
    if (InSettingsDirectory(path)) {
        wxMessageBoxEx(_("You cannot import settings from Kestrelon's own settings directory."),
                       _("Error importing"), wxICON_ERROR, m_pMainFrame);
        return;
    }

    CXmlFile file(path);
    TiXmlElement* root = file.Load(true);
    TiXmlElement* servers = root ? root->FirstChildElement("Servers") : nullptr;
    TiXmlElement* settings = root ? root->FirstChildElement("Settings") : nullptr;
    // Without a queue view the queue is treated as absent from the file.
    TiXmlElement* queue = root && m_pQueue ? root->FirstChildElement("Queue") : nullptr;
    if (servers || settings || queue) {
        if (!AskCategories(servers != nullptr, settings != nullptr, queue != nullptr)) {
            return;
        }
        if (queue && IsChecked("ID_QUEUE")) {
            // The queue is loaded first; its result is not checked, so it never adds to the
            // failure list.
            m_pQueue->LoadQueueFromXml(queue, true);
        }
        wxString failed;
        if (servers && IsChecked("ID_SITEMANAGER") && !CSiteImport::ImportSites(servers)) {
            failed += "\n" + _("Site Manager entries");
        }
        if (settings && IsChecked("ID_SETTINGS")) {
            // The settings import has its own message, and its outcome is not added to failed, so
            // a second message box follows it.
            ImportSettings(settings, this);
            wxMessageBoxEx(_("The settings have been imported. You have to restart Kestrelon for all settings to "
                             "have effect."),
                           _("Import successful"), wxOK, this);
        }
        if (failed.empty()) {
            wxMessageBoxEx(_("The selected categories have been imported."), _("Import successful"), wxOK, this);
        }
        else {
            wxMessageBoxEx(_("The following categories could not be imported:") + "\n" + failed,
                           _("Error importing"), wxICON_ERROR, this);
        }
        return;
    }

    // The second reading expects the root "Kestrelon", used by the older format.
    CXmlFile legacy(path, wxS("Kestrelon"));
    root = legacy.Load(true);
    TiXmlElement* sites = root ? root->FirstChildElement("Sites") : nullptr;
    if (sites) {
        const int answer = wxMessageBoxEx(
            _("The file you have selected contains site manager data from a previous version of Kestrelon.\nDue to "
              "differences in the storage format, only host, port, username and password will be imported.\n"
              "Continue with the import?"),
            _("Import data from older version"), wxICON_QUESTION | wxYES_NO, m_pMainFrame);
        if (answer == wxYES) {
            // The result is ignored, and no message follows.
            CSiteImport::ImportLegacySites(sites);
        }
        return;
    }

    wxMessageBoxEx(_("File does not contain any importable data."), _("Error importing"), wxICON_ERROR,
                   m_pMainFrame);
}
