#pragma once

// The client's application object: it brings the client up in a fixed order
// (command line, translations, data directory, options, language, resource
// files, SFTP program) and tears it down at the end. Other parts reach it
// through wxGetApp() for the directories found at start-up, the names of the
// settings files, the current language and the start-up profile.

#include "engine/local/local_path.h"

#include <wx/app.h>
#include <wx/datetime.h>
#include <wx/string.h>

#include <memory>
#include <utility>
#include <vector>

class CCommandLine;
class CWrapEngine;
class wxLocale;

class CKestrelonApp final : public wxApp
{
public:
    CKestrelonApp();
    ~CKestrelonApp() override;

    CKestrelonApp(const CKestrelonApp&) = delete;
    CKestrelonApp& operator=(const CKestrelonApp&) = delete;

    // Names the program for the desktop before the toolkit starts.
    bool Initialize(int& argc, wxChar** argv) override;
    bool OnInit() override;
    int OnExit() override;

    // Appends (now, text) to the start-up profile while profiling is active.
    void AddStartupProfileRecord(const wxString& text);

    // The "resources" folder of the data directory; empty until the resource
    // files were found.
    CLocalPath GetResourceDir() const { return m_resourceDir; }
    // The folder holding "ksdefaults.xml"; empty when there is none.
    CLocalPath GetDefaultsDir() const { return m_defaultsDir; }
    // The folder under which the translation catalogues lie; empty when none
    // was found.
    CLocalPath GetLocalesDir() const { return m_localesDir; }

    // The settings directory (option "Config Location"), the name and ".xml".
    // Needs the options store.
    wxString GetSettingsFile(const wxString& name) const;

    // The framework's id of the active language; English when no locale is
    // set.
    int GetCurrentLanguage() const;
    // The active locale's canonical name ("de_DE"); empty without a locale.
    wxString GetCurrentLanguageCode() const;
    // Switches to the language (a wxLanguage id). On failure the current
    // locale stays, unless the switch failed after the current one was let go.
    bool SetLocale(int language);

    // Once per process: the box about a local file name that could not be
    // decoded.
    void ShowEncodingWarning();

    // The first directory of the data-directory search that holds `file` (a
    // relative path; one or more "*" segments match non-hidden folders);
    // empty when none does.
    static CLocalPath GetDataDir(const wxString& file);

    // The wrapping engine of code that wraps windows it did not make; null
    // before start-up made it.
    CWrapEngine* GetWrapEngine() const { return m_wrapEngine.get(); }

    // The command line of this run; null before start-up parsed it.
    const CCommandLine* GetCommandLine() const { return m_command_line.get(); }

private:
    // -1: bad command line, 0: the program is to end, 1: continue.
    int ProcessCommandLine();
    void LoadLocales();
    void InitDefaultsDir();
    void InitLocale();
    bool LoadResourceFiles();
    void CheckExistsKsstp();
    void SetAppUserModelId();
    void ShowStartupProfile();

    std::unique_ptr<wxLocale> m_locale;
    CLocalPath m_resourceDir;
    CLocalPath m_defaultsDir;
    CLocalPath m_localesDir;
    std::unique_ptr<CCommandLine> m_command_line;
    std::unique_ptr<CWrapEngine> m_wrapEngine;

    bool m_profilingActive{true};
    std::vector<std::pair<wxDateTime, wxString>> m_startupProfile;
};

// The application object; valid from its construction to its destruction.
CKestrelonApp& wxGetApp();
