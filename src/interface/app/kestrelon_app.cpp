/*
 * Starts and stops the client as a wxWidgets application. Initialize names the program for the
 * desktop before the toolkit starts. OnInit then parses the command line, loads translations,
 * finds the defaults directory, creates the options store, applies the configured language, loads
 * the XRC resources, looks for the SFTP program, checks the wrap engine's layout cache and opens
 * the main frame for the account given as the positional argument. Several of these steps end
 * start-up by making OnInit return false. Until ShowStartupProfile stops it, each step adds a
 * timestamped record to a start-up profile. OnExit saves the options and shuts sockets down, and
 * the destructor releases the options store and the remaining state.
 */
#include "interface/app/kestrelon_app.h"

#include "engine/local/local_file_system.h"
#include "interface/app/buildinfo.h"
#include "interface/app/command_line.h"
#include "interface/app/data_dir_finder.h"
#include "interface/app/error_box.h"
#include "interface/app/gui_thread_events.h"
#include "interface/app/locale_fallback.h"
#include "interface/frame/main_frame.h"
#include "interface/app/startup_profile.h"
#include "interface/app/message_box.h"
#include "interface/app/message_box_output.h"
#include "interface/app/options.h"
#include "interface/app/sftp_program_finder.h"
#include "interface/frame/toolbar_xml_handler.h"
#include "interface/app/wrap_engine.h"
#include "interface/app/xrc_files.h"
#include "platform/close_sender.h"

#include <wx/config.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/socket.h>
#include <wx/sysopt.h>
#include <wx/utils.h>
#include <wx/xrc/xh_animatctrl.h>
#include <wx/xrc/xh_bmpbt.h>
#include <wx/xrc/xh_bttn.h>
#include <wx/xrc/xh_chckb.h>
#include <wx/xrc/xh_chckl.h>
#include <wx/xrc/xh_choic.h>
#include <wx/xrc/xh_dlg.h>
#include <wx/xrc/xh_gauge.h>
#include <wx/xrc/xh_hyperlink.h>
#include <wx/xrc/xh_listb.h>
#include <wx/xrc/xh_listc.h>
#include <wx/xrc/xh_menu.h>
#include <wx/xrc/xh_notbk.h>
#include <wx/xrc/xh_panel.h>
#include <wx/xrc/xh_radbt.h>
#include <wx/xrc/xh_scwin.h>
#include <wx/xrc/xh_sizer.h>
#include <wx/xrc/xh_spin.h>
#include <wx/xrc/xh_stbmp.h>
#include <wx/xrc/xh_stbox.h>
#include <wx/xrc/xh_stlin.h>
#include <wx/xrc/xh_sttxt.h>
#include <wx/xrc/xh_text.h>
#include <wx/xrc/xh_tree.h>
#include <wx/xrc/xmlres.h>

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// The desktop's class name of the client's windows.
const wxChar kAppUserModelId[] = wxT("Kestrelon.Client.AppID");

}  // namespace

// Uses a static cast, so callers may use it only while a CKestrelonApp is the running wxApp
// instance.
CKestrelonApp& wxGetApp()
{
    return *static_cast<CKestrelonApp*>(wxApp::GetInstance());
}

// Lets code outside the class add profile records. It checks the type with dynamic_cast, so it
// does nothing when no app object exists or the running one is of another type.
void AddStartupProfileRecord(const wxString& text)
{
    if (auto* app = dynamic_cast<CKestrelonApp*>(wxApp::GetInstance())) {
        app->AddStartupProfileRecord(text);
    }
}

CKestrelonApp::CKestrelonApp()
{
    AddStartupProfileRecord(wxT("CKestrelonApp::CKestrelonApp()"));
}

CKestrelonApp::~CKestrelonApp()
{
    // The options store is destroyed first and the other members are emptied explicitly;
    // m_wrapEngine is left to its member destructor.
    COptions::Destroy();
    m_startupProfile.clear();
    m_command_line.reset();
    m_resourceDir.clear();
    m_defaultsDir.clear();
    m_localesDir.clear();
    m_locale.reset();
}

bool CKestrelonApp::Initialize(int& argc, wxChar** argv)
{
    // The toolkit fixes the windows' class when it starts.
    SetAppUserModelId();
    return wxApp::Initialize(argc, argv);
}

