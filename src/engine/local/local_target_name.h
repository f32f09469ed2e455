#pragma once

// Names that become part of a local path: a download's target and the new
// name a user gives a download's target when it exists already. Neither may
// lead out of the directory it is meant for, whatever the server sent.

#include <wx/string.h>

// A name of one file in one directory: not empty, not "." or "..", and
// without "/" or NUL.
bool IsPlainLocalName(const wxString& name);

// A download's target: an absolute path without NUL whose segments are
// plain names (empty segments of doubled separators aside) and whose last
// segment names a file.
bool IsSafeLocalDownloadPath(const wxString& path);

// `path` with its file name replaced by `newName`; empty when `newName` is
// no plain name or `path` is no safe download path.
wxString ReplaceLocalFileName(const wxString& path, const wxString& newName);
