#pragma once

// Remote entries dropped on a directory of the same server are moved there
// by one rename each, sent through the tab's command queue.

#include <wx/string.h>

class CCommandQueue;
class CRemoteDataObject;
class CServerPath;

// Queues the renames of `data`'s entries into `target`; false (nothing sent)
// when the source is the target (the user is told `identicalMessage`), when
// a dropped directory is the target or lies above it (the latter is told),
// or when there is no queue.
bool MoveRemoteEntries(CCommandQueue* queue, const CRemoteDataObject& data, const CServerPath& target,
                       const wxString& identicalMessage);