bool CKestrelonApp::OnInit()
{
    AddStartupProfileRecord(wxT("CKestrelonApp::OnInit()"));

    // Seeds rand() with the time in whole seconds, so two runs started in the same second get the
    // same sequence.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    wxSocketBase::Initialize();
    // No event another thread queues (an engine's notification among them)
    // waits for the user's next input.
    ks::gui::WatchPendingEvents();

    // Both flag options are set to 0, which leaves the MIME types manager and masked blitting
    // enabled; the default window variant is cleared.
    wxSystemOptions::SetOption(wxT("filesys.no-mimetypesmanager"), 0);
    wxSystemOptions::SetOption(wxT("window-default-variant"), wxString());
    wxSystemOptions::SetOption(wxT("no-maskblt"), 0);

    // The usage text and the parser's own errors appear as message boxes.
    CMessageBoxOutput::Install();

    // The command line is parsed before translations load, so a close or version request ends the
    // run without touching the locale, the data directory or the options.
    const int commandLine = ProcessCommandLine();
    if (commandLine == 0) {
        return false;
    }

    // Runs before the -1 check, so the usage text shown for a bad command line can already be
    // translated.
    LoadLocales();

    if (commandLine == -1) {
        if (m_command_line) {
            m_command_line->DisplayUsage();
        }
        return false;
    }

    // Must run before COptions::Create, which receives this directory.
    InitDefaultsDir();

    // Errors of the settings files ("Error loading xml file") are boxes too.
    SetErrorBoxHandler([](const wxString& caption, const wxString& text) {
        wxMessageBoxEx(text, caption, wxOK | wxICON_ERROR);
    });
    // From here on, COptions::Get() is used by every later step, by GetSettingsFile and by OnExit.
    COptions::Create(m_defaultsDir);

    // Replaces the system language that LoadLocales set, but only when the options name a
    // language.
    InitLocale();

    if (CBuildInfo::GetBuildType() == wxT("nightly")) {
        wxMessageBoxEx(wxT("You are using a nightly development version of Kestrelon 3, do not expect anything to "
                           "work.\r\nPlease use the official releases instead.\r\n\r\nUnless explicitly instructed "
                           "otherwise,\r\nDO NOT post bugreports,\r\nDO NOT use it in production environments,\r\nDO "
                           "NOT distribute the binaries,\r\nDO NOT complain about it\r\nUSE AT OWN RISK"),
                       wxT("Important Information"));
    }
    else {
        wxString value;
        // Outside nightly builds, the debug level and raw listing are forced to 0 unless KSDEBUG
        // is exactly "1"; KSDEBUG=yes, for example, still turns them off.
        if (!wxGetEnv(wxT("KSDEBUG"), &value) || value != wxT("1")) {
            COptions::Get()->SetIntOption(OPTION_LOGGING_DEBUGLEVEL, 0);
            COptions::Get()->SetIntOption(OPTION_LOGGING_RAWLISTING, 0);
        }
    }

    // Without the resource folder no dialog can be built, so the options store is released and
    // start-up ends.
    if (!LoadResourceFiles()) {
        COptions::Destroy();
        return false;
    }

    // Only warns when the SFTP program is missing; start-up goes on either way.
    CheckExistsKsstp();

    // After these calls, idle and UI-update events reach only windows that ask for them with
    // wxWS_EX_PROCESS_IDLE or wxWS_EX_PROCESS_UI_UPDATES.
    wxIdleEvent::SetMode(wxIDLE_PROCESS_SPECIFIED);
    wxUpdateUIEvent::SetMode(wxUPDATE_UI_PROCESS_SPECIFIED);

    // Runs after the resources and the language are settled, because the layout cache compares the
    // XRC files and the active language.
    m_wrapEngine = std::make_unique<CWrapEngine>();
    CWrapEngine::LoadCache();

    // Without the launcher's account the program ends before any window.
    const wxString account = m_command_line->GetParameter();
    if (account.empty()) {
        ShowStartupProfile();
        return false;
    }
    // The frame receives the raw positional argument, and SetTopWindow makes it the application's
    // main window.
    auto* frame = new CMainFrame(account);
    frame->Show(true);
    SetTopWindow(frame);

    ShowStartupProfile();
    return true;
}

