#pragma once

// Shared pieces of the sites and bookmarks tests: the settings directory
// and the defaults directory of the test in place of the application
// object's, fixture files, and the message boxes answered and recorded.

#include "interface/app/ipc_mutex.h"
#include "interface/app/message_box.h"
#include "interface/app/settings_locations.h"
#include "interface_test_support.h"

#include <wx/string.h>

#include <string>
#include <vector>

namespace ks::test {

struct ShownBox
{
    std::string message;
    std::string caption;
    long style;

    bool operator==(const ShownBox& o) const
    {
        return message == o.message && caption == o.caption && style == o.style;
    }
};

inline std::ostream& operator<<(std::ostream& out, const ShownBox& box)
{
    return out << "{\"" << box.message << "\", \"" << box.caption << "\", " << box.style << "}";
}

inline std::string SitesFixture(const std::string& name)
{
    return SourceDir() + "/tests/interface/fixtures/sites/" + name;
}

class SitesTestEnvironment
{
public:
    SitesTestEnvironment()
        : settingsDir_(MakeTempDir("settings") + "/")
        , defaultsDir_(MakeTempDir("defaults") + "/")
    {
        // As the options store does: the lock files lie in the settings
        // directory.
        previousLockDir_ = CInterProcessMutex::GetLockDirectory();
        CInterProcessMutex::SetLockDirectory(wxString::FromUTF8(settingsDir_));
        previousLocations_ = SetSettingsLocations(
            {[this](const wxString& kind) { return wxString::FromUTF8(settingsDir_) + kind + ".xml"; },
             [this] { return defaultsDir_.empty() ? CLocalPath() : CLocalPath(wxString::FromUTF8(defaultsDir_)); }});
        previousHook_ = SetMessageBoxHook([this](const wxString& message, const wxString& caption, long style) {
            boxes.push_back({message.utf8_string(), caption.utf8_string(), style});
            return wxOK;
        });
    }

    ~SitesTestEnvironment()
    {
        SetMessageBoxHook(std::move(previousHook_));
        SetSettingsLocations(std::move(previousLocations_));
        CInterProcessMutex::SetLockDirectory(previousLockDir_);
    }

    // The settings files go there (ending with "/"); the lock files stay.
    void SetSettingsDir(const std::string& dir) { settingsDir_ = dir; }
    const std::string& SettingsDir() const { return settingsDir_; }
    // No defaults directory was found at start-up.
    void DropDefaultsDir() { defaultsDir_.clear(); }

    std::string SitesFile() const { return settingsDir_ + "sitemanager.xml"; }
    std::string BookmarksFile() const { return settingsDir_ + "bookmarks.xml"; }
    std::string PredefinedFile() const { return defaultsDir_ + "ksdefaults.xml"; }

    void PutSites(const std::string& content) { WriteFile(SitesFile(), content); }
    void PutSitesFixture(const std::string& name) { PutSites(ReadFile(SitesFixture(name))); }
    void PutPredefinedFixture(const std::string& name) { WriteFile(PredefinedFile(), ReadFile(SitesFixture(name))); }

    std::vector<ShownBox> boxes;
    ErrorBoxRecorder errorBoxes;

private:
    std::string settingsDir_;
    std::string defaultsDir_;
    SettingsLocations previousLocations_;
    wxString previousLockDir_;
    MessageBoxHook previousHook_;
};

}  // namespace ks::test
