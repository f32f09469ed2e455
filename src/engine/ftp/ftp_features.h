#pragma once

// What the FEAT reply and the MLST facts teach about an FTP server.

#include "engine/server.h"

#include <wx/string.h>

// Matches one line of a FEAT reply against the feature table and stores what
// it announces in the server's capabilities. Lines that announce nothing
// known (the reply's first and last line among them) change nothing.
// True when the line was a known feature.
bool ApplyFeatureLine(const CServer& server, const wxString& line);

// The facts to ask for with "OPTS MLST", from the fact list that FEAT
// announced ("type*;size*;perm;..."): the wanted facts in the announced
// order, each followed by ";". True when the command is needed, that is
// when a wanted fact is announced but not enabled.
bool BuildMlstFactList(const wxString& announced, wxString& list);