int CKestrelonApp::OnExit()
{
    // Unsaved option changes are written only when an options store exists.
    if (COptions* options = COptions::Get()) {
        options->SaveIfNeeded();
    }
    wxSocketBase::Shutdown();
    // Set(nullptr) detaches the global config object and returns it, and it is deleted here;
    // deleting null does nothing.
    delete wxConfigBase::Set(nullptr);
    return 0;
}

void CKestrelonApp::AddStartupProfileRecord(const wxString& text)
{
    // Records are dropped once ShowStartupProfile has turned profiling off.
    if (!m_profilingActive) {
        return;
    }
    m_startupProfile.emplace_back(wxDateTime::UNow(), text);
}

wxString CKestrelonApp::GetSettingsFile(const wxString& name) const
{
    // The parts are joined as plain text: a settings directory of "/home/a/.config/x/" and the
    // name "layout" give "/home/a/.config/x/layout.xml". The directory option must therefore end
    // with a separator.
    return COptions::Get()->GetStringOption(OPTION_DEFAULT_SETTINGSDIR) + name + wxT(".xml");
}

int CKestrelonApp::GetCurrentLanguage() const
{
    if (!m_locale) {
        return wxLANGUAGE_ENGLISH;
    }
    return m_locale->GetLanguage();
}

wxString CKestrelonApp::GetCurrentLanguageCode() const
{
    if (!m_locale) {
        return wxString();
    }
    return m_locale->GetCanonicalName();
}

bool CKestrelonApp::SetLocale(int language)
{
    // Silences the toolkit's log messages for the whole call, so a failing Init or AddCatalog
    // shows no error of its own.
    wxLogNull noLog;

    // Try the language first, so that a failure keeps the current locale.
    {
        // A throwaway locale tests both the language and the catalogue. It is destroyed at the end
        // of this block, before m_locale is touched.
        auto trial = std::make_unique<wxLocale>();
        if (!trial->Init(language, wxLOCALE_LOAD_DEFAULT) || !trial->IsOk() ||
            !trial->AddCatalog(wxT("kestrelon"))) {
            return false;
        }
    }

    // The old locale is released before the new one is built, so the client never holds two
    // locales at once.
    m_locale.reset();

    auto locale = std::make_unique<wxLocale>();
    // Repeats the trial's steps. If this attempt fails, m_locale stays null and GetCurrentLanguage
    // reports English.
    if (!locale->Init(language, wxLOCALE_LOAD_DEFAULT) || !locale->IsOk() ||
        !locale->AddCatalog(wxT("kestrelon"))) {
        return false;
    }
    m_locale = std::move(locale);
    return true;
}

void CKestrelonApp::ShowEncodingWarning()
{
    // A function-local static, so the box appears at most once per process whatever the caller.
    static bool displayedEncodingWarning = false;
    if (displayedEncodingWarning) {
        return;
    }
    displayedEncodingWarning = true;

    wxMessageBoxEx(_("A local filename could not be decoded.\nPlease make sure the LC_CTYPE (or LC_ALL) environment "
                     "variable is set correctly.\nUnless you fix this problem, files might be missing in the file "
                     "listings.\nNo further warning will be displayed this session."),
                   _("Character encoding issue"), wxICON_EXCLAMATION);
}

CLocalPath CKestrelonApp::GetDataDir(const wxString& file)
{
    return CDataDirFinder(CDataDirFinder::DefaultCandidates()).Find(file);
}

int CKestrelonApp::ProcessCommandLine()
{
    AddStartupProfileRecord(wxT("CKestrelonApp::ProcessCommandLine"));

    // argc and argv are the wxApp members that Initialize filled.
    m_command_line = std::make_unique<CCommandLine>(argc, argv);
    if (!m_command_line->Parse()) {
        return -1;
    }

    // The close switch is checked before version, so when both are given only the close requests
    // go out.
    if (m_command_line->HasSwitch(CCommandLine::close)) {
        // Every running client of this user is asked to end; this one has
        // no window yet and ends too, whatever else was asked.
        ks::platform::SendCloseRequests();
        return 0;
    }
    if (m_command_line->HasSwitch(CCommandLine::version)) {
        wxString out = wxT("Kestrelon ") + CBuildInfo::GetVersion();
        if (!CBuildInfo::GetBuildType().empty()) {
            out += wxT(" ") + CBuildInfo::GetBuildType() + wxT(" build");
        }
        out += wxT(", compiled on ") + CBuildInfo::GetBuildDateString() + wxT("\n");
        // Written to stdout as UTF-8 bytes, not through the toolkit's logging, and flushed because
        // start-up ends right after.
        const wxScopedCharBuffer utf8 = out.utf8_str();
        std::fwrite(utf8.data(), 1, utf8.length(), stdout);
        std::fflush(stdout);
        return 0;
    }
    return 1;
}

