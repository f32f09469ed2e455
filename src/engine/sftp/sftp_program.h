#pragma once

// Where the SFTP program is and how it is started.

#include <wx/string.h>

#include <string>

// The configured program path when it is set; otherwise "zovozo" looked up
// on PATH, whose empty and relative entries are skipped (never the working
// directory). Empty, with errno ENOENT, when none is found.
wxString FindSftpProgram(const wxString& configured);

// The known-hosts file the program is to use when the settings directory was
// moved away from the default one ($XDG_CONFIG_HOME/kestrelon/); empty when
// the program's own default applies. `settingsDir` is the settings
// directory as configured, empty when unknown.
std::string SftpKnownHostsOverride(const wxString& settingsDir);
