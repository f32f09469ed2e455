// The export file: a settings document whose root holds copies of the
// "Servers" element of "sitemanager" and of the "Settings" element of
// "kestrelon", each read under its file's lock, and the queue's "Queue"
// element.

#include "interface/sites/export_dialog.h"

#include "interface/app/ipc_mutex.h"
#include "interface/app/message_box.h"
#include "interface/app/options.h"
#include "interface/app/settings_locations.h"
#include "interface/app/xml_file.h"
#include "interface/queue/queue_view.h"

#include <tinyxml.h>

#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/xrc/xmlres.h>

#include <utility>

namespace {

CExportDialog::FileChooser& Chooser()
{
    static CExportDialog::FileChooser chooser;
    return chooser;
}

wxString ChooseFile(wxWindow* parent, const wxString& title)
{
    if (Chooser()) {
        return Chooser()(parent, title);
    }
    wxFileDialog chooser(parent, title, wxString(), wxS("Kestrelon.xml"), _("XML files (*.xml)|*.xml"),
                         wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    return chooser.ShowModal() == wxID_OK ? chooser.GetPath() : wxString();
}

// Appends a copy of the `element` child of the settings file `kind`'s root,
// read under the kind's lock. False when the file could not be loaded; a
// file without such an element is no failure.
bool CopyFrom(const wxString& kind, t_ipcMutexType lock, const char* element, TiXmlElement* target)
{
    CInterProcessMutex mutex(lock);
    CXmlFile file(GetSettingsFileName(kind));
    TiXmlElement* root = file.Load(!mutex.IsLocked());
    if (!root) {
        return false;
    }
    if (TiXmlElement* source = root->FirstChildElement(element)) {
        target->InsertEndChild(*source);
    }
    return true;
}

bool IsChecked(wxWindow* dialog, const char* name)
{
    auto* box = dynamic_cast<wxCheckBox*>(dialog->FindWindow(XRCID(name)));
    return box && box->IsShown() && box->GetValue();
}

}  // namespace

CExportDialog::CExportDialog(wxWindow* mainFrame, CQueueView* queue)
    : m_pMainFrame(mainFrame)
    , m_pQueue(queue)
{
}

CExportDialog::FileChooser CExportDialog::SetFileChooser(FileChooser chooser)
{
    return std::exchange(Chooser(), std::move(chooser));
}

void CExportDialog::Run()
{
    if (!Load(m_pMainFrame, wxS("ID_EXPORT"))) {
        wxBell();
        return;
    }
    if (wxWindow* queue = FindWindow(XRCID("ID_QUEUE")); queue && !m_pQueue) {
        queue->Hide();
    }
    GetSizer()->Fit(this);
    if (ShowModal() != wxID_OK) {
        return;
    }

    const bool sites = IsChecked(this, "ID_SITEMANAGER");
    const bool settings = IsChecked(this, "ID_SETTINGS");
    const bool queue = m_pQueue && IsChecked(this, "ID_QUEUE");
    if (!sites && !settings && !queue) {
        wxMessageBoxEx(_("No category to export selected"), _("Error exporting settings"), wxICON_ERROR,
                       m_pMainFrame);
        return;
    }

    wxString title;
    if ((sites ? 1 : 0) + (settings ? 1 : 0) + (queue ? 1 : 0) > 1) {
        title = _("Select file for exported data");
    }
    else if (sites) {
        title = _("Select file for exported sites");
    }
    else if (settings) {
        title = _("Select file for exported settings");
    }
    else {
        title = _("Select file for exported queue");
    }
    const wxString path = ChooseFile(m_pMainFrame, title);
    if (path.empty()) {
        return;
    }

    CXmlFile file(path);
    TiXmlElement* root = file.CreateEmpty();
    wxString unread;
    if (sites && !CopyFrom(wxS("sitemanager"), MUTEX_SITEMANAGER, "Servers", root)) {
        unread += "\n" + _("Site Manager entries");
    }
    if (settings) {
        // Changes still waiting for the delayed save belong in the copy.
        if (COptions* options = COptions::Get()) {
            options->SaveIfNeeded();
        }
        if (!CopyFrom(wxS("kestrelon"), MUTEX_OPTIONS, "Settings", root)) {
            unread += "\n" + _("Settings");
        }
    }
    if (queue) {
        m_pQueue->WriteToFile(root);
    }
    if (!file.Save(true)) {
        return;
    }
    if (!unread.empty()) {
        wxMessageBoxEx(_("The following categories could not be read and were not exported:") + "\n" + unread,
                       _("Error exporting settings"), wxICON_ERROR, m_pMainFrame);
    }
}