void CKestrelonApp::LoadLocales()
{
    AddStartupProfileRecord(wxT("CKestrelonApp::LoadLocales"));

    // Three layouts are tried in order: ../locale/<lang>/ and ../locale/<lang>/LC_MESSAGES/
    // relative to a data directory, then locales/<lang>/ inside one.
    m_localesDir = GetDataDir(wxT("../locale/*/kestrelon.mo"));
    if (m_localesDir.empty()) {
        m_localesDir = GetDataDir(wxT("../locale/*/LC_MESSAGES/kestrelon.mo"));
    }
    if (!m_localesDir.empty()) {
        // GetDataDir returns the directory the pattern matched from, so "../locale" is applied to
        // it to reach the catalogue root.
        m_localesDir.ChangePath(wxT("../locale"));
    }
    else {
        m_localesDir = GetDataDir(wxT("locales/*/kestrelon.mo"));
        if (!m_localesDir.empty()) {
            m_localesDir.AddSegment(wxT("locales"));
        }
    }
    if (!m_localesDir.empty()) {
        // Registers the folder, so later AddCatalog calls in SetLocale search under it.
        wxLocale::AddCatalogLookupPathPrefix(m_localesDir.GetPath());
    }

    // The system language is set first and its result is ignored; if it fails, the program runs
    // untranslated unless InitLocale succeeds.
    SetLocale(wxLANGUAGE_DEFAULT);
}

void CKestrelonApp::InitDefaultsDir()
{
    AddStartupProfileRecord(wxT("InitDefaultsDir"));
    // A directory that is already set is kept; the search runs only when it is empty.
    if (m_defaultsDir.empty()) {
        m_defaultsDir = GetDataDir(wxT("ksdefaults.xml"));
    }
}

void CKestrelonApp::InitLocale()
{
    const wxString configured = COptions::Get()->GetStringOption(OPTION_LANGUAGE);
    if (configured.empty()) {
        return;
    }
    const wxLanguageInfo* info = wxLocale::FindLanguageInfo(configured);
    if (info && SetLocale(info->Language)) {
        return;
    }

    // Walks the fallback chain of the configured code. For example, a failing "en" tries "en_US",
    // then "en_GB", then "C", and the loop stops at the empty string that follows.
    for (wxString code = GetFallbackLocale(configured); !code.empty(); code = GetFallbackLocale(code)) {
        const wxLanguageInfo* fallback = wxLocale::FindLanguageInfo(code);
        if (fallback && SetLocale(fallback->Language)) {
            return;
        }
    }

    wxString text;
    // The toolkit's description is shown when the code was known, for example "German (de)".
    if (info && !info->Description.empty()) {
        text = wxString::Format(_("Failed to set language to %s (%s), using default system language"),
                                info->Description, configured);
    }
    else {
        text = wxString::Format(_("Failed to set language to %s, using default system language"), configured);
    }
    wxMessageBoxEx(text, _("Failed to change language"), wxICON_EXCLAMATION);
}

