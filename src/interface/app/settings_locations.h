#pragma once

// Where the sites and bookmarks stores find their files: the application
// object knows the settings directory and the folder in which start-up found
// "ksdefaults.xml". Code that runs without the application object (tests,
// benchmarks) puts its own answers in place.

#include "engine/local/local_path.h"

#include <wx/string.h>

#include <functional>

struct SettingsLocations
{
    std::function<wxString(const wxString& kind)> settings_file;
    std::function<CLocalPath()> defaults_dir;
};

// The full name of the settings file of a kind: "sitemanager" gives
// "<settings directory>sitemanager.xml".
wxString GetSettingsFileName(const wxString& kind);
// The folder holding "ksdefaults.xml"; empty when there is none.
CLocalPath GetDefaultsDirectory();

// Answers in place of the application object's; empty functions give it
// back its say. Returns the previous answers.
SettingsLocations SetSettingsLocations(SettingsLocations locations);
