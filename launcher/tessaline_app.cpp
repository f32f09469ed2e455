// The launcher program: one per user, a first line in the daily log, then the
// login window until it closes.

#include "daily_log.h"
#include "launcher_texts.h"
#include "single_instance.h"
#include "tessaline_dlg.h"

#include "platform/xdg_dirs.h"

#include <curl/curl.h>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/msgdlg.h>

namespace ks::launcher {

class CTessalineApp final : public wxApp
{
public:
    bool OnInit() override
    {
        SetAppName(wxT("Tessaline"));
        return true;
    }

    // The single-instance check runs before curl_global_init, so a second copy leaves without
    // touching curl; curl_global_cleanup waits until the dialog's scope has closed, by which time
    // its destructor has joined any login worker.
    int OnRun() override
    {
        CSingleInstance instance;
        if (instance.AnotherIsRunning()) {
            wxMessageBox(wxString::FromUTF8(texts::kAlreadyRunning), wxT("Tessaline"), wxOK);
            return 1;
        }
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            wxMessageBox(wxString::FromUTF8(texts::kSocketStartFailed), wxT("Tessaline"), wxOK);
            return 1;
        }
        const std::string programDir = platform::ProgramDir();
        const CDailyLog log(CDailyLog::ChooseFolder(programDir, platform::StateHome()));
        log.WriteLogLine(texts::kLauncherStarted);

        // Registered before the dialog is built, since its buttons take .png pictures from the
        // skin.
        wxImage::AddHandler(new wxPNGHandler);
        {
            CTessalineDlg dialog(nullptr, programDir, log);
            SetTopWindow(&dialog);
            dialog.ShowModal();
            // The top window is reset while the stack dialog still exists, so wx keeps no pointer
            // to it once it is destroyed.
            SetTopWindow(nullptr);
        }
        curl_global_cleanup();
        return 0;
    }
};

}  // namespace ks::launcher

wxIMPLEMENT_APP(ks::launcher::CTessalineApp);