bool CKestrelonApp::LoadResourceFiles()
{
    AddStartupProfileRecord(wxT("CKestrelonApp::LoadResourceFiles"));

    m_resourceDir = GetDataDir(wxT("resources/theme.xml"));

    wxImage::AddHandler(new wxPNGHandler);

    if (m_resourceDir.empty()) {
        wxMessageBoxEx(_("Could not find the resource files for Kestrelon, closing Kestrelon.\nYou can set the data "
                         "directory of Kestrelon using the '--datadir <custompath>' commandline option or by setting "
                         "the KS_DATADIR environment variable."),
                       _("Kestrelon Error"), wxOK | wxICON_ERROR);
        return false;
    }
    // From here on, m_resourceDir names the resources folder itself; GetResourceDir and the layout
    // cache rely on that.
    m_resourceDir.AddSegment(wxT("resources"));

    // Every XRC element type used by the resource files needs its handler registered before Load.
    wxXmlResource* resource = wxXmlResource::Get();
    resource->AddHandler(new wxMenuXmlHandler);
    resource->AddHandler(new wxMenuBarXmlHandler);
    resource->AddHandler(new wxDialogXmlHandler);
    resource->AddHandler(new wxPanelXmlHandler);
    resource->AddHandler(new wxSizerXmlHandler);
    resource->AddHandler(new wxButtonXmlHandler);
    resource->AddHandler(new wxBitmapButtonXmlHandler);
    resource->AddHandler(new wxStaticTextXmlHandler);
    resource->AddHandler(new wxStaticBoxXmlHandler);
    resource->AddHandler(new wxStaticBitmapXmlHandler);
    resource->AddHandler(new wxTreeCtrlXmlHandler);
    resource->AddHandler(new wxListCtrlXmlHandler);
    resource->AddHandler(new wxCheckListBoxXmlHandler);
    resource->AddHandler(new wxChoiceXmlHandler);
    resource->AddHandler(new wxGaugeXmlHandler);
    resource->AddHandler(new wxCheckBoxXmlHandler);
    resource->AddHandler(new wxSpinCtrlXmlHandler);
    resource->AddHandler(new wxRadioButtonXmlHandler);
    resource->AddHandler(new wxNotebookXmlHandler);
    resource->AddHandler(new wxTextCtrlXmlHandler);
    resource->AddHandler(new wxListBoxXmlHandler);
    resource->AddHandler(new wxStaticLineXmlHandler);
    resource->AddHandler(new wxScrolledWindowXmlHandler);
    resource->AddHandler(new wxHyperlinkCtrlXmlHandler);
    resource->AddHandler(new wxAnimationCtrlXmlHandler);
    resource->AddHandler(new wxStdDialogButtonSizerXmlHandler);
    resource->AddHandler(new wxToolBarXmlHandlerEx);

    // Each file's Load result is ignored, so a broken file does not stop start-up.
    for (const wxString& file : XrcFilesToLoad(m_resourceDir)) {
        resource->Load(file);
    }
    return true;
}

void CKestrelonApp::CheckExistsKsstp()
{
    AddStartupProfileRecord(wxT("CKestrelonApp::CheckExistsKsstp"));

    const wxString path = CSftpProgramSearch::FromEnvironment().Find();
    if (path.empty()) {
        const wxString name = kSftpProgramName;
        wxMessageBoxEx(wxString::Format(_("%s could not be found. Without this component of Kestrelon, SFTP will "
                                          "not work.\n\nPossible solutions:\n- Make sure %s is in a directory "
                                          "listed in your PATH environment variable.\n- Set the full path to %s in "
                                          "the KS_ZOVOZO environment variable."),
                                        name, name, name),
                       _("File not found"), wxICON_ERROR | wxOK);
    }
    // Stored even when empty, so the option reflects this run's search.
    COptions::Get()->SetStringOption(OPTION_ZOVOZO_PATH, path);
}

void CKestrelonApp::SetAppUserModelId()
{
    // The desktop groups the client's windows by their class (WM_CLASS),
    // which GTK derives from the program name as it starts.
    SetClassName(kAppUserModelId);
    // GLib takes the name as UTF-8, and the toolkit's class name is set to the same string.
    g_set_prgname(wxString(kAppUserModelId).utf8_str());
}

void CKestrelonApp::ShowStartupProfile()
{
    // Profiling ends here for good, and the records move into a local vector, so the member is
    // left empty on every path below.
    m_profilingActive = false;
    std::vector<std::pair<wxDateTime, wxString>> profile;
    profile.swap(m_startupProfile);

    // Without a parsed command line the profile is always shown; otherwise it is shown only with
    // the debug_startup switch.
    if (m_command_line && !m_command_line->HasSwitch(CCommandLine::debug_startup)) {
        return;
    }
    wxString text = wxT("Profile:\n");
    for (const auto& [time, record] : profile) {
        // Each line is the record's local time with milliseconds ("%l"), then its text.
        text += time.Format(wxT("%Y-%m-%d %H:%M:%S %l")) + wxT(" ") + record + wxT("\n");
    }
    wxMessageBoxEx(text);
}
