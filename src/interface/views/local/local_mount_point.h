#pragma once

#include <wx/string.h>

// Whether the local directory is a mount point of the mount table ("/"
// included), with or without a trailing "/". The local views neither
// drag, delete nor rename a mount point: that would act on the whole
// mounted file system.
bool IsLocalMountPoint(const wxString& path);
