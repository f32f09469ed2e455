#pragma once

// The one options store of the process. It starts from the option table's
// defaults, then applies the installation's defaults file ("ksdefaults.xml")
// and the user's settings file ("kestrelon.xml" in the settings directory),
// each by the option's storage flags. Any thread reads options; a change
// made on the GUI thread is written into the settings document, saved by a
// delayed save 15 seconds after the first unsaved change, and announced to
// the option-change handlers in one deferred batch. A change from any other
// thread stays in memory.

#include "engine/local/local_path.h"
#include "engine/option_change_event_handler.h"
#include "engine/options_base.h"
#include "interface/app/option_table.h"

#include <wx/event.h>
#include <wx/timer.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CServer;
class CXmlFile;
class TiXmlElement;

class COptions final : public wxEvtHandler, public COptionsBase
{
public:
    // Creates the store unless it exists. `defaultsDir` is the folder in
    // which start-up found "ksdefaults.xml", empty when there is none.
    static COptions* Create(const CLocalPath& defaultsDir);
    // The store, or null before Create() and after Destroy().
    static COptions* Get();
    // Deletes the store without saving (see SaveIfNeeded()).
    static void Destroy();

    int GetIntOption(unsigned int nID) override;
    wxString GetStringOption(unsigned int nID) override;
    bool SetStringOption(unsigned int nID, const wxString& value) override;
    bool SetIntOption(unsigned int nID, int value) override;

    // The value of a "defaults file wins" option came from the defaults file.
    bool OptionFromDefaultsFile(unsigned int nID);

    // The server stored last ("Settings/LastServer"); false when there is
    // none (an empty record counts as none).
    bool GetLastServer(CServer& server);
    // Stores the server and saves at once (unless kiosk mode 2 forbids it).
    void SetLastServer(const CServer& server);

    // Applies the Setting children of an element of another settings
    // document (a settings import) and schedules a save. Announces nothing.
    void Import(TiXmlElement* element);

    // Saves at once when a delayed save is pending (at application exit).
    void SaveIfNeeded();
    // A change waits for the delayed save.
    bool IsSavePending() const { return m_saveTimer.IsRunning(); }

private:
    explicit COptions(const CLocalPath& defaultsDir);
    ~COptions() override;

    struct t_OptionEntry
    {
        bool fromDefaults{};
        int numValue{};
        wxString strValue;
    };

    void ResetToDefaults();
    void BuildNameIndex();
    void LoadDefaultsFile();
    void InitSettingsDir();
    CLocalPath ExpandSettingsLocation(const wxString& location) const;
    void LoadSettingsFile();

    // Applies one Setting element; the index it set, or -1.
    int LoadOption(TiXmlElement* setting, bool fromDefaultsFile);
    // The indices applied, in order.
    std::vector<unsigned int> LoadSettingElements(TiXmlElement* settings);
    void ForceLayoutOptions();

    TiXmlElement* CreateSettingsXmlElement();
    void SetXmlValue(unsigned int nID, const wxString& value);

    void SetIntValue(unsigned int nID, int value);
    void SetStringValue(unsigned int nID, const wxString& value);
    void ContinueSetOption(unsigned int nID, const wxString& text);
    void NotifyChangedOptions();

    TiXmlElement* FindLastServerElement(bool create);
    void SaveNow();
    void OnTimer(wxTimerEvent& event);

    static COptions* m_theOptions;

    CLocalPath m_defaultsDir;
    t_OptionEntry m_optionsCache[OPTIONS_NUM];
    wxTimer m_saveTimer;
    std::mutex m_sync;  // guards m_optionsCache
    changed_options_t m_changedOptions;
    std::unique_ptr<CXmlFile> m_xmlFile;
    std::unique_ptr<CServer> m_lastServer;
    std::map<std::string, unsigned int> m_nameIndex;  // only while loading
};
