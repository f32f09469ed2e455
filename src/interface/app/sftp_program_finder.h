#pragma once

// Finds the SFTP program "zovozo": the file KS_ZOVOZO names (when it is a
// regular file; a relative name is taken against the working directory),
// then the program's own folder, then the folders of PATH. Never the working
// directory or a folder below it. The answer is an absolute path, or empty.

#include <wx/string.h>

struct CSftpProgramSearch
{
    wxString envValue;     // KS_ZOVOZO; empty when unset
    bool envSet{false};
    wxString programDir;   // the running program's folder
    wxString pathList;     // PATH
    wxString workingDir;   // for a relative KS_ZOVOZO

    // The search of this process.
    static CSftpProgramSearch FromEnvironment();

    wxString Find() const;
};

// The program's file name.
extern const wxChar kSftpProgramName[];
