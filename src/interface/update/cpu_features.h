#pragma once

#include <wx/string.h>

// The processor's features that the update query names, joined by ",".
wxString GetCpuFeatureList();
