#pragma once

// Which XRC files the client loads from its resources folder:
// "xrc/resources.xrc" alone when it is a regular file, otherwise every file
// in "xrc/" whose name ends in ".xrc" (lower case).

#include "engine/local/local_path.h"

#include <wx/string.h>

#include <vector>

std::vector<wxString> XrcFilesToLoad(const CLocalPath& resourceDir);
